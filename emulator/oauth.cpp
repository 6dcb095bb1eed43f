// The authorization page, the token endpoint and token revocation.
#include "emulator/internal.h"

#include <openssl/evp.h>

namespace wfemu {

namespace {

// Works one character at a time, so the ampersands it writes are not escaped again. Both kinds of
// quote are covered because the results also go inside quoted attribute values, such as the hidden
// fields of the consent form.
std::string html_escape(const std::string &s) {
    std::string o;
    for (char ch : s) {
        switch (ch) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        case '\'':
            o += "&#39;";
            break;
        default:
            o += ch;
        }
    }
    return o;
}

// Length and alphabet shared by a code_challenge and a code_verifier: check_authorize applies it
// to the first, token to the second. The lower bound also fits S256, where a 32-byte SHA-256
// digest in unpadded base64url is exactly 43 characters. An empty string fails.
bool pkce_chars(const std::string &s) {
    if (s.size() < 43 || s.size() > 128)
        return false;
    return s.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~") ==
           std::string::npos;
}

// Only the title is escaped here. inner goes in as markup, so callers must pass request values
// through html_escape before they build it.
std::string page(const std::string &title, const std::string &inner) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
           "</title></head>\n<body>\n" + inner + "\n</body></html>\n";
}

// A missing parameter and an empty one both read as "". Callers that must tell them apart ask
// q.count as well.
std::string param(const std::map<std::string, std::string> &q, const char *k) {
    auto it = q.find(k);
    return it == q.end() ? "" : it->second;
}

std::string b64decode(const std::string &s) {
    std::string out(s.size(), '\0');
    // EVP_DecodeBlock writes three bytes for every four characters, so a buffer as long as the
    // input is large enough. It returns a negative number for input that is not base64.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(s.data()),
                            static_cast<int>(s.size()));
    if (n < 0)
        return "";
    out.resize(static_cast<size_t>(n));
    // The decoder counts padding as zero bytes, which have to be cut off again. For "YTo=" it
    // returns 3 bytes, one "=" gives a pad of 1, and "a:" remains; without this a secret would end
    // in a stray NUL and never compare equal.
    size_t pad = s.size() >= 2 && s[s.size() - 1] == '=' ? (s[s.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(out.size() >= pad ? out.size() - pad : 0);
    return out;
}

} // namespace

// Returns "" when the request is acceptable, otherwise the text of the first problem found.
// authorize_page relies on this before it redirects anywhere or calls issue_code, so a new
// parameter that either of them uses should be checked here.
std::string Emulator::Impl::check_authorize(const std::map<std::string, std::string> &q) {
    std::string id = param(q, "client_id");
    bool known = false;
    for (const auto &k : opt.app_keys)
        known = known || k == id;
    if (!known)
        return "Invalid client_id: \"" + id + "\".";
    std::string rt = param(q, "response_type");
    if (rt != "code")
        return "Unsupported response_type: \"" + rt + "\". This server only offers \"code\".";
    // The redirect URI is optional: without one, authorize_page shows the code for the user to
    // copy. One that is present but empty is refused, since it has no "://".
    if (q.count("redirect_uri")) {
        std::string ru = param(q, "redirect_uri");
        if (ru.find("://") == std::string::npos)
            return "Invalid redirect_uri. Must be an absolute URI.";
        bool reg = false;
        for (const auto &r : opt.redirect_uris)
            reg = reg || r == ru;
        if (!reg)
            return "Invalid redirect_uri. It must exactly match one of the redirect URIs you've "
                   "pre-configured for your app (including the path).";
    }
    std::string method = param(q, "code_challenge_method");
    // Tests for presence, not content, so an empty code_challenge is an error and does not
    // silently turn PKCE off.
    if (q.count("code_challenge")) {
        if (!method.empty() && method != "S256" && method != "plain")
            return "Invalid code_challenge_method: \"" + method + "\".";
        if (!pkce_chars(param(q, "code_challenge")))
            return "Invalid code_challenge: must be 43 to 128 characters of [A-Za-z0-9-._~].";
    } else if (!method.empty()) {
        return "code_challenge_method given without code_challenge.";
    }
    std::string tat = param(q, "token_access_type");
    if (!tat.empty() && tat != "offline" && tat != "online" && tat != "legacy")
        return "Invalid token_access_type: \"" + tat + "\".";
    return "";
}

// Records everything token later has to compare with the exchange request, keyed by the new code.
// Expects a query that check_authorize has accepted.
std::string Emulator::Impl::issue_code(const std::map<std::string, std::string> &q) {
    AuthCode ac;
    ac.app_key = param(q, "client_id");
    ac.challenge = param(q, "code_challenge");
    ac.method = param(q, "code_challenge_method");
    // A challenge sent without a method means plain, the default of the PKCE standard.
    if (!ac.challenge.empty() && ac.method.empty())
        ac.method = "plain";
    // Kept even when empty: token wants the same value again, so a code issued without a redirect
    // URI must be exchanged without one.
    ac.redirect_uri = param(q, "redirect_uri");
    ac.access_type = param(q, "token_access_type");
    ac.scope = param(q, "scope");
    // The user grants what the application has, or the part of it that was asked for.
    ac.scopes = narrow_scopes(app_scopes, ac.scope);
    // The first moment at which the code no longer works, as token refuses expires <= now(). With
    // a code_lifetime of 600, a code issued at 1000 is accepted at 1599 and refused at 1600.
    ac.expires = now() + code_lifetime;
    std::string code = random_token(32);
    codes[code] = ac;
    return code;
}

// Serves both steps of the consent. A GET shows the form; the form's POST brings the same
// parameters back with a decision, and ends in a redirect or a closing page.
void Emulator::Impl::authorize_page(Ctx &c) {
    auto q = parse_form(c.req.query);
    bool post = c.req.method == "POST";
    if (post)
        for (auto &[k, v] : parse_form(c.req.body))
            q[k] = v;
    c.resp.set_header("Content-Type", "text/html; charset=utf-8");
    c.resp.set_header("Cache-Control", "no-store");
    // Runs on the POST as well as the GET, because the hidden fields come back from the browser
    // and may differ from what was shown. Problems are reported on the page, never by redirect, as
    // the redirect URI itself may be the bad part.
    std::string problem = check_authorize(q);
    if (!problem.empty()) {
        c.resp.status = 400;
        c.resp.body = page("Error (400)",
                           "<h1>Error (400)</h1>\n<p>It seems the app you were using submitted a "
                           "bad request. If you would like to report this error to the app's "
                           "developer, include the information below.</p>\n<h2>More details for "
                           "developers</h2>\n<p id=\"detail\">" +
                               html_escape(problem) + "</p>");
        return;
    }
    std::string decision = param(q, "decision");
    // A decision in the query of a GET is not enough: the form is shown until one arrives with a
    // POST.
    if (!post || decision.empty()) {
        // The form posts to a path without a query, so state, the PKCE challenge and the rest
        // survive only as hidden fields. decision is left out so that the pressed button supplies
        // the only one.
        std::string hidden;
        for (const auto &[k, v] : q)
            if (k != "decision")
                hidden += "<input type=\"hidden\" name=\"" + html_escape(k) + "\" value=\"" +
                          html_escape(v) + "\">\n";
        c.resp.status = 200;
        c.resp.body = page("API Request Authorization",
                           "<h1>Allow access to your files?</h1>\n<p>The app with key <b>" +
                               html_escape(param(q, "client_id")) +
                               "</b> asks for access to the files and folders of your "
                               "account (emulated).</p>\n<form method=\"post\" "
                               "action=\"/oauth2/authorize\">\n" +
                               hidden +
                               "<button type=\"submit\" id=\"allow\" name=\"decision\" "
                               "value=\"allow\">Allow</button>\n<button type=\"submit\" "
                               "id=\"deny\" name=\"decision\" value=\"deny\">Cancel</button>\n"
                               "</form>");
        return;
    }
    std::string ru = param(q, "redirect_uri");
    std::string state = param(q, "state");
    // Sent back on both outcomes so the app can match the answer to its request; left out
    // altogether when the app gave none.
    std::string st = state.empty() ? "" : "&state=" + url_encode(state);
    // Any value other than "allow" counts as a refusal.
    if (decision != "allow") {
        if (!ru.empty()) {
            c.resp.status = 302;
            // A redirect URI may have a query of its own: one ending in "?x=1" is continued with
            // "&", one without a "?" gets it here.
            c.resp.set_header("Location", ru + (ru.find('?') == std::string::npos ? "?" : "&") +
                                              "error=access_denied&error_description=" +
                                              url_encode("The user chose not to give your app "
                                                         "access to their account.") +
                                              st);
            return;
        }
        c.resp.status = 200;
        c.resp.body = page("Access denied", "<h1>Access denied</h1>\n<p>You chose not to give "
                                            "the app access. You can close this page.</p>");
        return;
    }
    std::string code = issue_code(q);
    if (!ru.empty()) {
        c.resp.status = 302;
        c.resp.set_header("Location", ru + (ru.find('?') == std::string::npos ? "?" : "&") +
                                          "code=" + url_encode(code) + st);
        return;
    }
    c.resp.status = 200;
    c.resp.body = page("Access code", "<h1>Access code</h1>\n<p>Enter this code into the app to "
                                      "finish the process.</p>\n<p><code id=\"code\">" +
                                          html_escape(code) + "</code></p>");
}

// refresh_tok ties the access token to the grant it came from, which is how revoke_family finds
// it. It is empty when the grant has no refresh token.
std::string Emulator::Impl::mint_access(const std::string &app_key, const std::string &refresh_tok,
                                        int lifetime, const std::set<std::string> &scopes) {
    std::string t = "sl." + random_token(105);
    AccessToken a;
    a.app_key = app_key;
    a.refresh = refresh_tok;
    a.expires = now() + lifetime;
    a.scopes = scopes;
    access[t] = a;
    return t;
}

// Accepts an access token or a refresh token. The refresh token names the family: it is revoked
// together with every access token minted from it. Entries are marked, not erased.
void Emulator::Impl::revoke_family(const std::string &tok) {
    std::string fam;
    auto it = access.find(tok);
    if (it != access.end()) {
        it->second.revoked = true;
        fam = it->second.refresh;
    } else if (refresh.count(tok)) {
        fam = tok;
    }
    // An access token without a refresh token stands alone and is already marked above. Going on
    // with an empty name would add an empty refresh entry and revoke every other access token that
    // has no refresh token.
    if (fam.empty())
        return;
    refresh[fam].revoked = true;
    for (auto &[k, v] : access)
        if (v.refresh == fam)
            v.revoked = true;
}

// Works out the client first, then handles the grant: a code is exchanged once for tokens, a
// refresh token any number of times for new access tokens. Both branches fill out, which is sent
// at the end; each failure returns before that.
void Emulator::Impl::token(Ctx &c) {
    auto fail = [&](const char *error, const std::string &desc) {
        c.resp.status = 400;
        c.resp.set_header("Content-Type", "application/json");
        c.resp.body = "{\"error\": " + jstr(error) + ", \"error_description\": " + jstr(desc) + "}";
    };
    if (c.req.method != "POST") {
        c.resp.status = 405;
        c.resp.set_header("Content-Type", "text/plain; charset=utf-8");
        c.resp.body = "Method not allowed\n";
        return;
    }
    // Parameters may come in the query (one SDK sends them there) and in a form body.
    auto q = parse_form(c.req.query);
    // A body that starts with "{" is taken for JSON and not read as a form.
    if (!c.req.body.empty() && c.req.body[0] != '{')
        for (auto &[k, v] : parse_form(c.req.body))
            q.emplace(k, v);
    std::string client = param(q, "client_id");
    std::string secret = param(q, "client_secret");
    bool has_secret = q.count("client_secret") > 0;
    std::string auth = c.req.header("Authorization");
    if (auth.size() > 6 && iequals(auth.substr(0, 6), "Basic ")) {
        std::string kv = b64decode(auth.substr(6));
        size_t colon = kv.find(':');
        // The header counts only if the parameters name no client or the same one. For "abc:xyz"
        // the client becomes abc and the secret xyz. Without a colon, substr(0, npos) takes the
        // whole text as the client.
        if (client.empty() || client == kv.substr(0, colon)) {
            client = kv.substr(0, colon);
            // "key:" (an empty secret) is how a client without a secret uses Basic.
            if (colon != std::string::npos && colon + 1 < kv.size()) {
                secret = kv.substr(colon + 1);
                has_secret = true;
            }
        }
    }
    if (client.empty())
        return fail("invalid_request", "No auth function available for given request");
    bool known = false;
    for (const auto &k : opt.app_keys)
        known = known || k == client;
    // The service writes this one error as a single member, its description after the code.
    auto bad_client = [&] {
        c.resp.status = 400;
        c.resp.set_header("Content-Type", "application/json");
        c.resp.body = "{\"error\": \"invalid_client: Invalid client_id or client_secret\"}";
    };
    // A secret may be left out, as PKCE clients do, but one that is sent must match, and none
    // matches when no app_secret is configured. An empty client_secret parameter counts as sent.
    if (!known || (has_secret && (opt.app_secret.empty() || secret != opt.app_secret)))
        return bad_client();
    std::string grant = param(q, "grant_type");
    JObj out;
    if (grant == "authorization_code") {
        std::string code = param(q, "code");
        if (code.empty())
            return fail("invalid_request", "No code");
        auto it = codes.find(code);
        // Unknown, used, expired and foreign codes get the same answer, so the client cannot tell
        // which it was.
        if (it == codes.end() || it->second.used || it->second.expires <= now() ||
            it->second.app_key != client)
            return fail("invalid_grant", "code doesn't exist or has expired");
        AuthCode &ac = it->second;
        if (param(q, "redirect_uri") != ac.redirect_uri)
            return fail("invalid_grant", "redirect_uri mismatch");
        if (!ac.challenge.empty()) {
            std::string v = param(q, "code_verifier");
            // The verifier is hashed for S256 and compared as it is for plain. A missing verifier
            // reads as "" and fails pkce_chars.
            bool good = pkce_chars(v) && (ac.method == "S256" ? pkce_challenge(v) == ac.challenge
                                                              : v == ac.challenge);
            if (!good)
                return fail("invalid_grant", "invalid code verifier");
        }
        // Set only once all checks have passed, so a request refused for its redirect URI or
        // verifier does not use up the code.
        ac.used = true;
        std::string rt;
        // Only "offline" yields a refresh token. Otherwise rt stays empty, and the access token is
        // minted without a family.
        if (ac.access_type == "offline") {
            rt = random_token(48);
            // Remembers whether a secret was used here, because a later refresh must then present
            // one too.
            refresh[rt] = RefreshToken{client, false, has_secret, ac.scopes};
        }
        out.s("access_token", mint_access(client, rt, token_lifetime, ac.scopes));
        out.s("token_type", "bearer").u("expires_in", static_cast<uint64_t>(token_lifetime));
        if (!rt.empty())
            out.s("refresh_token", rt);
        out.s("scope", scope_text(ac.scopes));
        out.s("uid", uid).s("account_id", account_id);
    } else if (grant == "refresh_token") {
        std::string rt = param(q, "refresh_token");
        if (rt.empty())
            return fail("invalid_request", "No refresh_token");
        // Checked before the lookup so that a garbled token gets a different description from an
        // unknown or revoked one.
        if (rt.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                 "-_.~") != std::string::npos)
            return fail("invalid_grant", "refresh token is malformed");
        auto it = refresh.find(rt);
        if (it == refresh.end() || it->second.revoked || it->second.app_key != client)
            return fail("invalid_grant", "refresh token is invalid or revoked");
        if (it->second.with_secret && !has_secret)
            return fail("invalid_request", "No auth function available for given request");
        // A refresh may ask for fewer of the grant's scopes, never for more.
        out.s("access_token", mint_access(client, rt, token_lifetime,
                                          narrow_scopes(it->second.scopes, param(q, "scope"))));
        // The answer has no refresh_token: the client goes on using the one it sent, and the new
        // access token joins that token's family.
        out.s("token_type", "bearer").u("expires_in", static_cast<uint64_t>(token_lifetime));
    } else if (grant.empty()) {
        return fail("invalid_request", "No grant_type");
    } else {
        return fail("unsupported_grant_type",
                    "grant_type must be \"authorization_code\" or \"refresh_token\"");
    }
    ok_json(c, out.str());
}

// Revokes the token held in the request context along with its family, so the refresh token behind
// it stops working too. The answer is null whether or not anything was found.
void Emulator::Impl::revoke_route(Ctx &c, cJSON *) {
    revoke_family(c.token);
    ok_json(c, "null");
}

} // namespace wfemu
