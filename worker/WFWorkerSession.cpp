// Session operations: load the saved login, sign in with a code, sign out.
// They alone create, replace and free the client context, and they alone
// touch the credential store and "SavedLogin".
#include "worker/WFSettings.h"
#include "worker/WFWorkerImpl.h"
#include "worker/WFWorkerTexts.h"

#include "client/dbx_auth.h"
#include "client/token_store.h"
#include "model/WFText.h"

#include <memory>

namespace {
// A token copy from the store or the exchange; wiped when it goes.
struct SecretGuard {
    char *text = nullptr;
    ~SecretGuard() { dbx_secure_free(text); }
};
} // namespace

// "SavedLogin" is read and written on the worker thread; the settings open
// a QSettings of their own for each use.
bool WFWorker::Impl::savedLogin() const {
    return w->m_options.settings->savedLogin();
}

void WFWorker::Impl::setSavedLogin(bool saved) const {
    w->m_options.settings->setSavedLogin(saved);
}

void WFWorker::Impl::removeSavedLogin() const {
    w->m_options.settings->removeSavedLogin();
}

void WFWorker::Impl::doLoad() {
    int32_t status = 0;
    SecretGuard token;
    token.text = token_store_load(&status);
    if (!token.text) {
        WFSessionResult result;
        if (status == TOKEN_STORE_NOT_FOUND) {
            result.failure = WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")};
            // "SavedLogin" tells a login that went missing from one that
            // never existed.
            if (savedLogin())
                result.warning = WFText("login.saved.missing").arg(status);
        } else {
            result.failure = WFFailure{DBX_ERR_AUTH, WFKeychainErrorText(status)};
            result.warning = WFText("login.saved.unreadable").arg(status);
        }
        withdrawCredentials();
        reply(&WFWorkerDelegate::workerDidLoadSession, result);
        return;
    }
    // No network request here: the first call fetches an access token.
    dbx_ctx *next = newContext();
    if (next && dbx_set_refresh(next, appKey.c_str(), token.text) != 0) {
        dbx_free(next);
        next = nullptr;
    }
    if (next)
        publishCredentials(token.text);
    else
        withdrawCredentials();
    dbx_secure_free(token.text);
    token.text = nullptr;
    replaceContext(next);
    WFSessionResult result;
    if (!next)
        result.failure = WFFailure::of(DBX_ERR_INTERNAL);
    reply(&WFWorkerDelegate::workerDidLoadSession, result);
    // After the reply, within this operation: the window's first listing,
    // asked for on the reply, comes after and shows the items' real names.
    if (next)
        finishJournaledRenames();
}

void WFWorker::Impl::doLogin(const std::string &code, const dbx_pkce &pkceIn) {
    dbx_ctx *next = newContext();
    if (!next) {
        reply(&WFWorkerDelegate::workerDidLogin,
              WFSessionResult{WFFailure::of(DBX_ERR_INTERNAL), {}});
        return;
    }
    dbx_pkce pkce = pkceIn;
    SecretGuard refresh;
    WFRespGuard r;
    const int rc = dbx_exchange_code(next, appKey.c_str(), code.c_str(), pkce.verifier,
                                     &refresh.text, &r.resp);
    dbx_pkce_clear(&pkce);
    if (rc != DBX_OK) {
        // A refused code has its own text; the current context stays.
        const QString text =
            rc == DBX_ERR_AUTH ? WFText("login.badcode") : WFErrorText(rc, &r.resp);
        dbx_free(next);
        reply(&WFWorkerDelegate::workerDidLogin, WFSessionResult{WFFailure{rc, text}, {}});
        return;
    }
    WFSessionResult result;
    const int32_t stored = token_store_save(refresh.text);
    if (stored == 0) {
        // Read the token back: a store that does not keep it must not leave
        // a half-saved login behind.
        const int32_t verified = token_store_verify(refresh.text);
        if (verified != 0) {
            token_store_delete();
            result.warning = WFText("login.notsaved.info").arg(verified);
        }
        setSavedLogin(verified == 0);
        publishCredentials(refresh.text);
    }
    dbx_secure_free(refresh.text);
    refresh.text = nullptr;
    if (stored != 0) {
        // The token cannot be kept: withdraw the grant at the service so that
        // no usable token outlives this attempt.
        QString text = WFKeychainErrorText(stored);
        dbx_resp_free(&r.resp);
        if (dbx_revoke(next, &r.resp) != DBX_OK)
            text = QStringLiteral("%1 %2").arg(text, WFText("logout.manual"));
        dbx_free(next);
        reply(&WFWorkerDelegate::workerDidLogin,
              WFSessionResult{WFFailure{DBX_ERR_FILE_IO, text}, {}});
        return;
    }
    replaceContext(next);
    reply(&WFWorkerDelegate::workerDidLogin, result);
    finishJournaledRenames();
}

void WFWorker::Impl::doLogout() {
    int revoked = DBX_OK;
    if (context()) {
        WFRespGuard r;
        revoked = dbx_revoke(context(), &r.resp);
    }
    // The local sign-out happens whatever the service or the store answered.
    const int32_t deleted = token_store_delete();
    removeSavedLogin();
    replaceContext(nullptr);
    withdrawCredentials();
    WFSessionResult result;
    if (deleted != 0 && deleted != TOKEN_STORE_NOT_FOUND)
        result.failure = WFFailure{DBX_ERR_FILE_IO, WFKeychainErrorText(deleted)};
    else if (revoked != DBX_OK && revoked != DBX_ERR_AUTH)
        result.failure = WFFailure{revoked, WFText("logout.manual")};
    reply(&WFWorkerDelegate::workerDidLogout, result);
}
