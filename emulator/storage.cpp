// Loading the account from a local folder and saving it back.
#include "emulator/internal.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace wfemu {

namespace fs = std::filesystem;

// An empty file counts as read and leaves out empty: inserting an empty buffer sets failbit on ss,
// not on f, and the result is taken from f.
static bool read_whole(const fs::path &p, std::string &out) {
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return f.good() || f.eof();
}

// The folder is merged into the account as it stands: nothing is cleared first, and entries stored
// before a failure stay.
bool Emulator::load_from(const std::string &dir, std::string *error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        if (error)
            *error = "not a folder: " + dir;
        return false;
    }
    std::lock_guard<std::mutex> lk(m_impl->mu);
    Account &acct = m_impl->acct;
    // Symbolic links are not followed, so the account cannot reach outside the folder.
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    // A successful increment clears ec, so an error from a call in the body affects that entry
    // alone, while a failed step ends the loop and is reported after it.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &e = *it;
        if (e.is_symlink(ec))
            continue;
        // With dir "acct", the file "acct/docs/a.txt" gives rel "docs/a.txt", which is split as
        // the account path "/docs/a.txt".
        std::string rel = fs::relative(e.path(), dir, ec).generic_string();
        std::vector<std::string> comps;
        if (ec || !Account::split("/" + rel, comps) || comps.empty()) {
            // Everything below a folder whose path is refused would carry the same refused part,
            // so the walk does not enter it.
            if (e.is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        WErr werr;
        if (e.is_directory(ec)) {
            acct.ensure_folders(comps, comps.size(), werr);
            continue;
        }
        if (!e.is_regular_file(ec))
            continue;
        std::string bytes;
        if (!read_whole(e.path(), bytes)) {
            if (error)
                *error = "cannot read " + e.path().string();
            return false;
        }
        Node *parent = acct.ensure_folders(comps, comps.size() - 1, werr);
        if (!parent || parent->children.count(fold_name(comps.back())))
            continue; // a name that folds to one already taken (e.g. two Unicode forms)
        struct stat st;
        int64_t mtime = stat(e.path().c_str(), &st) == 0 ? st.st_mtime : 0;
        // Size and hash must be taken before the call below moves bytes away.
        uint64_t size = bytes.size();
        std::string hash = content_hash(bytes);
        acct.store_file(parent, comps.back(), std::make_shared<const std::string>(std::move(bytes)),
                        size, hash, mtime);
    }
    if (ec) {
        if (error)
            *error = "cannot read " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

// Files in dir that the account does not hold are left alone. Modification times are not written,
// so a later load_from sees the time of the save.
bool Emulator::save_to(const std::string &dir, std::string *error) const {
    std::lock_guard<std::mutex> lk(m_impl->mu);
    const Account &acct = m_impl->acct;
    std::error_code ec;
    std::function<bool(const Node *, const fs::path &)> walk = [&](const Node *n,
                                                                   const fs::path &p) {
        // An existing folder also makes this return false, so ec is tested instead of the result.
        fs::create_directories(p, ec);
        if (ec) {
            if (error)
                *error = "cannot create " + p.string() + ": " + ec.message();
            return false;
        }
        for (const auto &[k, c] : n->children) {
            // The path uses the node's own name, not the map key k.
            fs::path q = p / c->name;
            if (c->folder) {
                if (!walk(c.get(), q))
                    return false;
            } else if (c->data) {
                std::ofstream f(q, std::ios::binary | std::ios::trunc);
                f.write(c->data->data(), static_cast<std::streamsize>(c->data->size()));
                if (!f.good()) {
                    if (error)
                        *error = "cannot write " + q.string();
                    return false;
                }
            }
        }
        return true;
    };
    return walk(acct.root(), dir);
}

} // namespace wfemu
