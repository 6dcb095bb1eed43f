// Load, login and logout with every outcome of the credential store.
#include "tests/worker/worker_fixture.h"

#include "client/dbx_auth.h"
#include "model/WFText.h"
#include "worker/WFWorkerTexts.h"

#include <cstring>

namespace wftest {
namespace {

using LoadTest = WorkerTest;

// Being signed out is reported as an authentication failure even on a first start. The empty
// warning is what tells this case from a login that was lost.
TEST_F(LoadTest, NoItemAndNoSavedLoginIsPlainSignedOut) {
    m_worker->loadSession();
    const auto r = waitEvent("workerDidLoadSession").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    EXPECT_EQ(textOf(r.failure), WFText("status.disconnected"));
    EXPECT_TRUE(r.warning.isEmpty());
}

// Same failure and text as above. Only the saved flag differs, and it alone brings the warning.
TEST_F(LoadTest, NoItemButSavedLoginWarnsThatTheLoginWentMissing) {
    setSavedLogin(true);
    m_worker->loadSession();
    const auto r = waitEvent("workerDidLoadSession").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    EXPECT_EQ(textOf(r.failure), WFText("status.disconnected"));
    EXPECT_EQ(r.warning, WFText("login.saved.missing").arg(-25300));
}

// A store that cannot be read is not taken for an empty one: the failure text gives the store's
// own status in place of the signed-out text, and the warning appears without the saved flag being
// set.
TEST_F(LoadTest, UnreadableStoreIsReportedWithItsStatus) {
    m_mem.fail_find = TOKEN_STORE_LOCKED;
    m_worker->loadSession();
    const auto r = waitEvent("workerDidLoadSession").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    EXPECT_EQ(textOf(r.failure), WFKeychainErrorText(TOKEN_STORE_LOCKED));
    EXPECT_EQ(r.warning, WFText("login.saved.unreadable").arg(TOKEN_STORE_LOCKED));
}

TEST_F(LoadTest, StoredTokenSignsInWithoutARequest) {
    signIn();
    // Checked before the listing, which is the first call that has to reach the service.
    EXPECT_TRUE(m_emu->log().empty());
    m_worker->listPath(QString());
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(r.path, QString());
}

TEST_F(LoadTest, TokenNoLongerValidLoadsButTheFirstListingFails) {
    // Revoked before signing in. Loading asks nothing of the service, so it cannot notice, and the
    // dead token comes to light only with the listing.
    m_emu->revoke_all();
    signIn();
    m_worker->listPath(QString());
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
}

// Runs the worker with an empty certificate path and leaves its other options as the base fixture
// sets them.
class NoBundleTest : public WorkerTest {
    WFWorkerOptions workerOptions() const override {
        WFWorkerOptions o = WorkerTest::workerOptions();
        o.caPath.clear();
        return o;
    }
};

TEST_F(NoBundleTest, LoadAndLoginReportInternal) {
    // A token is put into the store so that the load gets past the missing-item case, which would
    // end in DBX_ERR_AUTH and hide the failure meant here.
    m_mem.data = strdup("some-refresh-token");
    m_mem.len = std::strlen(m_mem.data);
    m_worker->loadSession();
    auto r = waitEvent("workerDidLoadSession").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_INTERNAL);
    EXPECT_EQ(textOf(r.failure), WFText("err.17"));
    dbx_pkce pkce;
    ASSERT_EQ(dbx_pkce_new(&pkce), 0);
    // The code was approved nowhere, which does not matter: the empty log below shows that the
    // login fails before any request is sent.
    m_worker->loginWithCode(QStringLiteral("code"), &pkce);
    r = waitEvent("workerDidLogin").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_INTERNAL);
    EXPECT_TRUE(m_emu->log().empty());
}

// --- Login -------------------------------------------------------------------

class LoginTest : public WorkerTest {
protected:
    // A fresh pair and a code approved for it at the emulator.
    QString approvedCode(dbx_pkce *pkce) {
        // The code is approved for the challenge that the URL carries, so the same pair must be
        // handed to the login with it. EXPECT is used because the ASSERT macros cannot stand in a
        // function that returns a value.
        EXPECT_EQ(dbx_pkce_new(pkce), 0);
        char url[512];
        dbx_authorize_url(app_key().c_str(), pkce, url, sizeof url);
        std::string error;
        const std::string code = m_emu->approve(url, &error);
        EXPECT_FALSE(code.empty()) << error;
        return QString::fromStdString(code);
    }
    WFSessionResult login() {
        dbx_pkce pkce;
        const QString code = approvedCode(&pkce);
        m_worker->loginWithCode(code, &pkce);
        // Cleared before the result is awaited, so these tests rely on loginWithCode no longer
        // needing the caller's pair once it has returned.
        dbx_pkce_clear(&pkce);
        return waitEvent("workerDidLogin").as<WFSessionResult>();
    }
};

TEST_F(LoginTest, StoredAndReadBack) {
    const WFSessionResult r = login();
    EXPECT_FALSE(r.failure);
    EXPECT_TRUE(r.warning.isEmpty());
    ASSERT_NE(m_mem.data, nullptr);
    // Asks the emulator about the very bytes in the store, which shows that the refresh token was
    // kept, and kept whole.
    EXPECT_TRUE(m_emu->refresh_token_valid(std::string(m_mem.data, m_mem.len)));
    EXPECT_TRUE(savedLoginValue());
    m_worker->listPath(QString());
    EXPECT_FALSE(waitEvent("workerDidList").as<WFListing>().failure);
}

// A store that keeps something other than what it was given.
int32_t manglingAdd(void *user, const char *token, size_t len) {
    // Swaps the first character for one that is sure to differ: "abc" becomes "xbc" and "xbc"
    // becomes "ybc". The length stays the same and the add reports the inner store's own status,
    // so only reading the item back can reveal the change. The token must not be empty.
    auto *mem = static_cast<token_store_memory *>(user);
    std::string changed(token, len);
    changed[0] = changed[0] == 'x' ? 'y' : 'x';
    token_store_backend inner;
    token_store_memory_backend(mem, &inner);
    return inner.add(inner.user, changed.data(), changed.size());
}

TEST_F(LoginTest, NotReadBackSignsInForThisRunOnly) {
    m_backend.add = manglingAdd;
    const WFSessionResult r = login();
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(r.warning, WFText("login.notsaved.info").arg(1));
    EXPECT_EQ(m_mem.data, nullptr); // the item was deleted again
    // Present but false is a state of its own, unlike the flag being absent after a failed login
    // or a logout.
    EXPECT_TRUE(savedLoginPresent());
    EXPECT_FALSE(savedLoginValue());
    m_worker->listPath(QString());
    EXPECT_FALSE(waitEvent("workerDidList").as<WFListing>().failure);
    // The next start finds no item and, "SavedLogin" being false, says nothing more.
    m_worker->loadSession();
    EXPECT_TRUE(waitEvent("workerDidLoadSession").as<WFSessionResult>().warning.isEmpty());
}

// The exchange has already succeeded when the store refuses the token, so a valid grant exists
// that nobody holds on to. It is revoked with one call, and the login as a whole fails instead of
// lasting for this run.
TEST_F(LoginTest, StoreFailureRevokesTheNewGrant) {
    m_mem.fail_add = TOKEN_STORE_NOT_AVAILABLE;
    const WFSessionResult r = login();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_FILE_IO);
    EXPECT_EQ(textOf(r.failure), WFKeychainErrorText(TOKEN_STORE_NOT_AVAILABLE));
    EXPECT_EQ(m_emu->log_for("/2/auth/token/revoke").size(), 1u);
    EXPECT_FALSE(savedLoginPresent());
    m_worker->listPath(QString()); // still signed out
    EXPECT_EQ(codeOf(waitEvent("workerDidList").as<WFListing>().failure), DBX_ERR_AUTH);
}

TEST_F(LoginTest, StoreAndRevocationFailureAsksForManualRevocation) {
    m_mem.fail_add = TOKEN_STORE_LOCKED;
    // Every call from now on: libcurl silently resends once on a fresh
    // connection when a reused one closes before answering.
    wfemu::Fault down = wfemu::Fault::make("/2/auth/token/revoke", wfemu::FaultAction::drop_before);
    down.count = -1;
    m_emu->add_fault(down);
    const WFSessionResult r = login();
    // The code stays that of the store, the first thing to fail. The failed revocation only adds
    // its sentence to the text.
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_FILE_IO);
    EXPECT_EQ(textOf(r.failure), WFKeychainErrorText(TOKEN_STORE_LOCKED) + QStringLiteral(" ") +
                                     WFText("logout.manual"));
}

// Signed in first, so that the listing at the end can show that a refused code leaves the earlier
// session in use.
TEST_F(LoginTest, RefusedCodeHasItsOwnTextAndKeepsTheSession) {
    signIn();
    dbx_pkce pkce;
    ASSERT_EQ(dbx_pkce_new(&pkce), 0);
    m_worker->loginWithCode(QStringLiteral("not-a-code"), &pkce);
    const auto r = waitEvent("workerDidLogin").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    EXPECT_EQ(textOf(r.failure), WFText("login.badcode"));
    m_worker->listPath(QString());
    EXPECT_FALSE(waitEvent("workerDidList").as<WFListing>().failure);
}

TEST_F(LoginTest, OtherExchangeFailureShowsTheCodeText) {
    m_emu->add_fault(wfemu::Fault::http_status("/oauth2/token", 503));
    const WFSessionResult r = login();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_SERVER);
    // Only the beginning is compared, which leaves room for details after the general text.
    EXPECT_TRUE(textOf(r.failure).startsWith(WFText("err.9")));
}

// --- Logout ------------------------------------------------------------------

using LogoutTest = WorkerTest;

TEST_F(LogoutTest, WhileSignedOutIsQuiet) {
    // The flag is set with no token in the store. Logout has nothing to revoke and sends no
    // request, yet it must still clear the flag.
    setSavedLogin(true);
    m_worker->logout();
    EXPECT_FALSE(waitEvent("workerDidLogout").as<WFSessionResult>().failure);
    EXPECT_TRUE(m_emu->log().empty());
    EXPECT_FALSE(savedLoginPresent());
}

TEST_F(LogoutTest, RevokesDeletesAndForgets) {
    signIn();
    setSavedLogin(true);
    m_worker->logout();
    EXPECT_FALSE(waitEvent("workerDidLogout").as<WFSessionResult>().failure);
    EXPECT_EQ(m_mem.data, nullptr);
    EXPECT_FALSE(savedLoginPresent());
    // Asked of the emulator, since an empty store alone would not show that the grant has ended at
    // the service too.
    EXPECT_FALSE(m_emu->refresh_token_valid(m_tokens.refresh_token));
}

TEST_F(LogoutTest, NetworkDownStillSignsOutLocally) {
    signIn();
    setSavedLogin(true);
    // Every call from now on: libcurl silently resends once on a fresh
    // connection when a reused one closes before answering.
    wfemu::Fault down = wfemu::Fault::make("/2/auth/token/revoke", wfemu::FaultAction::drop_before);
    down.count = -1;
    m_emu->add_fault(down);
    m_worker->logout();
    const auto r = waitEvent("workerDidLogout").as<WFSessionResult>();
    // The failure tells the user to revoke by hand and does not mean that the logout was undone:
    // the item and the flag are gone, and the listing below is refused.
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_NETWORK);
    EXPECT_EQ(textOf(r.failure), WFText("logout.manual"));
    EXPECT_EQ(m_mem.data, nullptr);
    EXPECT_FALSE(savedLoginPresent());
    m_worker->listPath(QString());
    EXPECT_EQ(codeOf(waitEvent("workerDidList").as<WFListing>().failure), DBX_ERR_AUTH);
}

TEST_F(LogoutTest, StoreFailureIsReported) {
    signIn();
    // Only deleting fails here. The service can be reached, so the error comes from the store and
    // has the same code as a failed add at login.
    m_mem.fail_delete = TOKEN_STORE_FAILED;
    m_worker->logout();
    const auto r = waitEvent("workerDidLogout").as<WFSessionResult>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_FILE_IO);
    EXPECT_EQ(textOf(r.failure), WFKeychainErrorText(TOKEN_STORE_FAILED));
}

} // namespace
} // namespace wftest
