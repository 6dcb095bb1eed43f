// Local emulator of the file service's HTTP API v2, for tests, benchmarks and the demo.
//
// One Emulator serves one account over HTTPS on 127.0.0.1, with one listener per service host
// (API, content, authorization page) and an optional control listener. It behaves like the real
// service (request checks, answers, status codes, error bodies), keeps the account in memory,
// records every request and lets tests inject faults per route. The notify host, which serves only
// long polls, has its listener too.
//
// Threading: every public member may be called from any thread, also while requests are being
// served. Listeners run on their own threads (one per connection); the emulator's state is guarded
// by one mutex that is never held while a socket is written, nor while a long poll waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wfemu {

// The application key every emulator accepts unless Options::app_keys says otherwise.
inline constexpr const char *kDefaultAppKey = "wfemu-test-app-key";

// What the listener of a request was.
enum class Listener { api, content, auth, control, notify };
const char *listener_name(Listener l); // "api", "content", "auth", "control", "notify"

// A slower network than loopback, applied to every listener. Zero members are off.
struct NetworkShape {
    // Added once before every answer and once before every new connection's TLS set-up (so
    // that the handshake costs a round trip too).
    int latency_ms = 0;
    // KiB per second per connection, each way (a token bucket); 0 is unlimited.
    uint64_t rate_kib = 0;
};

// How files/list_folder/longpoll answers beyond what its cursor asks for.
struct LongpollSettings {
    // Seconds in every answer's "backoff" member; 0 leaves the member out.
    uint64_t backoff = 0;
    // Wake for a change anywhere in the account, as the service does (a wake-up then may find
    // nothing new under the folder); false wakes only for changes under the cursor's folder.
    bool any_change = true;
    // Add the service's random jitter (0 to 90 s) to the timeout.
    bool jitter = false;
};

// Write contention: every commit into the account (an upload, a session's finish, a folder
// made, an item deleted, moved or copied, each entry of a batch of those, and a batch finish of
// sessions as a whole) holds the account's namespace lock while it commits, as the service's
// commits do. Reads, session starts and appends take no lock.
struct CommitSettings {
    // How long one commit holds the lock, in ms (a batch finish of sessions adds a hundredth of
    // it per entry); 0 turns contention off.
    int commit_ms = 0;
    // How long a commit waits for the lock before it is answered 429 too_many_write_operations
    // with Retry-After: 1, in ms; -1 is twice commit_ms.
    int wait_ms = -1;
};

struct Options {
    // Ports of the listeners on 127.0.0.1; 0 lets the system choose (always use 0 in tests).
    uint16_t api_port = 0;
    uint16_t content_port = 0;
    uint16_t auth_port = 0;
    uint16_t notify_port = 0;
    // The control listener (JSON over HTTPS, see docs/EMULATOR.md) is only started when
    // this is true. Tests in the same process use the C++ members instead.
    bool control = false;
    uint16_t control_port = 0;
    // Extra DNS names for the leaf certificate, next to localhost, 127.0.0.1 and ::1.
    std::vector<std::string> extra_dns_names;
    // Where the CA certificate is written (PEM). Empty: a file in a private temporary folder that
    // the emulator removes when it is destroyed.
    std::string ca_path;
    // Application keys the token endpoint and the authorization page accept. Empty means
    // {kDefaultAppKey}.
    std::vector<std::string> app_keys;
    // Redirect addresses registered for the application (exact match). None by default: the
    // authorization page then only works without redirect_uri, showing the code.
    std::vector<std::string> redirect_uris;
    // Lifetime of new access tokens and authorization codes, in seconds.
    int access_token_lifetime = 14400;
    int code_lifetime = 600;
    // Dots after the trailing '/' of error_summary: -1 varies them (0 to 3) as the service does;
    // 0..3 fixes the count.
    int summary_dots = -1;
    // A local folder whose files and folders become the account at start (empty: empty account).
    std::string load_dir;
    // Print one line per request to standard error (route, status). Never prints secrets.
    bool verbose = false;
    // The application's secret: a token request that carries a client_secret (or HTTP Basic
    // credentials) must carry this one. Requests without a secret (PKCE) are not affected.
    std::string app_secret = "wfemu-test-app-secret";
    // The scopes the application has. New tokens carry them (or those of them an authorization
    // asked for with `scope`); a refreshed token keeps its grant's. A route needs its scope
    // twice: the application lacking it answers 400, a token lacking it 401 missing_scope.
    std::vector<std::string> scopes = {"account_info.read",   "files.content.read",
                                       "files.content.write", "files.metadata.read",
                                       "sharing.read",        "sharing.write"};
    // Bytes of content that revisions no longer current (overwritten or deleted files) keep for
    // files/list_revisions and files/restore; beyond them the oldest are forgotten.
    uint64_t revision_bytes = 256ull << 20;
    // The most items (files and folders, the item itself included) that one move or copy, and
    // one delete, may involve; beyond that the call answers too_many_files.
    uint64_t relocation_file_limit = 10000;
    uint64_t delete_file_limit = 10000;
    // The network every listener shapes its connections to (off by default).
    NetworkShape network;
    // A long poll waits (timeout + jitter) * longpoll_scale seconds when nothing changes, so that
    // tests need not wait 30 s; the timeout argument is still checked against 30..480.
    double longpoll_scale = 1.0;
    LongpollSettings longpoll;
    // Off by default.
    CommitSettings commit;
};

// The signed-in user as users/get_current_account describes them.
struct AccountInfo {
    std::string account_id; // "dbid:..." (40 characters); "" keeps the emulator's own
    std::string given_name = "Sample", surname = "User", familiar_name = "Sample";
    std::string display_name = "Sample User", abbreviated_name = "SU";
    std::string email = "sample.user@example.com";
    bool email_verified = true;
    bool disabled = false;
    bool is_paired = false;
    std::string profile_photo_url; // "" leaves it out
    std::string country = "JP";    // two letters; "" leaves it out
    std::string locale = "en";     // at least two characters
    std::string referral_link = "https://127.0.0.1/referrals/none";
    std::string account_type = "basic"; // "basic", "pro" or "business"
    // A team membership when team_id is not empty (team_member_id "" makes one up).
    std::string team_id, team_name, team_member_id;
    // root_info: "user" or "team" (the team space is the root; home_path is then required).
    // Namespace ids "" keep the emulator's own; "ns:" paths and Dropbox-API-Path-Root refer to
    // the home namespace, and the root one is also accepted in Dropbox-API-Path-Root.
    std::string root_tag = "user";
    std::string root_namespace_id, home_namespace_id, home_path;
};

// One item of the account as the service describes it.
struct Metadata {
    bool folder = false;
    std::string name;         // last component of path_display
    std::string path_lower;   // NFC, lower case
    std::string path_display; // as given when the item was created
    std::string id;           // "id:..." stable for the item's life (also across moves)
    // Files only:
    std::string rev;                              // lower-case hex, new for every content change
    std::string client_modified, server_modified; // "YYYY-MM-DDTHH:MM:SSZ"
    uint64_t size = 0;
    std::string content_hash; // 64 lower-case hex digits (4 MiB block scheme)
};

// One request as it arrived, for tests that check exactly what a client sent.
struct LoggedRequest {
    Listener listener = Listener::api;
    std::string method;
    std::string path;  // without the query
    std::string query; // raw query string without '?', may be empty
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order
    // The call's argument as text: the Dropbox-API-Arg header or the "arg" URL parameter (decoded)
    // for content routes, the JSON body for RPC routes, the form body (or query) for the token
    // endpoint. Empty when there is none.
    std::string arg;
    uint64_t body_size = 0; // bytes of request body received
    int status = 0;         // status answered; 0 when no answer was sent (dropped, stalled)
    // First header value with this name (case-insensitive), or "" if absent.
    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
};

// What a fault rule does to the calls it matches.
enum class FaultAction {
    respond,          // answer status/headers/body instead of carrying out the call
    drop_before,      // close the connection without answering (nothing carried out)
    drop_after_bytes, // carry out, send headers and the first `bytes` body bytes, then close
    drop_response,    // carry out the call (state changes), then close without answering
    delay,            // wait `ms` milliseconds, then carry on normally
    stall,            // keep the connection open without answering until the client leaves or
                      // the emulator stops
    corrupt_byte,     // flip the body byte at `offset` (of the body as sent)
    omit_result,      // leave out the Dropbox-API-Result header (download)
    replace_result,   // send `body` as the Dropbox-API-Result header value
    set_field,        // set metadata member `field` to the JSON text `value` in the answer's
                      // metadata (Dropbox-API-Result, upload/finish/get_metadata answers,
                      // `metadata` members, every list entry)
    remove_field,     // remove metadata member `field` the same way (".tag" included)
    range_ignore,     // answer a ranged download with 200 and the whole file
    range_shift,      // answer a ranged download with 206 whose Content-Range (and body) start
                      // `shift` bytes away from the requested start
    pad_body,         // pad the answer body with spaces to `size` bytes
    redirect,         // answer 302 with Location `location`
    empty_page,       // list_folder(/continue): answer a page with no entries and has_more true
                      // whose cursor continues where the call started (the service does this)
};

struct Fault {
    // Route path ("/2/files/download", "/oauth2/token"), "*" for every route, or a prefix ending
    // in '*' ("/2/files/upload_session/*").
    std::string route = "*";
    // The rule acts on matching calls number nth .. nth+count-1 (1-based, counted from when the
    // rule was added); count -1 means every matching call from nth on.
    int nth = 1;
    int count = 1;
    FaultAction action = FaultAction::respond;
    int status = 500;                                         // respond
    std::vector<std::pair<std::string, std::string>> headers; // respond (e.g. Retry-After)
    std::string body;                                         // respond, replace_result
    std::string content_type = "application/json";            // respond
    uint64_t bytes = 0;                                       // drop_after_bytes
    int ms = 0;                                               // delay
    uint64_t offset = 0;                                      // corrupt_byte
    std::string field;                                        // set_field, remove_field
    std::string value;                                        // set_field: JSON text, e.g. "12"
    int64_t shift = 0;                                        // range_shift
    uint64_t size = 0;                                        // pad_body
    std::string location;                                     // redirect

    // Ready-made rules.
    // A 429 as the service sends it: JSON body with reason (and retry_after unless write_ops),
    // Retry-After header.
    static Fault rate_limit(const std::string &route, int retry_after = 1, bool write_ops = false);
    // A plain status answer (e.g. 500, 503) with an optional Retry-After (<0: none).
    static Fault http_status(const std::string &route, int status, int retry_after = -1);
    static Fault make(const std::string &route, FaultAction action);
};

// Tokens minted without the browser.
struct TokenPair {
    std::string access_token;
    std::string refresh_token; // empty for online access
    int expires_in = 0;
};

// How the account's space is allocated (get_space_usage).
struct SpaceAllocation {
    bool team = false;
    uint64_t allocated = 2199023255552ull; // individual, or the team's total
    uint64_t team_used = 0;                // team only
    uint64_t user_within_team_space_allocated = 0;
    std::string user_within_team_space_limit_type = "off";
};

class Emulator {
public:
    explicit Emulator(Options options = {});
    ~Emulator(); // stops if running; removes the private CA folder
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Makes the certificates, binds the listeners on 127.0.0.1 and starts serving. Returns false
    // with a reason in *error (if given) when a port cannot be bound, the CA file cannot be
    // written or load_dir cannot be read. Call once.
    bool start(std::string *error = nullptr);
    // Closes the listeners and every open connection, and waits for their threads. Safe to repeat.
    void stop();

    // "https://127.0.0.1:PORT" of each listener (valid after start).
    std::string api_origin() const;
    std::string content_origin() const;
    std::string auth_origin() const;
    std::string notify_origin() const;
    std::string control_origin() const; // "" when no control listener
    uint16_t port(Listener l) const;
    // The CA certificate: the path of its PEM file and the PEM text.
    std::string ca_path() const;
    std::string ca_pem() const;
    // Application keys accepted; app_key() is the first one.
    std::vector<std::string> app_keys() const;
    std::string app_key() const;
    std::string account_id() const; // "dbid:..."

    // --- Account ---------------------------------------------------------------------------
    // Paths are "/A/b.txt" as a client would write them; lookup is case-insensitive on NFC names.
    // Missing parent folders are created. An existing file at the path is replaced (new rev,
    // same id). Returns the stored item, or nullopt when the path is invalid or a file sits where a
    // folder is needed. client_modified "" means now.
    std::optional<Metadata> put_file(const std::string &path, const std::string &bytes,
                                     const std::string &client_modified = "");
    std::optional<Metadata> put_folder(const std::string &path);
    // A file whose content is `size` zero bytes, generated when downloaded and never stored, so
    // that multi-GiB sizes cost no memory. Its content_hash is the real one of those zeros.
    std::optional<Metadata> put_zero_file(const std::string &path, uint64_t size,
                                          const std::string &client_modified = "");
    // Read back. read_file gives nullopt for folders and missing items (and for zero files larger
    // than 256 MiB).
    std::optional<std::string> read_file(const std::string &path) const;
    std::optional<Metadata> metadata(const std::string &path) const; // path or "id:..."
    bool exists(const std::string &path) const;
    // Children of a folder ("" is the root), or the whole subtree: items in name order (NFC, lower
    // case), each folder followed by its content when recursive.
    std::vector<Metadata> list(const std::string &path, bool recursive = false) const;
    // Removes an item (and its content). Returns false when it does not exist.
    bool remove(const std::string &path);
    // Space usage: used is the sum of file sizes unless set_used gives a fixed value.
    void set_allocation(const SpaceAllocation &a);
    void set_used(std::optional<uint64_t> used);
    // Makes every list_folder cursor handed out so far answer 409 reset.
    void invalidate_cursors();
    // The account users/get_current_account answers, with the emulator's own ids filled in.
    AccountInfo account_info() const;
    // Replaces it. False with *error when a member is not of the service's form (account_type,
    // root_tag, country, locale, ids), and nothing changes then.
    bool set_account_info(const AccountInfo &info, std::string *error = nullptr);
    // The too_many_files thresholds of Options, from now on.
    void set_file_limits(uint64_t relocation, uint64_t deletion);
    // Writes the account's files and folders under dir (zero files are skipped). Returns false on
    // a file-system failure.
    bool save_to(const std::string &dir, std::string *error = nullptr) const;
    bool load_from(const std::string &dir, std::string *error = nullptr);

    // --- Tokens and sign-in ----------------------------------------------------------------
    // A refresh token (offline grant) for app_key ("" = app_key()), as if the user had signed in.
    std::string mint_refresh_token(const std::string &app_key = "");
    // An access token; lifetime_s < 0 uses the current access-token lifetime. With a refresh
    // token, the access token belongs to it (revoking one revokes the other).
    std::string mint_access_token(const std::string &refresh_token = "", int lifetime_s = -1);
    TokenPair mint_tokens(const std::string &app_key = "");
    // Approves an authorization request as the user would on the page: `url_or_query` is the
    // authorize address (or only its query). Returns the one-time code, or "" with the page's
    // developer detail in *error when the request would be refused.
    std::string approve(const std::string &url_or_query, std::string *error = nullptr);
    // Lifetimes for tokens and codes issued from now on.
    void set_access_token_lifetime(int seconds);
    void set_code_lifetime(int seconds);
    // Makes every access token issued so far expired (401 expired_access_token).
    void expire_access_tokens();
    // Forgets every upload session, as the service does a week after one
    // starts: appends and finishes naming one answer not_found from now on.
    void forget_upload_sessions();
    // The application's scopes (Options::scopes) from now on: tokens issued later carry these,
    // tokens issued before keep theirs. False with *error for a name that is not a scope of the
    // service, and nothing changes then.
    bool set_scopes(const std::vector<std::string> &scopes, std::string *error = nullptr);
    std::vector<std::string> scopes() const;
    // The scopes an access token carries (none for an unknown token).
    std::vector<std::string> token_scopes(const std::string &access_token) const;
    // Revokes a token (access or refresh, with its family), or all tokens.
    void revoke(const std::string &token);
    void revoke_all();
    // Whether a token is currently accepted.
    bool access_token_valid(const std::string &token) const;
    bool refresh_token_valid(const std::string &token) const;

    // --- Faults ----------------------------------------------------------------------------
    // Adds a rule; returns its id. Rules apply in the order added; several may act on one call.
    int add_fault(const Fault &f);
    void remove_fault(int id);
    void clear_faults();
    // How many calls a rule has acted on so far.
    int fault_hits(int id) const;

    // Applies a scenario (JSON text): {"faults": [fault...], "files": [{"path", "content"} or
    // {"path", "zero_size"}], "folders": ["/A", ...], "access_token_lifetime": seconds}. The fault
    // form is the control listener's (see docs/EMULATOR.md). False with *error when
    // the text is not such a scenario (items before the faulty one stay applied).
    bool apply_scenario(const std::string &json_text, std::string *error = nullptr);

    // --- Network and long polls -------------------------------------------------------------
    // Takes effect at once, also on open connections.
    void set_network(const NetworkShape &shape);
    NetworkShape network() const;
    void set_longpoll(const LongpollSettings &settings);
    LongpollSettings longpoll() const;
    // How many long polls are waiting for a change right now.
    int longpolls_waiting() const;

    // --- Write contention -------------------------------------------------------------------
    // Takes effect for commits that start from now on.
    void set_commit(const CommitSettings &settings);
    CommitSettings commit() const;
    // How many commits hold the account's lock or wait for it right now.
    int commits_pending() const;

    // --- Request log -----------------------------------------------------------------------
    std::vector<LoggedRequest> log() const;
    // The logged requests whose path is `path`, in order.
    std::vector<LoggedRequest> log_for(const std::string &path) const;
    void clear_log();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Helpers shared with tests.
// The service's content hash of bytes (64 lower-case hex).
std::string content_hash(const std::string &bytes);
// base64url(SHA-256(verifier)) without padding: the S256 PKCE challenge.
std::string pkce_challenge(const std::string &verifier);

} // namespace wfemu
