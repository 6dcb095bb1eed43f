// Sign-in with the OAuth 2 authorization-code flow and PKCE (method S256,
// offline access, no redirect address), and revocation at sign-out.
//
// The login sheet makes a fresh pair and the authorization page's address on
// the main thread; the worker exchanges the code on its own thread with its
// own context. The pair crosses threads only as a copy, and every holder wipes
// its copy with dbx_pkce_clear once it is done with it.
#pragma once

#include "client/dbx.h"

#include <stddef.h>

// The PKCE pair: 43 base64url characters (A-Z a-z 0-9 '-' '_', no padding)
// and a terminator each. The verifier is a secret until the exchange is made.
// Plain record, copied by value; no heap memory.
typedef struct dbx_pkce {
    char verifier[44];
    char challenge[44];
} dbx_pkce;

// Writes the base64url form of 32 bytes (43 characters and a terminator) into
// out. The temporary standard Base64 text is wiped before returning.
void dbx_pkce_b64url(const unsigned char in[32], char out[44]);

// Fills out with a new pair: a verifier made from 32 bytes of OpenSSL's
// generator (wiped after use) and its challenge. Returns 0, or -1 when out is
// NULL or the generator fails (the record is then wiped and not valid).
int dbx_pkce_new(dbx_pkce *out);

// Computes pkce->challenge from the verifier already in the record:
// base64url(SHA-256(the verifier's 43 characters)). NULL is ignored.
void dbx_pkce_challenge(dbx_pkce *pkce);

// Overwrites the whole record (all 88 bytes) with zeros. NULL is ignored.
void dbx_pkce_clear(dbx_pkce *pkce);

// Formats the authorization page's address (authorization origin +
// "/oauth2/authorize?client_id=...&response_type=code&code_challenge=...&
// code_challenge_method=S256&token_access_type=offline") into buf, cut to
// size bytes (always terminated when size > 0; buf may be NULL when size is
// 0). Returns the length of the full address, as snprintf does, also when it
// was cut; -1 when app_key or pkce is NULL. Nothing is allocated.
int dbx_authorize_url(const char *app_key, const dbx_pkce *pkce, char *buf, size_t size);

// Exchanges an authorization code (as the user typed it; it is percent-encoded
// here) and the verifier for tokens at the token endpoint. *out_refresh is set
// to NULL first. On DBX_OK the context holds the new access token with its
// expiry, the application key and the refresh token, and *out_refresh is a
// new malloc'ed copy of the refresh token that the caller wipes and frees with
// dbx_secure_free. On any failure *out_refresh stays NULL and the context
// keeps what it held before (only when memory runs out between the two
// setters, DBX_ERR_INTERNAL, may it already hold the new access token).
// Results: DBX_ERR_AUTH for an expired, reused or mistyped code or a verifier
// that does not match (the service's "invalid_grant"; resp->message holds the
// tag); DBX_ERR_BAD_REQUEST for other 400 answers (message: the tag);
// DBX_ERR_BAD_RESPONSE when the answer lacks either token; DBX_ERR_INTERNAL
// for a NULL argument or when memory runs out; otherwise the transport codes
// of dbx_token_request. The answer's body is wiped and released here, so resp
// keeps only status and message; the caller still calls dbx_resp_free.
// Every copy of the code, the form body and the tokens is wiped before its
// memory is released.
dbx_code dbx_exchange_code(dbx_ctx *ctx, const char *app_key, const char *code,
                           const char *verifier, char **out_refresh, dbx_resp *resp);

// Revokes the context's access token (and with it the refresh token it came
// from): dbx_rpc on "/2/auth/token/revoke" with the body null and without
// retries (a 401 still refreshes once, as every RPC call does). Returns the
// code of dbx_rpc; the caller frees resp with dbx_resp_free.
dbx_code dbx_revoke(dbx_ctx *ctx, dbx_resp *resp);
