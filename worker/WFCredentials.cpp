/*
 * Holds one refresh token with its application key behind a mutex and builds client contexts from
 * them on request. set() and clear() change the token and raise the generation under one lock,
 * which newContext() takes too, so a context and the generation reported with it belong together.
 */
#include "worker/WFCredentials.h"

#include "client/dbx.h"

#include <cstdlib>
#include <cstring>

WFCredentials::~WFCredentials() {
    std::lock_guard<std::mutex> lock(m_lock);
    dropToken();
}

void WFCredentials::dropToken() {
    // dbx_secure_free overwrites the token before the memory goes back.
    dbx_secure_free(m_refreshToken);
    m_refreshToken = nullptr;
}

void WFCredentials::set(const std::string &appKey, const char *refreshToken) {
    // Must come before the lock below: clear() takes m_lock itself, and std::mutex is not
    // recursive.
    if (!refreshToken || !*refreshToken) {
        clear();
        return;
    }
    const size_t len = std::strlen(refreshToken);
    char *copy = static_cast<char *>(std::malloc(len + 1));
    std::lock_guard<std::mutex> lock(m_lock);
    dropToken();
    if (copy) {
        std::memcpy(copy, refreshToken, len + 1);
        m_refreshToken = copy;
        m_appKey = appKey;
    }
    // Out of memory leaves the session signed out, which holders notice too.
    m_generation.fetch_add(1);
}

void WFCredentials::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_refreshToken)
        return;
    dropToken();
    m_generation.fetch_add(1);
}

bool WFCredentials::signedIn() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_refreshToken != nullptr;
}

dbx_ctx *WFCredentials::newContext(const std::string &caPath, std::uint64_t *outGeneration) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Written before the early return, so a signed-out caller also learns which generation its
    // null belongs to.
    if (outGeneration)
        *outGeneration = m_generation.load();
    if (!m_refreshToken || caPath.empty())
        return nullptr;
    dbx_ctx *ctx = dbx_new(nullptr, caPath.c_str());
    if (ctx && dbx_set_refresh(ctx, m_appKey.c_str(), m_refreshToken) != 0) {
        dbx_free(ctx);
        ctx = nullptr;
    }
    return ctx;
}
