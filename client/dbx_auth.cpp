// PKCE pairs, the authorization page's address, the code exchange and
// revocation.
#include "client/dbx_auth.h"

#include "client/dbx_internal.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int k_b64url_len = 43;

// "expires_in" cut toward zero to whole seconds; 0 when absent or not a
// number. Bounded, so that an absurd answer cannot overflow the conversion.
int64_t expiry_seconds(const cJSON *member) {
    if (!cJSON_IsNumber(member))
        return 0;
    double d = member->valuedouble;
    if (d > 1e12)
        d = 1e12;
    if (d < -1e12)
        d = -1e12;
    return (int64_t)d;
}

} // namespace

void dbx_pkce_b64url(const unsigned char in[32], char out[44]) {
    // EVP_EncodeBlock writes 44 characters (the last a '=' pad) and a NUL.
    unsigned char b64[48];
    (void)EVP_EncodeBlock(b64, in, 32); // always 44 for 32 bytes: it has no failure
    for (int i = 0; i < k_b64url_len; i++) {
        char c = (char)b64[i];
        out[i] = c == '+' ? '-' : (c == '/' ? '_' : c);
    }
    out[k_b64url_len] = '\0';
    OPENSSL_cleanse(b64, sizeof b64);
}

int dbx_pkce_new(dbx_pkce *out) {
    if (!out)
        return -1;
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        dbx_pkce_clear(out);
        return -1;
    }
    dbx_pkce_b64url(bytes, out->verifier);
    OPENSSL_cleanse(bytes, sizeof bytes);
    dbx_pkce_challenge(out);
    return 0;
}

void dbx_pkce_challenge(dbx_pkce *pkce) {
    if (!pkce)
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (EVP_Digest(pkce->verifier, k_b64url_len, digest, &digest_len, EVP_sha256(), nullptr) != 1 ||
        digest_len != 32) {
        // Without a digest there is no challenge; an empty one is refused by
        // the service rather than matching anything.
        memset(pkce->challenge, 0, sizeof pkce->challenge);
        return;
    }
    dbx_pkce_b64url(digest, pkce->challenge);
    OPENSSL_cleanse(digest, sizeof digest);
}

void dbx_pkce_clear(dbx_pkce *pkce) {
    if (pkce)
        OPENSSL_cleanse(pkce, sizeof *pkce);
}

int dbx_authorize_url(const char *app_key, const dbx_pkce *pkce, char *buf, size_t size) {
    if (!app_key || !pkce || (!buf && size > 0))
        return -1;
    // The key (lower-case letters and digits) and the challenge (base64url)
    // need no escaping.
    return snprintf(buf, size,
                    "%s/oauth2/authorize?client_id=%s&response_type=code&code_challenge=%.43s"
                    "&code_challenge_method=S256&token_access_type=offline",
                    dbx_auth_origin(), app_key, pkce->challenge);
}

dbx_code dbx_exchange_code(dbx_ctx *ctx, const char *app_key, const char *code,
                           const char *verifier, char **out_refresh, dbx_resp *resp) {
    if (out_refresh)
        *out_refresh = nullptr;
    if (resp)
        memset(resp, 0, sizeof *resp);
    if (!ctx || !app_key || !code || !verifier || !out_refresh || !resp)
        return DBX_ERR_INTERNAL;

    dbx_code rc;
    {
        // The form holds the code and the verifier.
        const dbx_secret_ptr encoded(dbx_urlencode(code));
        if (!encoded)
            return DBX_ERR_INTERNAL;
        const size_t form_size = strlen(encoded.get()) + strlen(app_key) + strlen(verifier) + 256;
        const dbx_secret_ptr form(static_cast<char *>(malloc(form_size)));
        if (!form)
            return DBX_ERR_INTERNAL;
        snprintf(form.get(), form_size,
                 "grant_type=authorization_code&code=%s&code_verifier=%s&client_id=%s",
                 encoded.get(), verifier, app_key);
        rc = dbx_token_request(ctx, form.get(), resp);
    }
    if (rc != DBX_OK)
        return rc;

    {
        // Released through the wiping delete: the answer holds both tokens.
        const dbx_json_ptr json(resp->body ? cJSON_ParseWithLength(resp->body, resp->body_len)
                                           : nullptr);
        const cJSON *access = cJSON_GetObjectItemCaseSensitive(json.get(), "access_token");
        const cJSON *refresh = cJSON_GetObjectItemCaseSensitive(json.get(), "refresh_token");
        if (!cJSON_IsString(access) || !cJSON_IsString(refresh)) {
            // No half session: the context keeps what it held.
            rc = DBX_ERR_BAD_RESPONSE;
        } else {
            dbx_secret_ptr copy(strdup(refresh->valuestring));
            const int64_t seconds =
                expiry_seconds(cJSON_GetObjectItemCaseSensitive(json.get(), "expires_in"));
            if (!copy || dbx_set_access_token(ctx, access->valuestring, seconds) != 0 ||
                dbx_set_refresh(ctx, app_key, refresh->valuestring) != 0) {
                rc = DBX_ERR_INTERNAL;
            } else {
                *out_refresh = copy.release();
                rc = DBX_OK;
            }
        }
    }
    dbx_resp_free(resp); // wipes the body with the tokens
    return rc;
}

dbx_code dbx_revoke(dbx_ctx *ctx, dbx_resp *resp) {
    return dbx_rpc(ctx, "/2/auth/token/revoke", nullptr, 0, resp);
}
