// The signed-in session's credentials, for threads that need client contexts
// of their own beside the browsing worker's (the change poller; later the
// parallel transfer lanes). The browsing worker publishes them after a
// successful load or login and withdraws them on logout, on a failed load and
// when it stops.
//
// Thread-safe: every member may be called from any thread. The refresh token
// is a secret: it is held in one buffer that is wiped before it is released
// or replaced, copied only into the contexts made here, and never logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct dbx_ctx;

class WFCredentials {
public:
    WFCredentials() = default;
    ~WFCredentials(); // wipes the token
    WFCredentials(const WFCredentials &) = delete;
    WFCredentials &operator=(const WFCredentials &) = delete;

    // Keeps copies of the application key and the refresh token (the old
    // token wiped first) and raises the generation. A null or empty token is
    // taken as clear().
    void set(const std::string &appKey, const char *refreshToken);
    // Wipes and drops the token and raises the generation; holders of
    // contexts made earlier should drop them (they compare the generation).
    // Clearing what is already clear changes nothing.
    void clear();

    // A new client context with no access token, copies of the key and the
    // token, and the certificate bundle at caPath (file-system encoding).
    // Null when signed out, when caPath is empty, or when memory runs out.
    // *outGeneration (may be null) gets the generation the context belongs
    // to, read together with the token. The caller frees the context with
    // dbx_free, uses it on one thread only, and points it at an abort hook of
    // its own (dbx_set_abort) so that its stop can end a request in flight.
    dbx_ctx *newContext(const std::string &caPath, std::uint64_t *outGeneration = nullptr) const;

    // Raised by every set() and by every clear() that dropped a token.
    std::uint64_t generation() const { return m_generation.load(); }
    bool signedIn() const;

private:
    void dropToken(); // with m_lock held

    mutable std::mutex m_lock; // guards m_appKey and m_refreshToken
    std::string m_appKey;
    char *m_refreshToken = nullptr; // malloc'ed secret or null
    std::atomic<std::uint64_t> m_generation{0};
};
