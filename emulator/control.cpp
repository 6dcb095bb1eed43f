// The control listener (JSON over HTTPS, for the demo and out-of-process tests) and scenarios.
#include "emulator/internal.h"

namespace wfemu {

namespace {

// Ties the spelling of an action in JSON to its enumerator. The name "rate_limit" is absent from
// the table on purpose: fault_from_json handles it first and builds that fault through
// Fault::rate_limit.
struct ActionName {
    const char *name;
    FaultAction action;
};
const ActionName kActions[] = {
    {"respond", FaultAction::respond},
    {"drop_before", FaultAction::drop_before},
    {"drop_after_bytes", FaultAction::drop_after_bytes},
    {"drop_response", FaultAction::drop_response},
    {"delay", FaultAction::delay},
    {"stall", FaultAction::stall},
    {"corrupt_byte", FaultAction::corrupt_byte},
    {"omit_result", FaultAction::omit_result},
    {"replace_result", FaultAction::replace_result},
    {"set_field", FaultAction::set_field},
    {"remove_field", FaultAction::remove_field},
    {"range_ignore", FaultAction::range_ignore},
    {"range_shift", FaultAction::range_shift},
    {"pad_body", FaultAction::pad_body},
    {"redirect", FaultAction::redirect},
    {"empty_page", FaultAction::empty_page},
};

// The text from cJSON_PrintUnformatted belongs to the caller, so it is copied and then given back
// with cJSON_free. When printing fails the pointer is null and the result is an empty string.
std::string print(const cJSON *j) {
    char *p = cJSON_PrintUnformatted(j);
    std::string s = p ? p : "";
    cJSON_free(p);
    return s;
}

// A folder gets only the five shared members. Times, revision, size and content hash are added for
// files alone, so a reader must look at ".tag" before expecting them.
std::string meta_to_json(const Metadata &m) {
    JObj o;
    o.s(".tag", m.folder ? "folder" : "file").s("name", m.name).s("path_lower", m.path_lower);
    o.s("path_display", m.path_display).s("id", m.id);
    if (!m.folder) {
        o.s("client_modified", m.client_modified).s("server_modified", m.server_modified);
        o.s("rev", m.rev).u("size", m.size).s("content_hash", m.content_hash);
    }
    return o.str();
}

// POST /control/network {"latency_ms", "rate_kib"}, where a member left out is off, and
// /control/longpoll {"backoff", "any_change", "jitter"}, where a member left out keeps its value.
// Both answer the settings now in force, as (status, body).
std::pair<int, std::string> shape_route(Emulator &e, const std::string &p, const cJSON *a) {
    JObj o;
    if (p == "/control/network") {
        NetworkShape n;
        // Read at full width and compared before it is narrowed to int, so a huge number cannot
        // wrap into the accepted range. A refused request returns before set_network and changes
        // nothing.
        uint64_t latency = jget_u64(a, "latency_ms");
        if (latency > 60000)
            return {400, "{\"error\": \"latency_ms must be at most 60000\"}"};
        n.latency_ms = static_cast<int>(latency);
        n.rate_kib = jget_u64(a, "rate_kib");
        e.set_network(n);
        n = e.network();
        o.u("latency_ms", static_cast<uint64_t>(n.latency_ms)).u("rate_kib", n.rate_kib);
    } else {
        // The current settings are the starting point and also supply the fallback for each
        // member, which is how a partial body leaves the rest alone.
        LongpollSettings s = e.longpoll();
        s.backoff = jget_u64(a, "backoff", s.backoff);
        s.any_change = jget_bool(a, "any_change", s.any_change);
        s.jitter = jget_bool(a, "jitter", s.jitter);
        e.set_longpoll(s);
        s = e.longpoll();
        o.u("backoff", s.backoff).b("any_change", s.any_change).b("jitter", s.jitter);
    }
    return {200, o.str()};
}

// POST /control/commit {"commit_ms", "wait_ms"}: write contention; a member left out keeps its
// value, and "wait_ms": null makes the wait twice the commit time again. Answers the settings now
// in force (the wait as it applies), as (status, body).
std::pair<int, std::string> commit_route(Emulator &e, const cJSON *a) {
    std::string err;
    // Runs before anything is read, so a member that fails the check is answered with 400 while
    // the settings stay as they were.
    if (!check_fields(a, {{"commit_ms", FType::uint}, {"wait_ms", FType::uint}}, "", &err))
        return {400, "{\"error\": " + jstr(err) + "}"};
    CommitSettings s = e.commit();
    const uint64_t commit_ms = jget_u64(a, "commit_ms", static_cast<uint64_t>(s.commit_ms));
    // The item itself is looked up because three cases differ: a number sets the wait, null resets
    // it, and a missing member leaves it. jget_u64 alone could not tell the last two apart.
    const cJSON *w = cJSON_GetObjectItemCaseSensitive(a, "wait_ms");
    const uint64_t wait_ms = cJSON_IsNumber(w) ? jget_u64(a, "wait_ms") : 0;
    if (commit_ms > 60000 || wait_ms > 60000)
        return {400, "{\"error\": \"commit_ms and wait_ms must be at most 60000\"}"};
    // Both values were limited to 60000 above, so the casts to int and the doubling below cannot
    // overflow.
    s.commit_ms = static_cast<int>(commit_ms);
    if (cJSON_IsNumber(w))
        s.wait_ms = static_cast<int>(wait_ms);
    else if (cJSON_IsNull(w))
        s.wait_ms = -1;
    e.set_commit(s);
    s = e.commit();
    JObj o;
    o.u("commit_ms", static_cast<uint64_t>(s.commit_ms));
    // A negative wait_ms is the stored form of "twice the commit time", as commit_take reads it.
    // With commit_ms 300 and "wait_ms": null, -1 is stored and 600 is answered; a later change to
    // commit_ms 500 alone then answers 1000.
    o.u("wait_ms", static_cast<uint64_t>(s.wait_ms < 0 ? 2 * s.commit_ms : s.wait_ms));
    return {200, o.str()};
}

} // namespace

// Builds one fault from its JSON object, with a default for each member left out. An unknown
// action does not stop the work: it is reported through error alone and a Fault is still returned,
// so callers must pass error and test it for text before they use the result.
Fault fault_from_json(const cJSON *j, std::string *error) {
    Fault f;
    std::string action = jget_str(j, "action", "respond");
    if (action == "rate_limit") {
        // This form reads only route, retry_after and write_ops here; status, body, headers and
        // the other members of the general form are ignored. nth and count, read at the end, apply
        // to both forms.
        f = Fault::rate_limit(jget_str(j, "route", "*"),
                              static_cast<int>(jget_u64(j, "retry_after", 1)),
                              jget_bool(j, "write_ops"));
    } else {
        bool found = false;
        for (const auto &a : kActions)
            if (action == a.name) {
                f.action = a.action;
                found = true;
            }
        if (!found && error)
            *error = "unknown fault action \"" + action + "\"";
        // With no route given the pattern is "*", which route_match accepts for any path.
        f.route = jget_str(j, "route", "*");
        f.status = static_cast<int>(jget_u64(j, "status", 500));
        f.body = jget_str(j, "body");
        f.content_type = jget_str(j, "content_type", "application/json");
        f.bytes = jget_u64(j, "bytes");
        f.ms = static_cast<int>(jget_u64(j, "ms"));
        f.offset = jget_u64(j, "offset");
        f.field = jget_str(j, "field");
        // The value is kept as JSON text because fault_meta puts it into the metadata raw. A
        // string therefore keeps its quotes, an object stays an object, and a missing value
        // becomes the JSON null.
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(j, "value");
        f.value = v ? print(v) : "null";
        const cJSON *sh = cJSON_GetObjectItemCaseSensitive(j, "shift");
        // A shift may be negative, so it is taken from the double. The bounds lie inside the range
        // of int64_t (about 9.22e18), which keeps the cast defined; a number outside them, or a
        // value that is no number, gives 0.
        f.shift = cJSON_IsNumber(sh) && sh->valuedouble > -9e18 && sh->valuedouble < 9e18
                      ? static_cast<int64_t>(sh->valuedouble)
                      : 0;
        f.size = jget_u64(j, "size");
        f.location = jget_str(j, "location");
        const cJSON *h = cJSON_GetObjectItemCaseSensitive(j, "headers");
        // Only named members with string values are taken, so array elements and numbers are
        // passed over. The vector keeps document order and repeated names, which allows the same
        // header to be sent twice.
        for (const cJSON *m = h ? h->child : nullptr; m; m = m->next)
            if (m->string && cJSON_IsString(m))
                f.headers.emplace_back(m->string, m->valuestring);
    }
    // Both are assigned only when they are numbers; otherwise the values the Fault was built with
    // stand, including those Fault::rate_limit chose. How they select requests is decided in
    // handle.
    const cJSON *nth = cJSON_GetObjectItemCaseSensitive(j, "nth");
    const cJSON *count = cJSON_GetObjectItemCaseSensitive(j, "count");
    if (cJSON_IsNumber(nth))
        f.nth = nth->valueint;
    if (cJSON_IsNumber(count))
        f.count = count->valueint;
    return f;
}

// Applies the parts in a fixed order: token lifetime, folders, files, then faults. The first bad
// entry ends the run with false and a reason, and whatever was applied before it stays in the
// account. Called from control with the raw request body.
bool Emulator::apply_scenario(const std::string &text, std::string *error) {
    // The pointers taken below all point into this tree, so it has to live until the function
    // returns.
    JsonPtr j(cJSON_Parse(text.c_str()));
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!j || !cJSON_IsObject(j.get()))
        return fail("the scenario is not a JSON object");
    const cJSON *lt = cJSON_GetObjectItemCaseSensitive(j.get(), "access_token_lifetime");
    if (cJSON_IsNumber(lt))
        set_access_token_lifetime(lt->valueint);
    // A missing or empty list has no child, so its loop does not run and that part of the scenario
    // is simply skipped. The same holds for files and faults.
    const cJSON *folders = cJSON_GetObjectItemCaseSensitive(j.get(), "folders");
    for (const cJSON *f = folders ? folders->child : nullptr; f; f = f->next)
        if (!cJSON_IsString(f) || !put_folder(f->valuestring))
            return fail("bad folder entry in the scenario");
    const cJSON *files = cJSON_GetObjectItemCaseSensitive(j.get(), "files");
    for (const cJSON *f = files ? files->child : nullptr; f; f = f->next) {
        std::string path = jget_str(f, "path");
        // The presence of a number chooses the kind of file, not its value: "zero_size": 0 still
        // goes to put_zero_file, and content and client_modified are then not read.
        const cJSON *zs = cJSON_GetObjectItemCaseSensitive(f, "zero_size");
        bool ok = cJSON_IsNumber(zs)
                      ? put_zero_file(path, jget_u64(f, "zero_size")).has_value()
                      : put_file(path, jget_str(f, "content"), jget_str(f, "client_modified"))
                            .has_value();
        if (!ok)
            return fail("bad file entry in the scenario: " + path);
    }
    const cJSON *faults = cJSON_GetObjectItemCaseSensitive(j.get(), "faults");
    for (const cJSON *f = faults ? faults->child : nullptr; f; f = f->next) {
        std::string err;
        Fault fault = fault_from_json(f, &err);
        if (!err.empty())
            return fail(err);
        add_fault(fault);
    }
    return true;
}

// Answers one control request by walking a chain of path tests, each of which returns. It must be
// entered without mu: public members such as commit and set_commit lock it themselves, and a
// std::mutex cannot be locked twice by one thread. The two routes that read Impl directly take the
// lock for just that step.
void Emulator::Impl::control(Ctx &c) {
    Emulator &e = *self;
    const std::string &p = c.req.path;
    // An empty body counts as an empty object, so routes without arguments can be called with no
    // body and the others see each member as left out.
    JsonPtr arg(cJSON_Parse(c.req.body.empty() ? "{}" : c.req.body.c_str()));
    auto answer = [&](int status, const std::string &body) {
        c.resp.status = status;
        c.resp.set_header("Content-Type", "application/json");
        c.resp.body = body;
    };
    auto bad = [&](const std::string &why) { answer(400, "{\"error\": " + jstr(why) + "}"); };
    if (!arg)
        return bad("the body is not JSON");
    const cJSON *a = arg.get();
    // Placed before the method test, so this route answers any method; /control/log is let through
    // that test by name.
    if (p == "/control/info") {
        JObj o;
        o.s("api", e.api_origin()).s("content", e.content_origin()).s("auth", e.auth_origin());
        o.s("control", e.control_origin()).s("ca_path", e.ca_path()).s("app_key", e.app_key());
        o.s("account_id", e.account_id());
        o.s("notify", e.notify_origin());
        return answer(200, o.str());
    }
    if (c.req.method != "POST" && p != "/control/log")
        return answer(405, "{\"error\": \"use POST\"}");
    if (p == "/control/faults") {
        std::string ids;
        // Accepts an array of faults or a single one. For an array f follows next; for anything
        // else list is null, so the loop runs once on the value itself. An empty array answers
        // {"ids": []}. Faults added before a bad entry stay in force, though their ids are not
        // answered.
        const cJSON *list = cJSON_IsArray(a) ? a : nullptr;
        for (const cJSON *f = list ? list->child : a; f; f = list ? f->next : nullptr) {
            std::string err;
            Fault fault = fault_from_json(f, &err);
            if (!err.empty())
                return bad(err);
            ids += (ids.empty() ? "" : ", ") + std::to_string(e.add_fault(fault));
        }
        return answer(200, "{\"ids\": [" + ids + "]}");
    }
    // The comma runs the call first and then returns the void result of answer. The short routes
    // below use the same form.
    if (p == "/control/faults/clear")
        return e.clear_faults(), answer(200, "null");
    if (p == "/control/log") {
        std::string out = "[";
        for (const auto &r : e.log()) {
            JObj h;
            for (const auto &[k, v] : r.headers)
                h.s(k, v);
            JObj o;
            o.s("listener", listener_name(r.listener)).s("method", r.method).s("path", r.path);
            o.s("query", r.query).o("headers", h).s("arg", r.arg).u("body_size", r.body_size);
            o.u("status", static_cast<uint64_t>(r.status));
            // The opening bracket is one character, so a longer text means an entry has already
            // been written and a separator is due.
            out += (out.size() > 1 ? ", " : "") + o.str();
        }
        return answer(200, out + "]");
    }
    if (p == "/control/log/clear")
        return e.clear_log(), answer(200, "null");
    if (p == "/control/tokens") {
        TokenPair t = e.mint_tokens(jget_str(a, "app_key"));
        JObj o;
        o.s("access_token", t.access_token).s("refresh_token", t.refresh_token);
        o.u("expires_in", static_cast<uint64_t>(t.expires_in));
        return answer(200, o.str());
    }
    if (p == "/control/approve") {
        // An empty code is the sign of failure, and err then holds the reason.
        std::string err, code = e.approve(jget_str(a, "url"), &err);
        return code.empty() ? bad(err) : answer(200, "{\"code\": " + jstr(code) + "}");
    }
    if (p == "/control/lifetime")
        return e.set_access_token_lifetime(static_cast<int>(jget_u64(a, "seconds", 14400))),
               answer(200, "null");
    if (p == "/control/forget_sessions")
        return e.forget_upload_sessions(), answer(200, "null");
    if (p == "/control/expire")
        return e.expire_access_tokens(), answer(200, "null");
    if (p == "/control/revoke_all")
        return e.revoke_all(), answer(200, "null");
    if (p == "/control/invalidate_cursors")
        return e.invalidate_cursors(), answer(200, "null");
    if (p == "/control/files" || p == "/control/folders" || p == "/control/zero_files") {
        std::string path = jget_str(a, "path");
        // The three routes differ only in the member they call. An empty result means the path
        // could not be stored at, and is answered with 400.
        std::optional<Metadata> m =
            p == "/control/folders" ? e.put_folder(path)
            : p == "/control/zero_files"
                ? e.put_zero_file(path, jget_u64(a, "size"))
                : e.put_file(path, jget_str(a, "content"), jget_str(a, "client_modified"));
        return m ? answer(200, meta_to_json(*m)) : bad("cannot store at that path");
    }
    if (p == "/control/remove")
        return e.remove(jget_str(a, "path")) ? answer(200, "null") : bad("no such item");
    if (p == "/control/space") {
        // Starts from a fresh SpaceAllocation, not from the one in force, so a member left out
        // goes back to its default instead of keeping its value.
        SpaceAllocation s;
        s.team = jget_bool(a, "team");
        s.allocated = jget_u64(a, "allocated", s.allocated);
        s.team_used = jget_u64(a, "team_used");
        s.user_within_team_space_allocated = jget_u64(a, "user_within_team_space_allocated");
        s.user_within_team_space_limit_type =
            jget_str(a, "user_within_team_space_limit_type", "off");
        e.set_allocation(s);
        // A number fixes the used space, even when it is 0. Without one nullopt is passed, and
        // Impl::used counts the account's own files whenever no override is set.
        const cJSON *u = cJSON_GetObjectItemCaseSensitive(a, "used");
        e.set_used(cJSON_IsNumber(u) ? std::optional<uint64_t>(jget_u64(a, "used")) : std::nullopt);
        return answer(200, "null");
    }
    if (p == "/control/save") {
        // Only into the folder the account came from: a caller on loopback must not be able to
        // make the emulator write files elsewhere.
        std::string err;
        if (opt.load_dir.empty())
            return bad("the account was not loaded from a folder");
        return e.save_to(opt.load_dir, &err) ? answer(200, "null") : bad(err);
    }
    // The account users/get_current_account describes, member by member.
    if (p == "/control/account") {
        // The order of the names matters: the loop below pairs fields[i] with strings[i]. The 19
        // strings must come first and in the same order as the pointers, and the booleans follow
        // them so that the loop does not reach them.
        std::vector<FSpec> fields;
        for (const char *k :
             {"account_id", "given_name", "surname", "familiar_name", "display_name",
              "abbreviated_name", "email", "profile_photo_url", "country", "locale",
              "referral_link", "account_type", "team_id", "team_name", "team_member_id", "root_tag",
              "root_namespace_id", "home_namespace_id", "home_path"})
            fields.push_back({k, FType::str});
        for (const char *k : {"email_verified", "disabled", "is_paired"})
            fields.push_back({k, FType::boolean});
        std::string err;
        if (!check_fields(a, fields, "", &err))
            return bad(err);
        // The current account supplies each fallback, so a request may change a single member.
        AccountInfo info = e.account_info();
        std::string *strings[] = {
            &info.account_id,    &info.given_name,        &info.surname,
            &info.familiar_name, &info.display_name,      &info.abbreviated_name,
            &info.email,         &info.profile_photo_url, &info.country,
            &info.locale,        &info.referral_link,     &info.account_type,
            &info.team_id,       &info.team_name,         &info.team_member_id,
            &info.root_tag,      &info.root_namespace_id, &info.home_namespace_id,
            &info.home_path};
        for (size_t i = 0; i < std::size(strings); ++i)
            *strings[i] = jget_str(a, fields[i].name, *strings[i]);
        info.email_verified = jget_bool(a, "email_verified", info.email_verified);
        info.disabled = jget_bool(a, "disabled", info.disabled);
        info.is_paired = jget_bool(a, "is_paired", info.is_paired);
        // "paid" stands for the individual paid plan, which the service calls "pro".
        if (info.account_type == "paid")
            info.account_type = "pro";
        if (!e.set_account_info(info, &err))
            return bad(err);
        // account_json is called on Impl directly, so the lock is taken here, and only after
        // set_account_info has returned.
        std::lock_guard<std::mutex> lk(mu);
        return answer(200, account_json());
    }
    // The limits of moves, copies and deletes.
    if (p == "/control/limits") {
        std::string err;
        if (!check_fields(a, {{"relocation_files", FType::uint}, {"delete_files", FType::uint}}, "",
                          &err))
            return bad(err);
        // The limits now in force serve as fallbacks. The inner block releases mu before the
        // public set_file_limits is called.
        uint64_t reloc, del;
        {
            std::lock_guard<std::mutex> lk(mu);
            reloc = relocation_file_limit;
            del = delete_file_limit;
        }
        e.set_file_limits(jget_u64(a, "relocation_files", reloc), jget_u64(a, "delete_files", del));
        return answer(200, "null");
    }
    if (p == "/control/network" || p == "/control/longpoll") {
        auto [status, body] = shape_route(e, p, a);
        return answer(status, body);
    }
    if (p == "/control/commit") {
        auto [status, body] = commit_route(e, a);
        return answer(status, body);
    }
    if (p == "/control/scopes") {
        auto [status, body] = scopes_route(e, a);
        return answer(status, body);
    }
    if (p == "/control/scenario") {
        // The raw body is parsed again by apply_scenario, so the substitute for an empty body made
        // above does not apply here and an empty scenario is refused.
        std::string err;
        return e.apply_scenario(c.req.body, &err) ? answer(200, "null") : bad(err);
    }
    answer(404, "{\"error\": \"unknown control route\"}");
}

} // namespace wfemu
