/*
 * Creates a uniquely named folder when a TempDir is built and deletes the whole tree when it is
 * destroyed. The file helpers in between resolve names against that folder.
 */
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace wftest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char *t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/wftest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; tmpl then
    // holds the real path.
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_path = tmpl;
}

TempDir::~TempDir() {
    remove_tree(m_path);
}

std::string TempDir::file(const std::string &name) const {
    return m_path + "/" + name;
}

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
    std::string p = file(name);
    std::error_code ec;
    fs::create_directories(fs::path(p).parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::read(const std::string &name, bool *ok) const {
    std::ifstream f(!name.empty() && name[0] == '/' ? name : file(name), std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(f);
    if (!f)
        return "";
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool remove_tree(const std::string &path) {
    std::error_code ec;
    // remove_all does not follow symbolic links; it removes the links themselves.
    fs::remove_all(path, ec);
    // symlink_status looks at the link itself, so a dangling link left behind still counts as
    // something remaining.
    return !fs::exists(fs::symlink_status(path, ec));
}

} // namespace wftest
