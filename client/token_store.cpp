// The credential store over the Secret Service, and the backend seam.
//
// The four operations keep the Keychain's shape (find, add, delete, modify in
// place) so that the status meanings callers rely on stay the same; the
// Secret Service backend maps libsecret's outcomes onto those statuses.
#include "client/token_store.h"
#include "client/token_store_internal.h"

#include <openssl/crypto.h>

#include <libsecret/secret.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

// Keeps one token as a single item, found by a fixed service and account pair, and reaches it
// through a table of function pointers that can be swapped at run time. Save, load and delete each
// fetch the current table once and pass its user pointer to every call; verify goes through load.
// The default table talks to libsecret synchronously, so a call may block on D-Bus or an unlock
// prompt, while the other table works on a plain struct with counters and forced failures.
// Whatever find hands out must go back to the same table: content through free_content, an item
// through release_item.
const char *const token_store_service = "Wrenfold";

// The schema is a function-local static, so the returned pointer stays valid for the life of the
// process. Store and search both pass it; with SECRET_SCHEMA_NONE libsecret also matches on the
// schema name, so changing the name or an attribute would hide items saved earlier. The entry with
// a NULL name ends the attribute list.
const SecretSchema *token_store_schema(void) {
    static const SecretSchema schema = {
        .name = "org.wrenfold.Token",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {NULL, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

namespace {

// Part of the lookup key, together with token_store_service: a changed value would no longer find
// tokens already stored.
const char k_account[] = "Dropbox";

// ---------------------------------------------------------------------------
// Secret Service backend.

struct gerror_guard {
    // Must be null when its address goes to a GLib call, which may only set an empty error. A
    // guard can serve a second call only if the first one left no error.
    GError *error = nullptr;
    ~gerror_guard() {
        if (error)
            g_error_free(error);
    }
};

// Owns the attribute table used both to store and to search, so the two cannot drift apart. The
// cast on the last argument gives the variadic list a terminator of pointer type.
struct attributes_guard {
    GHashTable *table =
        secret_attributes_build(token_store_schema(), "service", token_store_service, "account",
                                k_account, static_cast<const char *>(nullptr));
    ~attributes_guard() {
        if (table)
            g_hash_table_unref(table);
    }
};

// The fixed mapping of libsecret, GLib and D-Bus failures (listed in the
// header). Only the error's domain and code are looked at; its message may
// name objects and is never shown or logged.
int32_t map_error(const GError *error) {
    // A call can report failure without setting an error, for instance when the user dismisses a
    // prompt; that becomes the general failure.
    if (!error)
        return TOKEN_STORE_FAILED;
    // Codes are unique only within their domain, so the domain is compared first. Domains are
    // quarks registered at run time, not constants, hence a chain of ifs around the switches.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return TOKEN_STORE_LOCKED;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return TOKEN_STORE_NOT_FOUND;
        case SECRET_ERROR_ALREADY_EXISTS:
            return TOKEN_STORE_DUPLICATE;
        default:
            return TOKEN_STORE_FAILED;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        // These cases share one meaning: no service answered, either because the bus or the owner
        // is missing, the reply never came, or the service could not be started.
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            return TOKEN_STORE_NOT_AVAILABLE;
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return TOKEN_STORE_DENIED;
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
            // gnome-keyring answers these ("Object does not exist at path
            // .../collection/login") when the default collection would have
            // to be created through a prompt it cannot show.
            return TOKEN_STORE_LOCKED;
        case G_DBUS_ERROR_NO_MEMORY:
            return TOKEN_STORE_NO_MEMORY;
        default:
            return TOKEN_STORE_FAILED;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED:
            return TOKEN_STORE_CANCELLED;
        case G_IO_ERROR_NO_SPACE:
            return TOKEN_STORE_NO_MEMORY;
        case G_IO_ERROR_NOT_FOUND:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_BROKEN_PIPE: // also G_IO_ERROR_CONNECTION_CLOSED
            return TOKEN_STORE_NOT_AVAILABLE;
        default:
            return TOKEN_STORE_FAILED;
        }
    }
    return TOKEN_STORE_FAILED;
}

// The process-wide service proxy with an encrypted session. Any failure to
// reach it - no bus, a bus that cannot be autolaunched, nothing providing the
// service - means the store is not available.
SecretService *get_service(int32_t *status) {
    // Returns a reference the caller must unref, or null with the reason in status. Only
    // cancellation and lack of memory keep their own status: an access-denied error while
    // connecting, which map_error turns into TOKEN_STORE_DENIED, is reported as
    // TOKEN_STORE_NOT_AVAILABLE.
    gerror_guard err;
    SecretService *service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error);
    if (service) {
        *status = TOKEN_STORE_OK;
        return service;
    }
    int32_t mapped = map_error(err.error);
    *status = (mapped == TOKEN_STORE_CANCELLED || mapped == TOKEN_STORE_NO_MEMORY)
                  ? mapped
                  : TOKEN_STORE_NOT_AVAILABLE;
    return nullptr;
}

void free_item_list(GList *items) {
    g_list_free_full(items, g_object_unref);
}

// Picks the first unlocked item of a search answer (unlocking was already
// asked for). A list whose items all stayed locked is a failure, not an empty
// store: the token is there but cannot be read.
int32_t first_unlocked(GList *items, SecretItem **out) {
    *out = nullptr;
    // GLib represents an empty list as a null pointer, so this is a search that matched nothing.
    if (!items)
        return TOKEN_STORE_NOT_FOUND;
    for (GList *l = items; l; l = l->next) {
        SecretItem *item = SECRET_ITEM(l->data);
        // Locked entries are skipped, not fatal: with a locked item followed by an unlocked one,
        // the second is returned. The extra reference taken here keeps it alive after the caller
        // frees the list.
        if (!secret_item_get_locked(item)) {
            *out = SECRET_ITEM(g_object_ref(item));
            return TOKEN_STORE_OK;
        }
    }
    return TOKEN_STORE_LOCKED;
}

// Without SECRET_SEARCH_ALL libsecret returns just one match, which could be a locked one hiding a
// readable one behind it. Loading secrets with the search usually spares secret_find a second
// round trip.
const SecretSearchFlags k_search = static_cast<SecretSearchFlags>(
    SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);

// Looks in the default collection; -25300 when it cannot be had or holds no
// item, so that the caller goes on to every collection.
int32_t find_in_default(SecretService *service, GHashTable *attrs, SecretItem **out) {
    *out = nullptr;
    gerror_guard err;
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.error);
    // Any failure to get the collection, whatever its error, counts as not found, so that
    // secret_find still tries the wider search. The guard frees the error.
    if (!collection)
        return TOKEN_STORE_NOT_FOUND;
    GList *items = secret_collection_search_sync(collection, token_store_schema(), attrs, k_search,
                                                 nullptr, &err.error);
    g_object_unref(collection);
    // A search error takes precedence over the list. Unlike a missing collection, a locked result
    // here is returned as it is and ends the lookup.
    int32_t status = err.error ? map_error(err.error) : first_unlocked(items, out);
    free_item_list(items);
    return status;
}

// Each output is optional and is cleared first, so a failed call leaves nothing to release. On
// success the caller owns the content if it asked for data, and an item reference if it asked for
// the item.
int32_t secret_find(void *, size_t *out_len, void **out_data, void **out_item) {
    if (out_len)
        *out_len = 0;
    if (out_data)
        *out_data = nullptr;
    if (out_item)
        *out_item = nullptr;
    int32_t status;
    SecretService *service = get_service(&status);
    if (!service)
        return status;
    attributes_guard attrs;
    SecretItem *item = nullptr;
    status = find_in_default(service, attrs.table, &item);
    // Only not-found widens the search. A locked or failing default collection stops here, so its
    // token is not silently replaced by one from another collection.
    if (status == TOKEN_STORE_NOT_FOUND) {
        // Not in the default collection: search every collection.
        gerror_guard err;
        GList *items = secret_service_search_sync(service, token_store_schema(), attrs.table,
                                                  k_search, nullptr, &err.error);
        status = err.error ? map_error(err.error) : first_unlocked(items, &item);
        free_item_list(items);
    }
    g_object_unref(service);
    // The item is set only together with TOKEN_STORE_OK, so there is nothing to unref on this
    // path.
    if (status != TOKEN_STORE_OK)
        return status;

    if (out_data) {
        // Null when the search did not bring the secret along; it is then loaded explicitly and
        // asked for again. From here on, every early return has to drop the item reference.
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            gerror_guard err;
            if (!secret_item_load_secret_sync(item, nullptr, &err.error)) {
                g_object_unref(item);
                return map_error(err.error);
            }
            value = secret_item_get_secret(item);
        }
        if (!value) {
            g_object_unref(item);
            return TOKEN_STORE_LOCKED;
        }
        // Moves the bytes into libsecret's non-pageable memory, released (and
        // wiped) with secret_password_free in secret_free_content.
        gsize len = 0;
        // Consumes the reference to value, so no separate unref follows.
        gchar *data = secret_value_unref_to_password(value, &len);
        if (!data) {
            g_object_unref(item);
            return TOKEN_STORE_NO_MEMORY;
        }
        *out_data = data;
        if (out_len)
            *out_len = len;
    }
    if (out_item)
        *out_item = item;
    else
        g_object_unref(item);
    return TOKEN_STORE_OK;
}

// libsecret updates an existing item with the same attributes in the default collection instead of
// refusing it, so a repeated save normally finishes here without reporting a duplicate.
int32_t secret_add(void *, const char *token, size_t len) {
    int32_t status;
    SecretService *service = get_service(&status);
    if (!service)
        return status;
    attributes_guard attrs;
    // secret_value_new copies the token into non-pageable memory; unref wipes it.
    SecretValue *value = secret_value_new(token, (gssize)len, "text/plain");
    gerror_guard err;
    gboolean ok = secret_service_store_sync(service, token_store_schema(), attrs.table,
                                            SECRET_COLLECTION_DEFAULT, token_store_service, value,
                                            nullptr, &err.error);
    secret_value_unref(value);
    g_object_unref(service);
    return ok ? TOKEN_STORE_OK : map_error(err.error);
}

int32_t secret_delete_item(void *, void *item) {
    gerror_guard err;
    if (secret_item_delete_sync(SECRET_ITEM(item), nullptr, &err.error))
        return TOKEN_STORE_OK;
    return map_error(err.error);
}

// Replaces only the secret; the item's label and attributes stay as they are.
int32_t secret_modify_item(void *, void *item, const char *token, size_t len) {
    SecretValue *value = secret_value_new(token, (gssize)len, "text/plain");
    gerror_guard err;
    gboolean ok = secret_item_set_secret_sync(SECRET_ITEM(item), value, nullptr, &err.error);
    secret_value_unref(value);
    return ok ? TOKEN_STORE_OK : map_error(err.error);
}

void secret_free_content(void *, void *data, size_t len) {
    if (!data)
        return;
    // len must be the length that find reported, since it sets how many bytes are wiped.
    // OPENSSL_cleanse is used because a plain memset just before a free may be optimized away.
    OPENSSL_cleanse(data, len);
    secret_password_free(static_cast<gchar *>(data));
}

void secret_release_item(void *, void *item) {
    if (item)
        g_object_unref(item);
}

const token_store_backend k_secret_backend = {
    secret_find,         secret_add, secret_delete_item, secret_modify_item, secret_free_content,
    secret_release_item, nullptr,
};

// Holds only the pointer, so an installed table must outlive its use. The acquire load pairs with
// the release half of the exchange: a thread that sees a new table also sees its contents filled
// in.
std::atomic<const token_store_backend *> g_backend{&k_secret_backend};

const token_store_backend *backend() {
    return g_backend.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// In-memory backend for tests.

token_store_memory *mem_of(void *user) {
    return static_cast<token_store_memory *>(user);
}

// Leaves an empty store with a null pointer, so calling it twice is harmless.
void mem_wipe(token_store_memory *m) {
    if (m->data) {
        OPENSSL_cleanse(m->data, m->len);
        free(m->data);
    }
    m->data = nullptr;
    m->len = 0;
}

int32_t mem_find(void *user, size_t *out_len, void **out_data, void **out_item) {
    token_store_memory *m = mem_of(user);
    // Counted before the forced failure is looked at, so failed calls show up in the counter too;
    // the add, delete and modify counters work the same way.
    m->finds++;
    if (out_len)
        *out_len = 0;
    if (out_data)
        *out_data = nullptr;
    if (out_item)
        *out_item = nullptr;
    if (m->fail_find)
        return m->fail_find;
    if (!m->data)
        return TOKEN_STORE_NOT_FOUND;
    if (out_data) {
        // At least one byte is requested because malloc(0) may return null, which would read as
        // out of memory for an empty token.
        char *copy = static_cast<char *>(malloc(m->len ? m->len : 1));
        if (!copy)
            return TOKEN_STORE_NO_MEMORY;
        memcpy(copy, m->data, m->len);
        *out_data = copy;
        if (out_len)
            *out_len = m->len;
    }
    // The struct itself stands in for the item; no reference is taken, which is why
    // mem_release_item does nothing.
    if (out_item)
        *out_item = m;
    return TOKEN_STORE_OK;
}

int32_t mem_store(token_store_memory *m, const char *token, size_t len) {
    // The copy is made before the old value is wiped: a failed allocation leaves the stored token
    // intact, and token may even point into the old data.
    char *copy = static_cast<char *>(malloc(len ? len : 1));
    if (!copy)
        return TOKEN_STORE_NO_MEMORY;
    memcpy(copy, token, len);
    mem_wipe(m);
    m->data = copy;
    m->len = len;
    return TOKEN_STORE_OK;
}

int32_t mem_add(void *user, const char *token, size_t len) {
    token_store_memory *m = mem_of(user);
    m->adds++;
    if (m->fail_add)
        return m->fail_add;
    // With add_reports_duplicate unset, an add over an existing value simply replaces it, as the
    // Secret Service does; set, it leads token_store_save into its replacement path.
    if (m->data && m->add_reports_duplicate)
        return TOKEN_STORE_DUPLICATE;
    return mem_store(m, token, len);
}

int32_t mem_delete_item(void *user, void *) {
    token_store_memory *m = mem_of(user);
    m->deletes++;
    if (m->fail_delete)
        return m->fail_delete;
    mem_wipe(m);
    return TOKEN_STORE_OK;
}

int32_t mem_modify_item(void *user, void *, const char *token, size_t len) {
    token_store_memory *m = mem_of(user);
    m->modifies++;
    if (m->fail_modify)
        return m->fail_modify;
    return mem_store(m, token, len);
}

void mem_free_content(void *, void *data, size_t len) {
    if (data) {
        OPENSSL_cleanse(data, len);
        free(data);
    }
}

void mem_release_item(void *, void *) {}

} // namespace

// ---------------------------------------------------------------------------
// The four operations.

int32_t token_store_save(const char *token) {
    if (!token)
        return TOKEN_STORE_PARAM;
    // Fetched once so that find, delete, add and release all go to the same table even if another
    // one is installed meanwhile.
    const token_store_backend *b = backend();
    size_t len = strlen(token);
    int32_t status = b->add(b->user, token, len);
    if (status != TOKEN_STORE_DUPLICATE)
        return status;
    // An item exists already: replace it, never keep two.
    void *item = nullptr;
    status = b->find(b->user, nullptr, nullptr, &item);
    if (status != TOKEN_STORE_OK)
        return status;
    // Deleting and adding anew comes first; if the delete is refused, the same item gets the new
    // secret in place. The item reference is needed by both branches and is therefore released
    // only afterwards.
    if (b->delete_item(b->user, item) == TOKEN_STORE_OK)
        status = b->add(b->user, token, len);
    else
        status = b->modify_item(b->user, item, token, len);
    b->release_item(b->user, item);
    return status;
}

// Returns a heap string to be released with token_store_free, or null with the reason in
// out_status, which may itself be null.
char *token_store_load(int32_t *out_status) {
    const token_store_backend *b = backend();
    size_t len = 0;
    void *data = nullptr;
    int32_t status = b->find(b->user, &len, &data, nullptr);
    char *text = nullptr;
    if (status == TOKEN_STORE_OK) {
        // The stored content carries a length and no terminator: 5 bytes need an allocation of 6,
        // with the zero at index 5.
        text = static_cast<char *>(malloc(len + 1));
        if (!text) {
            status = TOKEN_STORE_NO_MEMORY;
        } else {
            if (len)
                memcpy(text, data, len);
            text[len] = '\0';
        }
        // The store's copy is wiped whether or not ours could be made.
        b->free_content(b->user, data, len);
    }
    if (out_status)
        *out_status = status;
    return text;
}

// Reads the token back and returns 0 when it equals the argument, 1 when it differs, or a status
// when nothing could be read. Lengths are compared first: "abc" against "abcd" gives 3 and 4,
// hence 1 without a memcmp.
int32_t token_store_verify(const char *token) {
    if (!token)
        return TOKEN_STORE_PARAM;
    int32_t status = TOKEN_STORE_OK;
    char *stored = token_store_load(&status);
    if (!stored)
        return status != TOKEN_STORE_OK ? status : TOKEN_STORE_FAILED;
    size_t a = strlen(stored);
    size_t b = strlen(token);
    int32_t result = (a == b && memcmp(stored, token, a) == 0) ? 0 : 1;
    token_store_free(stored);
    return result;
}

int32_t token_store_delete(void) {
    const token_store_backend *b = backend();
    void *item = nullptr;
    int32_t status = b->find(b->user, nullptr, nullptr, &item);
    if (status != TOKEN_STORE_OK)
        return status;
    status = b->delete_item(b->user, item);
    b->release_item(b->user, item);
    return status;
}

void token_store_free(char *token) {
    if (!token)
        return;
    // The length is measured from the string itself, so the token must still be terminated where
    // token_store_load put the zero; bytes after an earlier zero would not be wiped.
    OPENSSL_cleanse(token, strlen(token));
    free(token);
}

int32_t token_store_status_for_error(uint32_t domain, int code) {
    // A temporary error on the stack is enough, since map_error reads only domain and code. It
    // must never reach g_error_free.
    GError error = {domain, code, const_cast<gchar *>("")};
    return map_error(&error);
}

const token_store_backend *token_store_set_backend(const token_store_backend *b) {
    // Returns the table that was active, so the caller can put it back later; null selects the
    // Secret Service again.
    return g_backend.exchange(b ? b : &k_secret_backend, std::memory_order_acq_rel);
}

const token_store_backend *token_store_secret_backend(void) {
    return &k_secret_backend;
}

// The table keeps the pointer to mem as its user value, so mem must outlive every use of the
// table.
void token_store_memory_backend(token_store_memory *mem, token_store_backend *out_backend) {
    if (!out_backend)
        return;
    *out_backend = token_store_backend{
        mem_find,         mem_add, mem_delete_item, mem_modify_item, mem_free_content,
        mem_release_item, mem,
    };
}

void token_store_memory_reset(token_store_memory *mem) {
    if (!mem)
        return;
    // The wipe has to precede the memset, which would otherwise drop the only pointer to the
    // token's memory. Counters and forced failures are cleared as well. The struct must have been
    // zeroed before its first use, because the wipe frees whatever data points to.
    mem_wipe(mem);
    memset(mem, 0, sizeof *mem);
}
