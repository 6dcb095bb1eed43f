// PKCE pairs, the authorization page's address, the code exchange and
// revocation.
#include "client/dbx_auth.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int k_b64url_len = 43;

// Wipes the characters of a string member inside parsed JSON, so that the
// token's text is gone before cJSON frees it.
void wipe_member(cJSON *member) {
    if (cJSON_IsString(member) && member->valuestring)
        OPENSSL_cleanse(member->valuestring, strlen(member->valuestring));
}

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
    EVP_EncodeBlock(b64, in, 32);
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

int dbx_exchange_code(dbx_ctx *ctx, const char *app_key, const char *code, const char *verifier,
                      char **out_refresh, dbx_resp *resp) {
    if (out_refresh)
        *out_refresh = nullptr;
    if (resp)
        memset(resp, 0, sizeof *resp);
    if (!ctx || !app_key || !code || !verifier || !out_refresh || !resp)
        return DBX_ERR_INTERNAL;

    char *encoded = dbx_urlencode(code);
    size_t form_size = (encoded ? strlen(encoded) : 0) + strlen(app_key) + strlen(verifier) + 256;
    char *form = encoded ? static_cast<char *>(malloc(form_size)) : nullptr;
    if (!encoded || !form) {
        dbx_secure_free(encoded);
        free(form);
        return DBX_ERR_INTERNAL;
    }
    snprintf(form, form_size, "grant_type=authorization_code&code=%s&code_verifier=%s&client_id=%s",
             encoded, verifier, app_key);
    int rc = dbx_token_request(ctx, form, resp);
    // The form holds the code and the verifier.
    OPENSSL_cleanse(form, form_size);
    free(form);
    dbx_secure_free(encoded);
    if (rc != DBX_OK)
        return rc;

    cJSON *json = resp->body ? cJSON_ParseWithLength(resp->body, resp->body_len) : nullptr;
    cJSON *access = cJSON_GetObjectItemCaseSensitive(json, "access_token");
    cJSON *refresh = cJSON_GetObjectItemCaseSensitive(json, "refresh_token");
    if (!cJSON_IsString(access) || !cJSON_IsString(refresh)) {
        // No half session: the context keeps what it held.
        rc = DBX_ERR_BAD_RESPONSE;
    } else {
        char *copy = strdup(refresh->valuestring);
        if (!copy) {
            rc = DBX_ERR_INTERNAL;
        } else if (dbx_set_access_token(
                       ctx, access->valuestring,
                       expiry_seconds(cJSON_GetObjectItemCaseSensitive(json, "expires_in"))) != 0 ||
                   dbx_set_refresh(ctx, app_key, refresh->valuestring) != 0) {
            dbx_secure_free(copy);
            rc = DBX_ERR_INTERNAL;
        } else {
            *out_refresh = copy;
            rc = DBX_OK;
        }
    }
    wipe_member(access);
    wipe_member(refresh);
    cJSON_Delete(json);
    dbx_resp_free(resp); // wipes the body with the tokens
    return rc;
}

int dbx_revoke(dbx_ctx *ctx, dbx_resp *resp) {
    return dbx_rpc(ctx, "/2/auth/token/revoke", nullptr, 0, resp);
}
