// The revisions of the account's files, for files/list_revisions and files/restore. Every write
// of a file (upload, session finish, copy target, restore) adds one; a revision stays after its
// file is overwritten, moved away or deleted, until the bytes kept for old revisions pass a
// budget and the oldest are forgotten, as the service forgets revisions after a while. Not
// thread-safe: the account owns it, under the emulator's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace wfemu {

struct Revision {
    std::string rev, id; // the file's id when it was written
    // Where the file was when this revision was written; the current revision of a file follows
    // it when it moves, older ones stay where they were made.
    std::string name, path_lower, path_display;
    int64_t client_modified = 0, server_modified = 0;
    uint64_t size = 0;
    std::string hash;
    std::shared_ptr<const std::string> data; // null for zero files
    bool current = true;                     // the rev its file has now
};

class History {
public:
    // A new revision; `replaced` is the rev it takes over from ("" for a new file).
    void written(Revision r, const std::string &replaced);
    // The file whose current revision is `rev` moved to that place.
    void moved(const std::string &rev, const std::string &name, const std::string &path_lower,
               const std::string &path_display);
    // The file whose current revision is `rev` was deleted.
    void gone(const std::string &rev);

    const Revision *find(const std::string &rev) const;
    // Revisions written at a path (lower case) or of a file id, newest first.
    std::vector<const Revision *> at_path(const std::string &path_lower) const;
    std::vector<const Revision *> of_id(const std::string &id) const;

    // Bytes of content that revisions no longer current may keep; beyond them the oldest such
    // revisions are forgotten (current ones never are).
    void set_budget(uint64_t bytes);
    void clear();

private:
    std::vector<const Revision *> newest_first(std::string Revision::*member,
                                               const std::string &value) const;
    void retire(Revision &r);
    void forget_oldest();

    std::map<uint64_t, Revision> m_revs; // in the order written
    std::unordered_map<std::string, uint64_t> m_byRev;
    uint64_t m_next = 0;
    uint64_t m_oldBytes = 0; // content of revisions no longer current
    uint64_t m_budget = 256ull << 20;
};

} // namespace wfemu
