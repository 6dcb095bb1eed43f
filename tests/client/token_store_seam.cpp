// The credential store's own logic over the in-memory backend: replacing an
// existing item, passing failures through, and the seam itself. No keyring.
#include "client/token_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the token store functions against a backend held in the fixture's own memory, so a test can
// make one step fail and then inspect what is left. SetUp builds the table and installs it, tests
// steer the store through m_mem's failure and duplicate settings, and stored() and the counters
// show the effect. TearDown uninstalls the table before the memory is reset. The mapping test at
// the end stands apart: it needs no fixture and checks the numeric status for pairs of GLib error
// domain and code.
class TokenStoreSeam : public ::testing::Test {
protected:
    void SetUp() override {
        // The table has to be filled before it is installed. The store keeps the pointer, not a
        // copy, so m_table must live as long as it is installed.
        token_store_memory_backend(&m_mem, &m_table);
        m_previous = token_store_set_backend(&m_table);
    }
    void TearDown() override {
        // Null brings back the default backend. Doing this first means no store call can reach
        // m_mem once it is reset.
        token_store_set_backend(nullptr);
        token_store_memory_reset(&m_mem);
    }
    std::string stored() const {
        return m_mem.data ? std::string(m_mem.data, m_mem.len) : "<none>";
    }

    token_store_memory m_mem = {};
    token_store_backend m_table = {};
    const token_store_backend *m_previous = nullptr;
};

TEST_F(TokenStoreSeam, InstallingAndRestoring) {
    // Holds in whatever order the tests run, because each TearDown goes back to the default.
    EXPECT_EQ(m_previous, token_store_secret_backend());
    // Each call returns the backend it displaces. The last one installs m_table again, as SetUp
    // left it.
    EXPECT_EQ(token_store_set_backend(&m_table), &m_table);
    EXPECT_EQ(token_store_set_backend(nullptr), &m_table);
    EXPECT_EQ(token_store_set_backend(&m_table), token_store_secret_backend());
}

TEST_F(TokenStoreSeam, OperationsOverAStore) {
    int32_t status = 1;
    EXPECT_EQ(token_store_load(&status), nullptr);
    EXPECT_EQ(status, TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(token_store_save("one"), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_save("two"), TOKEN_STORE_OK);
    EXPECT_EQ(stored(), "two");
    char *text = token_store_load(&status);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "two");
    EXPECT_EQ(status, TOKEN_STORE_OK);
    token_store_free(text);
    EXPECT_EQ(token_store_verify("two"), 0);
    EXPECT_EQ(token_store_verify("one"), 1);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_OK);
    EXPECT_EQ(token_store_delete(), TOKEN_STORE_NOT_FOUND);
    EXPECT_EQ(token_store_verify("two"), TOKEN_STORE_NOT_FOUND);
}

TEST_F(TokenStoreSeam, DuplicateIsReplacedByDeleteAndAdd) {
    m_mem.add_reports_duplicate = 1;
    ASSERT_EQ(token_store_save("old"), TOKEN_STORE_OK);
    // Saving "old" was itself an add, so the counters restart here and cover the replacement
    // alone.
    m_mem.adds = m_mem.finds = m_mem.deletes = 0;
    EXPECT_EQ(token_store_save("new"), TOKEN_STORE_OK);
    EXPECT_EQ(stored(), "new");
    // One add is refused as a duplicate, the other succeeds after the find and the delete.
    EXPECT_EQ(m_mem.adds, 2);
    EXPECT_EQ(m_mem.finds, 1);
    EXPECT_EQ(m_mem.deletes, 1);
    EXPECT_EQ(m_mem.modifies, 0);
}

TEST_F(TokenStoreSeam, DuplicateThatCannotBeDeletedIsOverwrittenInPlace) {
    m_mem.add_reports_duplicate = 1;
    ASSERT_EQ(token_store_save("old"), TOKEN_STORE_OK);
    m_mem.fail_delete = TOKEN_STORE_DENIED;
    EXPECT_EQ(token_store_save("new"), TOKEN_STORE_OK);
    EXPECT_EQ(stored(), "new");
    EXPECT_EQ(m_mem.modifies, 1);
    // With both ways of replacing blocked, save reports the status of the modify, not the DENIED
    // of the delete, and the item keeps its former value.
    m_mem.fail_modify = TOKEN_STORE_FAILED;
    EXPECT_EQ(token_store_save("newer"), TOKEN_STORE_FAILED);
    EXPECT_EQ(stored(), "new");
}

TEST_F(TokenStoreSeam, FailuresArePassedThrough) {
    const int32_t failures[] = {TOKEN_STORE_LOCKED,    TOKEN_STORE_NOT_AVAILABLE,
                                TOKEN_STORE_CANCELLED, TOKEN_STORE_NO_MEMORY,
                                TOKEN_STORE_DENIED,    TOKEN_STORE_FAILED};
    ASSERT_EQ(token_store_save("kept"), TOKEN_STORE_OK);
    for (int32_t failure : failures) {
        // Load, verify and delete all depend on find, so this one setting fails all three. Save
        // begins with an add and needs fail_add instead.
        m_mem.fail_find = failure;
        int32_t status = 0;
        EXPECT_EQ(token_store_load(&status), nullptr);
        EXPECT_EQ(status, failure);
        EXPECT_EQ(token_store_verify("kept"), failure);
        EXPECT_EQ(token_store_delete(), failure);
        m_mem.fail_find = 0;
        m_mem.fail_add = failure;
        EXPECT_EQ(token_store_save("other"), failure);
        m_mem.fail_add = 0;
        EXPECT_EQ(stored(), "kept");
    }
    // A failed find during a replacement ends the save with its status.
    m_mem.add_reports_duplicate = 1;
    m_mem.fail_find = TOKEN_STORE_LOCKED;
    EXPECT_EQ(token_store_save("other"), TOKEN_STORE_LOCKED);
}

} // namespace

#include <libsecret/secret.h>

namespace {

// The expected statuses are written as numbers, so renumbering the constants fails here. The
// domain counts as much as the code: G_IO_ERROR_NOT_FOUND gives -25291, while G_FILE_ERROR_NOENT
// gives -36.
TEST(TokenStoreMapping, LibsecretFailuresHaveFixedStatuses) {
    struct Case {
        uint32_t domain;
        int code;
        int32_t status;
    } cases[] = {
        {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, -25308},
        {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, -25300},
        {SECRET_ERROR, SECRET_ERROR_ALREADY_EXISTS, -25299},
        {SECRET_ERROR, SECRET_ERROR_PROTOCOL, -36},
        {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, -25291},
        {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, -25291},
        {G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER, -25291},
        {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, -25308},
        {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, -25308},
        {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, -25293},
        {G_DBUS_ERROR, G_DBUS_ERROR_NO_MEMORY, -108},
        {G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, -36},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, -25291}, // "Could not connect"
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, -128},   // prompt dismissed
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, -108},
        {G_IO_ERROR, G_IO_ERROR_FAILED, -36},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, -36},
    };
    // Quark numbers are handed out at run time, so a failure prints the domain's name.
    for (const Case &c : cases)
        EXPECT_EQ(token_store_status_for_error(c.domain, c.code), c.status)
            << g_quark_to_string(c.domain) << " " << c.code;
}

} // namespace
