// The emulator's state and request handling, shared by its source files. Everything here runs
// with Impl::mu held unless a comment says otherwise.
#pragma once

#include "emulator/account.h"
#include "emulator/emulator.h"
#include "emulator/http.h"
#include "emulator/json.h"
#include "emulator/tls.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wfemu {

struct CJsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, CJsonFree>;

// A long poll that waits for changes under a folder once its request has been checked.
struct PollWait {
    std::string folder; // id, "" for the root
    bool recursive = false;
    uint64_t seq = 0;  // changes with a greater number count
    uint64_t tomb = 0; // so do the tombstones from this index on
    uint64_t epoch = 0;
    uint64_t cursor_seq = 0; // the account's change number the cursor has seen
    std::chrono::steady_clock::time_point deadline;
};

// Per-request context.
struct Ctx {
    Listener listener;
    HttpRequest &req; // routes that store the body move it away
    HttpResponse &resp;
    std::string fn;    // the route's name in messages, e.g. "files/list_folder"
    std::string where; // where the argument came from, for 400 texts
    std::vector<Fault> fired;
    size_t log_index = 0;
    std::string token;      // access token of the call
    std::string hash_cache; // content hash of the request body, computed before locking
    // Members of the argument ("path", "commit.path", "entries[0].from_path") whose string value
    // holds U+0000. cJSON ends a string there, so such a value reads shorter than it was sent.
    std::set<std::string> nul_members;
    std::shared_ptr<PollWait> poll; // set by the long poll: wait before answering
    // The request's hold on mu: a commit releases it while it waits for the account's lock and
    // while it holds it, and the thumbnail routes while they work on data they have copied out;
    // null on the control listener. Whether the request holds the account's lock now.
    std::unique_lock<std::mutex> *lk = nullptr;
    bool commit_held = false;
    const std::string &body_hash() {
        if (hash_cache.empty())
            hash_cache = req.digested ? hash_of_digests(req.block_digests) : content_hash(req.body);
        return hash_cache;
    }
    bool has(FaultAction a) const {
        for (const auto &f : fired)
            if (f.action == a)
                return true;
        return false;
    }
    const Fault *get(FaultAction a) const {
        for (const auto &f : fired)
            if (f.action == a)
                return &f;
        return nullptr;
    }
};

struct AccessToken {
    std::string app_key;
    std::string refresh; // "" when not from a refresh token
    int64_t expires = 0;
    bool revoked = false;
    std::set<std::string> scopes;
};
struct RefreshToken {
    std::string app_key;
    bool revoked = false;
    // Granted to a client that proved itself with the app secret: refreshing it takes the
    // secret too.
    bool with_secret = false;
    std::set<std::string> scopes; // of the grant; its access tokens carry them
};
struct AuthCode {
    std::string app_key, challenge, method, redirect_uri, access_type, scope;
    int64_t expires = 0;
    bool used = false;
    std::set<std::string> scopes; // granted when the user approved
};
// A shared link (sharing routes). It follows its item across moves and goes with it.
struct SharedLink {
    std::string url;   // as handed out; the item's name in it is the one it had then
    std::string rlkey; // the key the address carries besides the link's own
    std::string item;  // id of the linked file or folder
    uint64_t order = 0;
    // Settings: the audience (public, team, no_one, password, members) and, when it has one, the
    // requested_visibility it stands for (public, team_only, password); access (viewer,
    // editor); an expiry (0: none).
    std::string visibility = "public", audience = "public", access = "viewer", password;
    bool allow_download = true;
    int64_t expires = 0;
};
struct UploadSession {
    std::string data;
    // While every byte received is zero, only their count is kept (data stays empty), so that
    // a session of several GiB of zeros costs no memory; the first other byte makes them real.
    uint64_t zeros = 0;
    uint64_t size() const { return zeros + data.size(); }
    // Digests of the whole blocks at the start of data (digested bytes), kept as data grows so
    // that the finish does not hash the file again.
    std::string digests;
    uint64_t digested = 0;
    bool closed = false;
    // A concurrent session keeps its pieces by offset, each with the block digests of its
    // bytes (pieces start on block boundaries, so those are the file's own); the closing piece
    // fixes where the file ends.
    bool concurrent = false;
    struct Piece {
        std::string data, digests;
        // A piece of zeros keeps only their count (data stays empty), as a sequential session
        // does, so that GiBs of zeros sent in parallel cost no memory either.
        uint64_t zeros = 0;
        uint64_t size() const { return zeros + data.size(); }
    };
    std::map<uint64_t, Piece> pieces;
    uint64_t close_offset = 0;
};
struct FaultRule {
    int id = 0;
    Fault f;
    int seen = 0;
    int hits = 0;
};

// A resolved path argument.
struct PathArg {
    bool root = false;
    Node *node = nullptr;           // existing item, if any
    std::vector<std::string> comps; // components for writes
};

enum class PathKind { list, read, write, write_or_id };
enum class Resolve { ok, done, malformed, not_found };

struct Emulator::Impl {
    explicit Impl(Options o);

    Options opt;
    Emulator *self = nullptr; // for the control listener, which uses the public members
    mutable std::mutex mu;
    Account acct;
    std::map<std::string, AccessToken> access;
    std::map<std::string, RefreshToken> refresh;
    std::map<std::string, AuthCode> codes;
    std::map<std::string, UploadSession> sessions;
    std::vector<FaultRule> faults;
    int next_fault_id = 1;
    std::vector<LoggedRequest> log;
    SpaceAllocation alloc;
    std::optional<uint64_t> used_override;
    int token_lifetime, code_lifetime;
    uint64_t cursor_epoch = 1;
    uint64_t request_no = 0;
    std::string account_id, ns_id, uid;

    // Long polls and the network shaper (routes_list.cpp, api.cpp).
    std::condition_variable change_cv; // with mu: the account or the cursors changed
    uint64_t notified_seq = 0, notified_epoch = 0;
    bool stopping = false;
    int polls_waiting = 0;
    LongpollSettings poll_settings;
    NetworkShape network;
    uint64_t log_dropped = 0; // entries dropped from the front of the log so far

    TlsMaterial tls;
    std::unique_ptr<HttpServer> servers[5];
    std::string ca_path, ca_dir;
    bool started = false;

    // emulator.cpp
    void handle(Listener l, HttpRequest &req, HttpResponse &resp);
    void dispatch(Ctx &c);
    std::string summary(const std::string &chain);
    void err400(Ctx &c, const std::string &detail);
    void route_error(Ctx &c, int status, const std::string &chain, const std::string &error);
    void ok_json(Ctx &c, const std::string &body);
    bool check_auth(Ctx &c);
    // Whether the call's token (and the application) has the scope its route needs; false when
    // a 400 or 401 was written (scopes.cpp).
    bool check_scope(Ctx &c);
    bool check_content_type(Ctx &c, const std::vector<std::string> &accepted, bool allow_missing);
    JsonPtr rpc_arg(Ctx &c, bool void_arg);
    JsonPtr content_arg(Ctx &c);
    JsonPtr parse_json_text(Ctx &c, const std::string &text);
    void fault_meta(Ctx &c, JObj &o);
    std::string meta_out(Ctx &c, const Node *n, bool tagged);
    // Checks and looks up a path argument; Resolve::done means a 400 was written.
    Resolve resolve(Ctx &c, const std::string &raw, PathKind kind, PathArg &out,
                    const std::string &field);
    // resolve() of the field "path", with a malformed path answered as the lookup error
    // "path/malformed_path"; Resolve::done means an answer was written.
    Resolve resolve_lookup(Ctx &c, const std::string &raw, PathKind kind, PathArg &out);
    uint64_t used() const;
    uint64_t limit() const;
    int64_t now() const;

    // routes_list.cpp
    void list_folder(Ctx &c, cJSON *a);
    void list_continue(Ctx &c, cJSON *a);
    void latest_cursor(Ctx &c, cJSON *a);
    void longpoll(Ctx &c, cJSON *a);
    // Waits (releasing mu) until the poll of c sees a change, times out or the emulator stops,
    // and writes its answer.
    void wait_longpoll(Ctx &c, std::unique_lock<std::mutex> &lk);
    // Wakes the waiting long polls when the account or the cursors changed since the last call.
    void notify_changes();

    // routes_files.cpp (relocate: routes_relocate.cpp; current_account: routes_account.cpp)
    void get_metadata(Ctx &c, cJSON *a);
    void create_folder(Ctx &c, cJSON *a);
    void delete_v2(Ctx &c, cJSON *a);
    void relocate(Ctx &c, cJSON *a, bool move);
    void move_v2(Ctx &c, cJSON *a) { relocate(c, a, true); }
    void copy_v2(Ctx &c, cJSON *a) { relocate(c, a, false); }
    void space_usage(Ctx &c, cJSON *a);
    void current_account(Ctx &c, cJSON *a);

    // routes_content.cpp
    void download(Ctx &c, cJSON *a);
    void upload(Ctx &c, cJSON *a);
    void session_start(Ctx &c, cJSON *a);
    void session_start_batch(Ctx &c, cJSON *a);
    void session_append(Ctx &c, cJSON *a);
    void session_finish(Ctx &c, cJSON *a);
    void finish_batch(Ctx &c, cJSON *a);

    // routes_thumbnail.cpp
    void thumbnail(Ctx &c, cJSON *a);
    void thumbnail_batch(Ctx &c, cJSON *a);

    // oauth.cpp
    void authorize_page(Ctx &c);
    void token(Ctx &c);
    void revoke_route(Ctx &c, cJSON *a);
    std::string mint_access(const std::string &app_key, const std::string &refresh, int lifetime,
                            const std::set<std::string> &scopes);
    std::string check_authorize(const std::map<std::string, std::string> &q);
    std::string issue_code(const std::map<std::string, std::string> &q);
    void revoke_family(const std::string &token);

    // commit.cpp: the account's namespace lock.
    CommitSettings commit_settings = opt.commit;
    std::condition_variable commit_cv; // with mu: the lock was let go, or the emulator stops
    bool commit_busy = false;
    int commit_pending = 0; // commits holding the lock or waiting for it
    // Takes the lock for a commit of c (of `entries` items, for a batch finish) and holds it for
    // the commit time, releasing mu meanwhile: the caller must look the account up again after
    // it. False when the lock stayed taken for the whole wait (answer commit_refused). With
    // contention off it returns at once.
    bool commit_take(Ctx &c, size_t entries = 0);
    // Lets the lock go if c holds it (after each entry of a batch, and after every route).
    void commit_release(Ctx &c);
    // 429 too_many_write_operations with Retry-After: 1.
    void commit_refused(Ctx &c);

    // control.cpp (called without mu held)
    void control(Ctx &c);

    // routes_relocate.cpp: move and copy (single and batch), folder deletes and delete_batch.
    uint64_t relocation_file_limit = opt.relocation_file_limit;
    uint64_t delete_file_limit = opt.delete_file_limit;
    // Finished batch jobs by async job id: whether it was a move or copy batch (else a delete
    // batch), and the answer of its check route.
    std::map<std::string, std::pair<bool, std::string>> batch_jobs;
    void relocate_batch(Ctx &c, cJSON *a, bool move);
    void move_batch(Ctx &c, cJSON *a) { relocate_batch(c, a, true); }
    void copy_batch(Ctx &c, cJSON *a) { relocate_batch(c, a, false); }
    void relocate_check(Ctx &c, cJSON *a);
    void delete_batch(Ctx &c, cJSON *a);
    void delete_check(Ctx &c, cJSON *a);

    // routes_search.cpp
    void search(Ctx &c, cJSON *a);
    void search_continue(Ctx &c, cJSON *a);

    // routes_account.cpp
    AccountInfo account_info;         // ids "" stand for account_id and ns_id
    std::string root_ns() const;      // the root namespace id (ns_id unless a team root was set)
    std::string account_json() const; // the answer of users/get_current_account

    // scopes.cpp: the application's scopes, which new grants get.
    std::set<std::string> app_scopes;

    // routes_revisions.cpp
    void list_revisions(Ctx &c, cJSON *a);
    void restore(Ctx &c, cJSON *a);
    // A revision's FileMetadata (no ".tag") as list_revisions and a download of it answer it,
    // with the metadata faults of the call applied.
    std::string revision_out(Ctx &c, const Revision &r);

    // routes_sharing.cpp: links by the key in their address.
    std::map<std::string, SharedLink> links;
    uint64_t link_order = 0;
    void create_link(Ctx &c, cJSON *a);
    void list_links(Ctx &c, cJSON *a);
    void modify_link(Ctx &c, cJSON *a);
    void revoke_link(Ctx &c, cJSON *a);
    // Drops the links whose item is gone (the service removes them with it).
    void prune_links();
};

// Field checking for arguments: what members a struct may have.
enum class FType { str, boolean, uint, object, any, list };
struct FSpec {
    const char *name;
    FType type;
    bool required = false;
};
// Checks obj against specs; on failure writes the 400 detail ("path: expected string, got
// integer") to *detail. prefix is prepended to member names ("commit.").
bool check_fields(const cJSON *obj, const std::vector<FSpec> &specs, const std::string &prefix,
                  std::string *detail);
const char *json_type_name(const cJSON *j);
// A void-member union given as "tag" or {".tag": "tag"}, one of tags: out is set to it (left
// alone when the member is absent or null); false with the 400 detail.
bool union_tag(const cJSON *v, const std::string &field, const std::vector<std::string> &tags,
               std::string &out, std::string *detail);
std::string jget_str(const cJSON *o, const char *k, const std::string &def = "");
bool jget_bool(const cJSON *o, const char *k, bool def = false);
uint64_t jget_u64(const cJSON *o, const char *k, uint64_t def = 0);
std::map<std::string, std::string> parse_form(const std::string &s);
std::string url_decode(const std::string &s, bool plus_is_space = true);
// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string url_encode(const std::string &s);
bool valid_utf8(const std::string &s);
// The members of a well-formed JSON text whose string value holds the escape \u0000, named as
// Ctx::nul_members names them.
std::set<std::string> nul_members(const std::string &json);
Fault fault_from_json(const cJSON *j, std::string *error);
// POST /control/scopes {"scopes": [...]}: the application's scopes; answers them (scopes.cpp).
std::pair<int, std::string> scopes_route(Emulator &e, const cJSON *a);
// Scopes as the token endpoint writes them, separated by spaces (scopes.cpp).
std::string scope_text(const std::set<std::string> &scopes);
// The scopes of `granted` that the space-separated `asked` names; all of them when asked is "".
std::set<std::string> narrow_scopes(const std::set<std::string> &granted, const std::string &asked);

} // namespace wfemu

namespace wfemu {
// A route error as its summary chain and its JSON, for answers put together before they are
// written (the entries of a batch).
struct RouteFailure {
    std::string chain, json;
};
// {".tag": tag, tag: {".tag": inner}} with the chain "tag/inner".
RouteFailure lookup_failure(const std::string &tag, const std::string &inner);
// {".tag": tag, tag: <the WriteError union of e>} with the chain "tag/<chain>".
RouteFailure write_failure(const std::string &tag, WErr e);
// 409 (or other status) with {".tag": tag, tag: {".tag": inner}} and summary "tag/inner/".
void lookup_error(Emulator::Impl &im, Ctx &c, const std::string &tag, const std::string &inner);
// The WriteError union of e as (summary chain, JSON).
std::pair<std::string, std::string> write_error(WErr e);
// 409 with {".tag": tag, tag: <the WriteError union of e>} and summary "tag/<chain>/".
void write_error_at(Emulator::Impl &im, Ctx &c, const std::string &tag, WErr e);
} // namespace wfemu
