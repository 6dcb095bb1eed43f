// The emulated account: a tree of folders and files with the service's ids, revs, times and
// content hashes, looked up case-insensitively on NFC names. Not thread-safe: the emulator
// guards it with its mutex.
#pragma once

#include "emulator/emulator.h"
#include "emulator/history.h"
#include "emulator/json.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace wfemu {

struct Node {
    bool folder = true;
    std::string name; // display name as given
    std::string key;  // NFC + lower case of name
    std::string id;
    Node *parent = nullptr;
    std::map<std::string, std::unique_ptr<Node>> children; // by key
    // Files only.
    std::string rev;
    int64_t client_modified = 0, server_modified = 0;
    uint64_t size = 0;
    std::shared_ptr<const std::string> data; // null for zero files
    std::string hash;
    uint64_t seq = 0; // change number of the last change to this item
};

// Something that disappeared, for deleted entries in later listings.
struct Tombstone {
    std::string path_lower, path_display, name;
    uint64_t seq = 0;
    int64_t time = 0; // when it went (list_revisions' server_deleted)
};

// NFC form of UTF-8 text; false for invalid UTF-8.
bool to_nfc(const std::string &in, std::string &out);
// NFC and simple lower case; "" for invalid UTF-8.
std::string fold_name(const std::string &name);
std::string format_time(int64_t t);
// Parses "YYYY-MM-DDTHH:MM:SSZ"; false if it does not have that form.
bool parse_time(const std::string &s, int64_t &out);
std::string zero_hash(uint64_t size);
// SHA-256 of one content-hash block (32 raw bytes).
std::string block_digest(const char *p, size_t n);
// The content hash (64 hex) from the concatenated digests of a file's blocks, in order.
std::string hash_of_digests(const std::string &digests);
// Fills p with n random bytes. Tokens, ids and revisions would repeat if the generator failed
// unnoticed, so a failure throws (a request then gets a 500).
void random_bytes(unsigned char *p, size_t n);
std::string random_token(size_t bytes); // base64url without padding
std::string base64url(const unsigned char *p, size_t n);
// The bytes of base64url text without padding; "" when it holds a character outside the
// alphabet.
std::string base64url_decode(const std::string &s);

enum class WErr {
    ok,
    malformed,
    not_found,
    not_folder,
    conflict_file,
    conflict_folder,
    conflict_file_ancestor,
    disallowed_name,
    insufficient_space
};

class Account {
public:
    Account();
    Node *root() { return &m_root; }
    const Node *root() const { return &m_root; }

    // Splits a path ("/a/b", runs of '/' already collapsed) into components; false when it is
    // malformed (trailing '/', empty, "." or "..", bad UTF-8, a name over 255 characters).
    static bool split(const std::string &path, std::vector<std::string> &out);
    static bool disallowed(const std::string &name);

    const Node *find(const std::vector<std::string> &comps) const;
    Node *find(const std::vector<std::string> &comps);
    Node *find_id(const std::string &id);
    Node *find_rev(const std::string &rev);

    std::string path_lower(const Node *n) const;
    std::string path_display(const Node *n) const;
    Metadata meta(const Node *n) const;
    // The service's JSON form of an item, with ".tag" when tagged.
    JObj meta_json(const Node *n, bool tagged) const;

    // Creates the folders of comps[0..count) as needed; conflict_file_ancestor / conflict_file
    // when a file is in the way. created is set when the last one was new.
    Node *ensure_folders(const std::vector<std::string> &comps, size_t count, WErr &err,
                         bool *created = nullptr);
    // Stores a file under parent (replacing an existing file of that name). A new file gets `id`
    // when it is given and no other item has it (a deleted file restored), else a new one.
    Node *store_file(Node *parent, const std::string &name, std::shared_ptr<const std::string> data,
                     uint64_t size, const std::string &hash, int64_t client_modified,
                     const std::string &id = "");
    void remove(Node *n);
    // Moves n under parent with name (keeps ids); copy gives new ids.
    Node *move(Node *n, Node *parent, const std::string &name);
    Node *copy(const Node *n, Node *parent, const std::string &name);
    // A free name "base (k).ext" under parent.
    std::string free_name(const Node *parent, const std::string &name) const;

    uint64_t used() const;
    uint64_t seq() const { return m_seq; }
    const std::vector<Tombstone> &tombstones() const { return m_tombs; }
    // Every revision of the files, kept across overwrites, moves and deletes.
    History &history() { return m_history; }
    const History &history() const { return m_history; }
    // Every item by the number of its last change, so that changes since a point cost their own
    // number only, not the account's size.
    const std::map<uint64_t, Node *> &changes() const { return m_bySeq; }
    void clear();

private:
    std::string new_id();
    std::string new_rev();
    void index(Node *n);
    void unindex(Node *n);
    void touch(Node *n);
    void record(const Node *n, const std::string &replaced);

    Node m_root;
    std::unordered_map<std::string, Node *> m_byId;
    std::map<uint64_t, Node *> m_bySeq;
    uint64_t m_seq = 1;
    uint64_t m_revCounter;
    std::string m_idSalt;
    std::vector<Tombstone> m_tombs;
    History m_history;
};

} // namespace wfemu
