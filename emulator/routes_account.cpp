// users/get_current_account, and the account's description as tests set it.
#include "emulator/internal.h"

namespace wfemu {

namespace {

// Empty text is not a number here, so callers that allow an empty id test for that first.
bool digits_only(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Why an account description is not of the service's form, or "".
std::string account_problem(const AccountInfo &a) {
    // rfind with position 0 gives 0 only when the text starts with "dbid:", so any other result is
    // a failure. The prefix has 5 characters and 5 + 35 is 40. An empty id passes and means that
    // the current one is kept.
    if (!a.account_id.empty() && (a.account_id.size() != 40 || a.account_id.rfind("dbid:", 0)))
        return "account_id must be \"dbid:\" and 35 more characters";
    if (a.account_type != "basic" && a.account_type != "pro" && a.account_type != "business")
        return "account_type must be basic, pro or business";
    if (a.root_tag != "user" && a.root_tag != "team")
        return "root_tag must be user or team";
    if (a.root_tag == "team" && a.home_path.empty())
        return "a team root needs a home_path";
    if (!a.home_path.empty() && a.home_path[0] != '/')
        return "home_path must start with /";
    if (!a.country.empty() && a.country.size() != 2)
        return "country must be two letters";
    // Unlike the country, the locale may not be empty, since account_json writes it
    // unconditionally.
    if (a.locale.size() < 2)
        return "locale must have at least two characters";
    // "ns:" paths name namespaces by number.
    for (const std::string *ns : {&a.root_namespace_id, &a.home_namespace_id})
        if (!ns->empty() && !digits_only(*ns))
            return "namespace ids are digits";
    return "";
}

} // namespace

// Takes the account and namespace ids from Impl's own fields rather than from account_info, whose
// copies can be empty or out of date. Optional members are left out when empty, not written as "".
std::string Emulator::Impl::account_json() const {
    const Impl &im = *this;
    const AccountInfo &a = im.account_info;
    JObj name;
    name.s("given_name", a.given_name).s("surname", a.surname);
    name.s("familiar_name", a.familiar_name).s("display_name", a.display_name);
    name.s("abbreviated_name", a.abbreviated_name);
    JObj o;
    o.s("account_id", im.account_id).o("name", name).s("email", a.email);
    o.b("email_verified", a.email_verified);
    if (!a.profile_photo_url.empty())
        o.s("profile_photo_url", a.profile_photo_url);
    o.b("disabled", a.disabled);
    if (!a.country.empty())
        o.s("country", a.country);
    o.s("locale", a.locale).s("referral_link", a.referral_link);
    // The team id decides whether there is a team at all: without it neither the team object nor
    // the member id appears.
    if (!a.team_id.empty()) {
        JObj policies;
        policies.raw("shared_folder_member_policy", jtag("anyone"));
        policies.raw("shared_folder_join_policy", jtag("from_anyone"));
        policies.raw("shared_link_create_policy", jtag("default_public"));
        JObj team;
        team.s("id", a.team_id).s("name", a.team_name).o("sharing_policies", policies);
        team.raw("office_addin_policy", jtag("disabled"));
        o.o("team", team).s("team_member_id", a.team_member_id);
    }
    o.b("is_paired", a.is_paired).raw("account_type", jtag(a.account_type));
    JObj root;
    root.s(".tag", a.root_tag).s("root_namespace_id", im.root_ns());
    root.s("home_namespace_id", im.ns_id);
    if (!a.home_path.empty())
        root.s("home_path", a.home_path);
    o.o("root_info", root);
    return o.str();
}

// An empty root id means that the root is the home namespace, so it follows ns_id when that
// changes.
std::string Emulator::Impl::root_ns() const {
    return account_info.root_namespace_id.empty() ? ns_id : account_info.root_namespace_id;
}

void Emulator::Impl::current_account(Ctx &c, cJSON *) {
    ok_json(c, account_json());
}

// Returns a copy taken under the lock, with the three ids filled in from their live values. A test
// can change one field and hand the whole back to set_account_info.
AccountInfo Emulator::account_info() const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    AccountInfo a = m_impl->account_info;
    a.account_id = m_impl->account_id;
    a.home_namespace_id = m_impl->ns_id;
    a.root_namespace_id = m_impl->root_ns();
    return a;
}

// Validation comes first, so a refused description changes nothing. error may be null.
bool Emulator::set_account_info(const AccountInfo &info, std::string *error) {
    std::string problem = account_problem(info);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    std::lock_guard<std::mutex> lk(m_impl->mu);
    Impl &im = *m_impl;
    // An empty account or home namespace id in info leaves the current one in place.
    if (!info.account_id.empty())
        im.account_id = info.account_id;
    if (!info.home_namespace_id.empty())
        im.ns_id = info.home_namespace_id;
    // Chosen before account_info is overwritten, because the fallback reads the old member id. A
    // given id wins, then the earlier one, then a random one.
    std::string member = info.team_member_id;
    if (!info.team_id.empty() && member.empty())
        member = im.account_info.team_member_id.empty() ? "dbmid:" + random_token(27).substr(0, 35)
                                                        : im.account_info.team_member_id;
    // Replaces the whole description, so fields left empty in info are cleared. The member id is
    // then set separately, and is empty without a team.
    im.account_info = info;
    im.account_info.team_member_id = info.team_id.empty() ? "" : member;
    // A root namespace of its own only when it differs from the home one.
    if (im.account_info.root_namespace_id == im.ns_id)
        im.account_info.root_namespace_id.clear();
    return true;
}

} // namespace wfemu
