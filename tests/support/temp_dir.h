// A private temporary folder per test, removed with everything in it when the object goes away.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace wftest {

class TempDir {
public:
    // Creates a fresh folder under $TMPDIR (or /tmp) named wftest-XXXXXX, mode 0700.
    // Aborts the test binary if that fails (nothing sensible can run without it).
    TempDir();
    ~TempDir(); // removes the folder and its content (symbolic links are not followed)
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    // path() + "/" + name (name may contain '/').
    std::string file(const std::string &name) const;
    // Writes bytes to file(name), creating parent folders. Returns the full path.
    std::string write(const std::string &name, const std::string &bytes) const;
    // Reads file(name) (or an absolute path); "" with *ok=false when it cannot be read.
    std::string read(const std::string &name, bool *ok = nullptr) const;

private:
    std::string m_path;
};

// Fixture giving each test its own TempDir as `m_tmp`.
class TempDirTest : public ::testing::Test {
protected:
    TempDir m_tmp;
};

// Removes a file or folder tree; true when nothing is left.
bool remove_tree(const std::string &path);

} // namespace wftest
