/*
 * Creates a fresh certificate authority and a server certificate at run time and puts them into an
 * OpenSSL server context. make_tls drives the work: make_cert first builds the self-signed CA,
 * then the leaf, which needs the finished CA for its issuer name and key identifier. The CA
 * certificate goes out as PEM text for clients, while the CA key is dropped when make_tls returns,
 * so no further leaf can be signed under that CA. During each handshake where the client sends
 * ALPN, the context calls select_alpn. TlsMaterial owns the context and frees it.
 */
#include "emulator/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace wfemu {

namespace {

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The value uses OpenSSL's configuration syntax: "critical,CA:TRUE" sets the critical flag and the
// content. "hash" is computed from the key of cert and "keyid" is copied from issuer, so both must
// be filled in before this call.
bool add_ext(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so ext is freed whether or not it succeeds; -1 appends.
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    return ok == 1;
}

// A null issuer means self-signed, in which case issuer_key must be the same pair as key. Any
// failed check returns null.
X509Ptr make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key,
                  const std::vector<std::pair<int, std::string>> &exts) {
    X509Ptr cert(X509_new());
    if (!cert)
        return nullptr;
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // Serials must differ between the certificates of one CA, so they are random.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // Clearing the top bit (0xff becomes 0x7f) keeps the DER integer within 16 bytes, with no
    // extra zero byte to mark it positive.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool numbered = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    if (!numbered)
        return nullptr;
    // Starting an hour back lets clients with a slightly slow clock accept the certificate. The
    // end is 2,592,000 seconds, or 30 days, from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    // The signature covers the extensions, so they must all be in place before X509_sign.
    for (const auto &[nid, value] : exts)
        if (!add_ext(cert.get(), issuer ? issuer : cert.get(), nid, value))
            return nullptr;
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Only http/1.1 is spoken; a client offering only h2 gets no ALPN answer and falls back.
int select_alpn(SSL *, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
                unsigned int inlen, void *) {
    // Each name follows its length byte. For 2 "h2" 8 "http/1.1" (12 bytes), i goes from 0 to 3,
    // where n is 8 and the name ends exactly at 12. A length running past inlen stops the scan
    // before the name is read.
    for (unsigned int i = 0; i < inlen;) {
        unsigned int n = in[i];
        if (i + 1 + n > inlen)
            break;
        if (n == 8 && std::memcmp(in + i + 1, "http/1.1", 8) == 0) {
            *out = in + i + 1;
            *outlen = static_cast<unsigned char>(n);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + n;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

} // namespace

TlsMaterial::~TlsMaterial() {
    if (ctx)
        SSL_CTX_free(ctx);
}

bool make_tls(const std::vector<std::string> &extra_dns, TlsMaterial &out, std::string *error) {
    // Clearing the thread's OpenSSL error queue keeps a failure here from being reported by a
    // later, unrelated TLS call.
    auto fail = [&](const char *what) {
        if (error)
            *error = std::string("TLS set-up failed: ") + what;
        ERR_clear_error();
        return false;
    };
    PkeyPtr ca_key(EVP_EC_gen("P-256"));
    PkeyPtr leaf_key(EVP_EC_gen("P-256"));
    if (!ca_key || !leaf_key)
        return fail("key generation");
    X509Ptr ca = make_cert(ca_key.get(), "Wrenfold emulator test CA", nullptr, ca_key.get(),
                           {{NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                            {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return fail("CA certificate");
    // An extra name "a.test" appends ",DNS:a.test". In "IP:::1" the first colon ends the tag and
    // "::1" is the address. Empty names are skipped, as they would leave a bare "DNS:".
    std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
    for (const auto &d : extra_dns)
        if (!d.empty())
            san += ",DNS:" + d;
    // "keyid:always" makes this fail if the CA has no subject key identifier, so the CA's list
    // above must keep it.
    X509Ptr leaf = make_cert(leaf_key.get(), "localhost", ca.get(), ca_key.get(),
                             {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_key_usage, "critical,digitalSignature"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_subject_alt_name, san},
                              {NID_authority_key_identifier, "keyid:always"}});
    if (!leaf)
        return fail("leaf certificate");

    std::unique_ptr<BIO, BioFree> mem(BIO_new(BIO_s_mem()));
    if (!mem || PEM_write_bio_X509(mem.get(), ca.get()) != 1)
        return fail("PEM");
    // data points into the BIO's own buffer, so it is copied while mem is alive.
    char *data = nullptr;
    long len = BIO_get_mem_data(mem.get(), &data);
    out.ca_pem.assign(data, static_cast<size_t>(len));

    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return fail("SSL_CTX_new");
    // Handing ctx to out now means that TlsMaterial's destructor frees it if a later step fails.
    out.ctx = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    // The context takes its own references, so the local owners can release theirs on return.
    // Setting the key after the certificate also checks that the two match.
    if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, leaf_key.get()) != 1 ||
        SSL_CTX_add1_chain_cert(ctx, ca.get()) != 1)
        return fail("installing the certificate");
    SSL_CTX_set_alpn_select_cb(ctx, select_alpn, nullptr);
    return true;
}

} // namespace wfemu
