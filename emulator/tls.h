// Certificates made at start and the server TLS context of the emulator's listeners.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace wfemu {

struct TlsMaterial {
    std::string ca_pem;     // the CA certificate clients trust
    SSL_CTX *ctx = nullptr; // server context with the leaf and its key; owned
    TlsMaterial() = default;
    TlsMaterial(const TlsMaterial &) = delete;
    TlsMaterial &operator=(const TlsMaterial &) = delete;
    ~TlsMaterial();
};

// Makes a P-256 CA and a leaf signed by it for localhost, 127.0.0.1, ::1 and extra_dns, and a
// TLS 1.2+ server context that offers only http/1.1 in ALPN. False with *error on failure.
bool make_tls(const std::vector<std::string> &extra_dns, TlsMaterial &out, std::string *error);

} // namespace wfemu
