// The credential store: the one refresh token kept between runs, as one item
// of the freedesktop Secret Service (through libsecret's synchronous API).
//
// The item: schema "org.wrenfold.Token" with the attributes service =
// token_store_service ("Wrenfold") and account = "Dropbox"; the secret is the
// token's bytes. Saving writes into the default collection; lookups and
// deletion search the default collection first and then every collection, and
// act on the first item found. At most one item is kept: saving replaces.
//
// All calls run on the worker thread, one at a time; nothing is kept between
// calls. The token is never printed. Copies of it that pass through here live
// in libsecret's non-pageable memory where libsecret offers it, and every copy
// is overwritten with zeros before its memory is released.
//
// Status values (Keychain-style, signed 32-bit). The mapping of libsecret's
// outcomes is fixed:
//
//   0       success
//   -25300  no such item (lookup found nothing; delete found nothing)
//   -25299  an item exists already (only from a backend that reports it; the
//           Secret Service replaces in place, and token_store_save handles it)
//   -25308  the item or the default collection is locked and unlocking it
//           failed (no prompt could be shown, or it was refused) - never read
//           as "no item"; also D-Bus UnknownObject and UnknownMethod, which
//           gnome-keyring answers on store when the default collection does
//           not exist yet and cannot be created without a prompt
//   -25291  no Secret Service: no session bus, the bus cannot be reached or
//           autolaunched, or nothing on the bus provides org.freedesktop.secrets
//   -25293  the bus or the service refused access (D-Bus AccessDenied,
//           AuthFailed)
//   -128    the user dismissed the prompt (G_IO_ERROR_CANCELLED)
//   -108    memory ran out (our own allocations, G_IO_ERROR_NO_SPACE)
//   -50     a NULL argument
//   -36     any other libsecret, GLib or D-Bus failure
//
// The worker shows every non-zero status other than -25300 in its Keychain
// message and treats -25300 as an empty store.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The service attribute of the item: "Wrenfold". Static; never free it.
extern const char *const token_store_service;

enum {
    TOKEN_STORE_OK = 0,
    TOKEN_STORE_NOT_FOUND = -25300,
    TOKEN_STORE_DUPLICATE = -25299,
    TOKEN_STORE_LOCKED = -25308,
    TOKEN_STORE_NOT_AVAILABLE = -25291,
    TOKEN_STORE_DENIED = -25293,
    TOKEN_STORE_CANCELLED = -128,
    TOKEN_STORE_NO_MEMORY = -108,
    TOKEN_STORE_PARAM = -50,
    TOKEN_STORE_FAILED = -36,
};

// Saves token (a zero-terminated text; its bytes without the terminator are
// stored) as the only item. Returns 0 when stored; -25299 from the backend is
// handled here (the old item is deleted and the token added again, or the old
// item's data replaced when it cannot be deleted); any other status is
// returned as it came. A NULL token gives -50. Nothing is allocated for the
// caller.
int32_t token_store_save(const char *token);

// Reads the stored token. Returns a new zero-terminated text, or NULL with
// *out_status (may be NULL) telling why: -25300 no item, -108 memory, or the
// store's failure. On success *out_status is 0. The caller wipes and frees
// the text with token_store_free (dbx_secure_free does the same).
char *token_store_load(int32_t *out_status);

// Loads the stored token and compares it with token byte for byte. Returns 0
// when equal, 1 when a token is stored but differs, or the non-zero status of
// the failed load (for example -25300); -50 when token is NULL. The loaded copy is wiped before it
// is freed. Nothing is allocated for the caller.
int32_t token_store_verify(const char *token);

// Deletes the first item found. Returns 0 when an item was removed, -25300
// when there was none, or the store's failure.
int32_t token_store_delete(void);

// Overwrites every character of a text from token_store_load with zeros and
// frees it. NULL is ignored.
void token_store_free(char *token);

// ---------------------------------------------------------------------------
// Backend seam. The four operations above are built from these steps; the
// default backend talks to the Secret Service. Tests (the worker's included)
// install another table to make the store fail on purpose without a keyring.
// Every function returns a status from the table above.
typedef struct token_store_backend {
    // Finds the first item (default collection first, then every
    // collection). Each out-parameter may be NULL when not wanted. On 0,
    // *out_len and *out_data (backend-owned, not terminated) hold the secret,
    // released with free_content; *out_item is a handle released with
    // release_item. On failure nothing is returned that needs releasing.
    int32_t (*find)(void *user, size_t *out_len, void **out_data, void **out_item);
    // Adds an item with the token's len bytes to the default collection.
    int32_t (*add)(void *user, const char *token, size_t len);
    // Deletes the item behind a handle from find.
    int32_t (*delete_item)(void *user, void *item);
    // Replaces the data of the item behind a handle, attributes unchanged.
    int32_t (*modify_item)(void *user, void *item, const char *token, size_t len);
    // Wipes and releases data returned by find.
    void (*free_content)(void *user, void *data, size_t len);
    // Releases a handle returned by find.
    void (*release_item)(void *user, void *item);
    void *user;
} token_store_backend;

// Installs backend (not copied: it must stay valid while installed) for the
// whole process; NULL restores the Secret Service backend. Returns the table
// that was installed before (never NULL). Install before the worker thread
// uses the store.
const token_store_backend *token_store_set_backend(const token_store_backend *backend);

// The Secret Service backend (static; never free it).
const token_store_backend *token_store_secret_backend(void);

// A ready-made in-memory backend for tests: one item at most, plain heap
// memory (not for real secrets). Set a fail_ field to a non-zero status to
// make that step fail with it; add_reports_duplicate makes add answer -25299
// while an item exists (as the Keychain does); delete_fails makes delete_item
// fail with that status (save then replaces the data in place). Counters
// record the calls.
typedef struct token_store_memory {
    char *data; // owned copy of the stored token, or NULL; wiped on release
    size_t len;
    int32_t fail_find;
    int32_t fail_add;
    int32_t fail_delete;
    int32_t fail_modify;
    int add_reports_duplicate;
    int finds, adds, deletes, modifies;
} token_store_memory;

// Fills *out_backend with a table over mem (mem must outlive its use).
void token_store_memory_backend(token_store_memory *mem, token_store_backend *out_backend);

// Wipes and frees the stored copy of mem and zeroes the whole record.
void token_store_memory_reset(token_store_memory *mem);

// Test hook: the status the Secret Service backend reports for a failure with
// this GLib error domain (a GQuark such as SECRET_ERROR, G_DBUS_ERROR or
// G_IO_ERROR) and code, as listed above. Failures to reach the service at all
// always read as -25291 (except -128 and -108).
int32_t token_store_status_for_error(uint32_t domain, int code);
