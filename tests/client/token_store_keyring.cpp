// The credential store against a real gnome-keyring. CTest runs each case in
// its own throw-away D-Bus session with a fresh, unlocked keyring
// (tests/with_keyring.sh), and the TokenStoreUnavailable cases with no usable
// Secret Service at all (see tests/client/auth.cmake).
#include "client/token_store.h"
#include "client/token_store_internal.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string load(int32_t *status) {
    char *text = token_store_load(status);
    std::string out = text ? text : "<none>";
    token_store_free(text);
    return out;
}

// Items with the store's attributes in every collection (locked ones too).
int count_items() {
    GError *error = nullptr;
    GList *items = secret_password_search_sync(token_store_schema(), SECRET_SEARCH_ALL, nullptr,
                                               &error, "service", token_store_service, "account",
                                               "Dropbox", static_cast<const char *>(nullptr));
    EXPECT_EQ(error, nullptr);
    if (error)
        g_error_free(error);
    int n = (int)g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
}

void store_in(const char *collection, const char *token) {
    GError *error = nullptr;
    gboolean ok = secret_password_store_sync(
        token_store_schema(), collection, "test item", token, nullptr, &error, "service",
        token_store_service, "account", "Dropbox", static_cast<const char *>(nullptr));
    EXPECT_TRUE(ok);
    if (error)
        g_error_free(error);
}

void lock_default_collection() {
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection *login = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(login, nullptr);
    GList *objects = g_list_append(nullptr, login);
    int locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(error, nullptr);
    if (error)
        g_error_free(error);
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);
}

TEST(TokenStoreKeyring, EmptyStore) {
    int32_t status = 1;
    EXPECT_EQ(load(&status), "<none>");
    EXPECT_EQ(status, TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(token_store_verify("anything"), TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(count_items(), 0);
}

TEST(TokenStoreKeyring, SaveTwiceKeepsOneItemWithTheNewToken) {
    const std::string second(180, 'Q'); // refresh tokens run long
    EXPECT_EQ(token_store_save("first-token"), TOKEN_STORE_OK);
    EXPECT_EQ(count_items(), 1);
    EXPECT_EQ(token_store_save(second.c_str()), TOKEN_STORE_OK);
    EXPECT_EQ(count_items(), 1);
    int32_t status = 1;
    EXPECT_EQ(load(&status), second);
    EXPECT_EQ(status, TOKEN_STORE_OK);
    EXPECT_EQ(token_store_save(nullptr), TOKEN_STORE_PARAM);
    EXPECT_EQ(load(nullptr), second);
}

TEST(TokenStoreKeyring, VerifyEqualAndDifferent) {
    ASSERT_EQ(token_store_save("refresh-abc"), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_verify("refresh-abc"), 0);
    EXPECT_EQ(token_store_verify("refresh-abd"), 1);
    EXPECT_EQ(token_store_verify("refresh-ab"), 1);
    EXPECT_EQ(token_store_verify("refresh-abcd"), 1);
    EXPECT_EQ(token_store_verify(""), 1);
    EXPECT_EQ(token_store_verify(nullptr), TOKEN_STORE_PARAM);
}

TEST(TokenStoreKeyring, DeleteTwice) {
    ASSERT_EQ(token_store_save("to-be-removed"), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
    int32_t status = 0;
    EXPECT_EQ(load(&status), "<none>");
    EXPECT_EQ(status, TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(count_items(), 0);
}

TEST(TokenStoreKeyring, ItemInAnotherCollectionIsFoundVerifiedAndDeleted) {
    // The in-memory session collection is not the default one.
    store_in(SECRET_COLLECTION_SESSION, "from-session");
    int32_t status = 1;
    EXPECT_EQ(load(&status), "from-session");
    EXPECT_EQ(status, TOKEN_STORE_OK);
    EXPECT_EQ(token_store_verify("from-session"), 0);
    EXPECT_EQ(token_store_verify("other"), 1);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(count_items(), 0);
}

TEST(TokenStoreKeyring, DefaultCollectionIsLookedAtFirst) {
    store_in(SECRET_COLLECTION_SESSION, "old-elsewhere");
    ASSERT_EQ(token_store_save("new-in-default"), TOKEN_STORE_OK);
    // What was just saved is what a read-back sees.
    EXPECT_EQ(token_store_verify("new-in-default"), 0);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_OK);
    // Then the other collection's item.
    EXPECT_EQ(load(nullptr), "old-elsewhere");
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
}

TEST(TokenStoreKeyring, LockedCollectionReadsAsAFailureNotAsEmpty) {
    ASSERT_EQ(token_store_save("locked-away"), TOKEN_STORE_OK);
    lock_default_collection();
    // No display: the unlock prompt cannot be shown.
    int32_t status = 0;
    EXPECT_EQ(load(&status), "<none>");
    EXPECT_EQ(status, TOKEN_STORE_LOCKED);
    EXPECT_EQ(token_store_verify("locked-away"), TOKEN_STORE_LOCKED);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_LOCKED);
    EXPECT_EQ(token_store_save("another"), TOKEN_STORE_LOCKED);
    EXPECT_EQ(count_items(), 1);
}

// Run only by the CTest entries that take the Secret Service away; each sets
// WF_TOKEN_STORE_EXPECT=unavailable.
TEST(TokenStoreUnavailable, EveryOperationReportsNoService) {
    const char *expect = getenv("WF_TOKEN_STORE_EXPECT");
    if (!expect || strcmp(expect, "unavailable") != 0)
        GTEST_SKIP() << "run by the no-service and no-bus CTest entries";
    int32_t status = 0;
    EXPECT_EQ(load(&status), "<none>");
    EXPECT_EQ(status, TOKEN_STORE_NOT_AVAILABLE);
    EXPECT_EQ(token_store_verify("x"), TOKEN_STORE_NOT_AVAILABLE);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_AVAILABLE);
    EXPECT_EQ(token_store_save("x"), TOKEN_STORE_NOT_AVAILABLE);
}

// Run only by the CTest entry with a fresh session bus on which gnome-keyring
// is started on demand but never unlocked, and no display for its prompt
// (WF_TOKEN_STORE_EXPECT=noprompt).
TEST(TokenStoreNoPrompt, NeverUnlockedKeyringIsEmptyAndCannotBeWritten) {
    const char *expect = getenv("WF_TOKEN_STORE_EXPECT");
    if (!expect || strcmp(expect, "noprompt") != 0)
        GTEST_SKIP() << "run by the never-unlocked keyring CTest entry";
    int32_t status = 0;
    EXPECT_EQ(load(&status), "<none>");
    EXPECT_EQ(status, TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(token_store_save("x"), TOKEN_STORE_LOCKED);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
}

} // namespace
