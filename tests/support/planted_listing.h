// A listing page planted in place of the emulator's own answer, for tests of
// what a client does with a listing the service should never send (names
// that are not the last part of their paths, paths outside the folder asked
// for, items whose folder is not listed). Header only: the gtest and the Qt
// test programs both use it.
#pragma once

#include "emulator/emulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wftest {

// One entry of the page, member by member as the service writes it.
struct PlantedEntry {
    bool folder = false;
    std::string name, path_display, path_lower;
    std::string rev, content_hash; // files
    uint64_t size = 0;
};

// The emulator's item at path as a page entry (to be bent by the test), so
// that a download of it finds the file as listed; an entry of that path
// alone when there is none.
inline PlantedEntry planted(const wfemu::Emulator &emu, const std::string &path) {
    PlantedEntry e;
    e.path_display = path;
    e.name = path.substr(path.rfind('/') + 1);
    if (const auto m = emu.metadata(path)) {
        e.folder = m->folder;
        e.name = m->name;
        e.path_display = m->path_display;
        e.path_lower = m->path_lower;
        e.rev = m->rev;
        e.content_hash = m->content_hash;
        e.size = m->size;
    }
    return e;
}

inline std::string planted_json_text(const std::string &s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A whole last page holding entries, in the order given.
inline std::string planted_page(const std::vector<PlantedEntry> &entries) {
    std::string out = "{\"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const PlantedEntry &e = entries[i];
        out += i ? ", {" : "{";
        out += std::string("\".tag\": ") + (e.folder ? "\"folder\"" : "\"file\"");
        out += ", \"name\": " + planted_json_text(e.name);
        out += ", \"path_display\": " + planted_json_text(e.path_display);
        if (!e.path_lower.empty())
            out += ", \"path_lower\": " + planted_json_text(e.path_lower);
        if (!e.folder) {
            out += ", \"rev\": " + planted_json_text(e.rev);
            out += ", \"size\": " + std::to_string(e.size);
            out += ", \"content_hash\": " + planted_json_text(e.content_hash);
            out += ", \"server_modified\": \"2024-05-01T10:00:00Z\"";
        }
        out += "}";
    }
    return out + "], \"cursor\": \"planted\", \"has_more\": false}";
}

// A rule that answers the next list_folder with the page.
inline wfemu::Fault planted_listing(const std::vector<PlantedEntry> &entries) {
    wfemu::Fault f = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::respond);
    f.status = 200;
    f.body = planted_page(entries);
    return f;
}

} // namespace wftest
