// files/search_v2 and files/search/continue_v2: names matched by words and prefixes, with case
// and accents ignored. The account is a basic one, so file content is never searched.
#include "emulator/internal.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace wfemu {

namespace {

// find_matches cuts its sorted list to this size before answer pages it, so has_more turns false
// at this point even if more names would match.
constexpr uint64_t kMaxMatches = 10000; // over search and all its continuations

// One character of a name: its folded form and where it stands in the name's bytes.
struct Char {
    // May hold several letters or none: the ligature "ﬁ" folds to "fi", and a combining mark on
    // its own folds to nothing.
    std::string folded;
    // A half-open byte range of the original name, so highlights can cut the unfolded text: in
    // "Éa" the first character is [0, 2) and the second [2, 3).
    size_t begin = 0, end = 0;
};
using Word = std::vector<Char>;

// Case, accents and compatibility forms ("ﬁ", full-width letters) folded away.
std::string fold_char(utf8proc_int32_t cp) {
    // Four bytes are enough, as UTF-8 needs at most four for one code point.
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    utf8proc_uint8_t *out = nullptr;
    // The library allocates the result and no terminator is asked for, so the text is copied by
    // its length m and the buffer released with free. An error gives a negative m and an empty
    // string.
    utf8proc_ssize_t m = utf8proc_map(
        buf, n, &out,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE |
                                       UTF8PROC_STRIPMARK | UTF8PROC_CASEFOLD));
    std::string s = m > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(m)) : "";
    std::free(out);
    return s;
}

bool word_char(utf8proc_int32_t cp) {
    // Punctuation, symbols and spaces fall to the default and separate words; the underscore is
    // punctuation here too, so "my_file-2.txt" has the words my, file, 2 and txt.
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

// The words of a text: runs of letters and digits (combining marks stay with their letter);
// everything else separates them.
std::vector<Word> words_of(const std::string &text) {
    std::vector<Word> words;
    Word cur;
    const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n =
            utf8proc_iterate(p + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        // Malformed UTF-8 ends the scan, since there is no length to step over; the words found up
        // to there are still returned.
        if (n <= 0)
            break;
        size_t next = pos + static_cast<size_t>(n);
        if (word_char(cp)) {
            cur.push_back({fold_char(cp), pos, next});
        } else if (!cur.empty()) {
            words.push_back(std::move(cur));
            // A moved-from vector has unspecified contents, so it is emptied before the next word
            // is gathered.
            cur.clear();
        }
        pos = next;
    }
    // A word that runs to the end of the text has no separator after it to close it.
    if (!cur.empty())
        words.push_back(std::move(cur));
    return words;
}

std::string joined(const Word &w) {
    std::string s;
    for (const auto &ch : w)
        s += ch.folded;
    return s;
}

// Whether every query word but the last is a word of the name and the last one begins a word of
// it; *spans gets the byte ranges of the name that matched.
bool name_matches(const std::string &name, const std::vector<std::string> &query,
                  std::vector<std::pair<size_t, size_t>> *spans) {
    // For the query words "annual" and "re", the name "Annual Report.pdf" matches with the spans
    // [0, 6) and [7, 9). The words may stand in any order in the name, and a false result can
    // leave spans of earlier query words behind, so the caller must drop them.
    std::vector<Word> words = words_of(name);
    for (size_t q = 0; q < query.size(); ++q) {
        bool last = q + 1 == query.size(), found = false;
        for (const Word &w : words) {
            std::string folded;
            size_t end = 0;
            for (const Char &ch : w) {
                folded += ch.folded;
                end = ch.end;
                // Only the last query word may match part of a word, so its span ends with the
                // character that completes it. A character is taken whole: a query "f" against "ﬁ"
                // highlights all three bytes of the ligature.
                if (last && folded.size() >= query[q].size())
                    break;
            }
            // A word shorter than the prefix fails here, because compare then sees fewer
            // characters than query[q] has.
            bool hit =
                last ? folded.compare(0, query[q].size(), query[q]) == 0 : joined(w) == query[q];
            if (hit) {
                found = true;
                // There is no break after a hit, so each word of the name that matches gets
                // highlighted. This also means spans come in query order and can overlap or
                // repeat.
                spans->emplace_back(w.front().begin, last ? end : w.back().end);
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// highlight_spans over a name: the matched parts highlighted, the rest between them not.
std::string highlights(const std::string &name, std::vector<std::pair<size_t, size_t>> spans) {
    // The spans arrive in query order; sorted by their start, they can be merged in one pass. The
    // vector is a copy, so the match keeps its own order.
    std::sort(spans.begin(), spans.end());
    std::string out = "[";
    size_t at = 0;
    auto add = [&](size_t b, size_t e, bool on) {
        // Drops empty pieces, such as the gap before a match that starts the name.
        if (e <= b)
            return;
        out += (out.size() > 1 ? ", " : "");
        out += "{\"highlight_str\": " + jstr(name.substr(b, e - b)) +
               ", \"is_highlighted\": " + (on ? "true" : "false") + "}";
    };
    // at is the end of what has been written, so no byte is written twice. For "report" with the
    // spans [0, 2) and [0, 6), the output is "re" and then "port", both highlighted.
    for (const auto &[b, e] : spans) {
        if (e <= at)
            continue;
        add(at, std::max(at, b), false);
        add(std::max(at, b), e, true);
        at = e;
    }
    add(at, name.size(), false);
    return out + "]";
}

// The extensions are compared with the folded result of extension_of, so they must be in lower
// case. The categories "folder" and "others" are not keys here; category_of supplies them.
const std::map<std::string, std::vector<std::string>> kCategories = {
    {"image", {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "svg", "ico"}},
    {"document", {"doc", "docx", "odt", "rtf", "txt", "md", "pages"}},
    {"pdf", {"pdf"}},
    {"spreadsheet", {"xls", "xlsx", "ods", "csv", "numbers"}},
    {"presentation", {"ppt", "pptx", "odp", "key"}},
    {"audio", {"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "aiff"}},
    {"video", {"mp4", "mov", "avi", "mkv", "wmv", "webm", "m4v", "flv"}},
    {"paper", {"paper"}},
};

// A dot at the very start does not begin an extension, so ".profile" has none, while
// "archive.tar.gz" has "gz".
std::string extension_of(const std::string &name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : fold_name(name.substr(dot + 1));
}

std::string category_of(const Node *n) {
    if (n->folder)
        return "folder";
    std::string ext = extension_of(n->name);
    for (const auto &[cat, exts] : kCategories)
        if (std::find(exts.begin(), exts.end(), ext) != exts.end())
            return cat;
    return "others";
}

// A search as an argument or a cursor states it.
struct Search {
    // Kept as the caller sent it; each page splits and folds it again.
    std::string query;
    // Being an id and not a path, it is looked up afresh for each page by answer.
    std::string folder; // id of the scope, "" for the whole account
    uint64_t max_results = 100;
    bool deleted = false, by_time = false, highlight = false;
    std::vector<std::string> extensions, categories;
    // Index of the page's first match in the full sorted list, not a page number.
    uint64_t offset = 0;
};

// The cursor carries the whole search, so nothing is kept in the emulator between pages. The
// one-letter keys must agree with those decode reads.
std::string encode(const Search &s) {
    auto list = [](const std::vector<std::string> &v) {
        std::string o = "[";
        for (size_t i = 0; i < v.size(); ++i)
            o += (i ? ", " : "") + jstr(v[i]);
        return o + "]";
    };
    JObj o;
    o.s("q", s.query).s("f", s.folder).u("m", s.max_results).b("d", s.deleted);
    o.b("t", s.by_time).b("h", s.highlight).raw("x", list(s.extensions));
    o.raw("c", list(s.categories)).u("o", s.offset);
    std::string t = o.str();
    return base64url(reinterpret_cast<const unsigned char *>(t.data()), t.size());
}

// A missing list gives an empty vector, and elements that are not strings are skipped.
std::vector<std::string> string_list(const cJSON *l) {
    std::vector<std::string> v;
    for (const cJSON *e = l ? l->child : nullptr; e; e = e->next)
        if (cJSON_IsString(e))
            v.push_back(e->valuestring);
    return v;
}

// Only a string "q" is required for the cursor to be accepted.
bool decode(const std::string &cursor, Search &s) {
    std::string t = base64url_decode(cursor);
    JsonPtr j(t.empty() ? nullptr : cJSON_Parse(t.c_str()));
    if (!j || !cJSON_IsString(cJSON_GetObjectItem(j.get(), "q")))
        return false;
    const cJSON *o = j.get();
    s.query = jget_str(o, "q");
    s.folder = jget_str(o, "f");
    s.max_results = jget_u64(o, "m", 100);
    s.deleted = jget_bool(o, "d");
    s.by_time = jget_bool(o, "t");
    s.highlight = jget_bool(o, "h");
    s.extensions = string_list(cJSON_GetObjectItem(o, "x"));
    s.categories = string_list(cJSON_GetObjectItem(o, "c"));
    s.offset = jget_u64(o, "o");
    // The lower bound matters for paging: with a page size of 0, answer would hand out cursors
    // whose offset does not advance. The offset needs no check here, as answer limits it to the
    // number of matches.
    return s.max_results >= 1 && s.max_results <= 1000;
}

// The query's words: the query split on spaces, each part split into words as names are.
std::vector<std::string> query_words(const std::string &query) {
    std::vector<std::string> out;
    // Punctuation splits a query just as it splits a name: "report.pdf" becomes "report", which
    // must match a whole word, and "pdf", which may match the start of one.
    for (const Word &w : words_of(query))
        out.push_back(joined(w));
    return out;
}

// One of node and gone is set. Both point into the account's own data, so a Match must not outlive
// a change to the account; answer uses them up within one call.
struct Match {
    const Node *node = nullptr;      // a live item, or
    const Tombstone *gone = nullptr; // a deleted one
    std::vector<std::pair<size_t, size_t>> spans;
    // 0 when the whole name equals the query, otherwise the number of words in the name. For the
    // query "report", the name "report" ranks 0, "report.pdf" 2 and "annual report.pdf" 3.
    int rank = 0; // lower is more relevant
    std::string path_lower;
};

bool filtered_out(const Search &s, const Node *n) {
    // An empty list means no filter, and an item must pass both filters when both are given.
    // Folders fail the extension filter, but can pass the category filter as "folder".
    if (!s.extensions.empty() &&
        (n->folder || std::find(s.extensions.begin(), s.extensions.end(), extension_of(n->name)) ==
                          s.extensions.end()))
        return true;
    return !s.categories.empty() && std::find(s.categories.begin(), s.categories.end(),
                                              category_of(n)) == s.categories.end();
}

std::vector<Match> find_matches(Emulator::Impl &im, const Search &s, const Node *scope) {
    std::vector<std::string> words = query_words(s.query);
    std::vector<Match> out;
    // A query of punctuation alone has no words. Without this return, name_matches would have
    // nothing to fail on and would accept each name.
    if (words.empty())
        return out;
    std::string folded_query = fold_name(s.query);
    auto rank_of = [&](const std::string &name) {
        return fold_name(name) == folded_query ? 0 : static_cast<int>(words_of(name).size());
    };
    if (!s.deleted) {
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const Node *)> walk = [&](const Node *f) {
            for (const auto &[k, child] : f->children) {
                Match m;
                if (!filtered_out(s, child.get()) && name_matches(child->name, words, &m.spans)) {
                    m.node = child.get();
                    m.rank = rank_of(child->name);
                    m.path_lower = im.acct.path_lower(child.get());
                    out.push_back(std::move(m));
                }
                // Goes down whether or not the child matched, so a file is found inside a folder
                // whose own name does not match or is filtered out. The scope itself is not
                // tested, only what lies below it.
                walk(child.get());
            }
        };
        walk(scope);
    } else {
        // The latest trace of each path that holds nothing now.
        std::string base = im.acct.path_lower(scope);
        // Later traces of a path overwrite earlier ones, which relies on the account listing its
        // tombstones oldest first. The slash added to base keeps "/docs2/a" out of a search in
        // "/docs".
        std::map<std::string, const Tombstone *> latest;
        for (const auto &t : im.acct.tombstones())
            if (t.path_lower.compare(0, base.size() + 1, base + "/") == 0)
                latest[t.path_lower] = &t;
        for (const auto &[pl, t] : latest) {
            std::vector<std::string> comps;
            Match m;
            // Something lives at this path again, so it does not count as deleted.
            if (Account::split(t->path_display, comps) && im.acct.find(comps))
                continue;
            if (name_matches(t->name, words, &m.spans)) {
                m.gone = t;
                m.rank = rank_of(t->name);
                m.path_lower = pl;
                out.push_back(std::move(m));
            }
        }
    }
    // By time, the newest files come first; folders and deleted items count as -1 and follow them.
    // Ties fall back to the path, which gives a fixed order, as the offset in a cursor only makes
    // sense if the next call sorts the same way.
    std::stable_sort(out.begin(), out.end(), [&](const Match &a, const Match &b) {
        if (s.by_time) {
            int64_t ta = a.node && !a.node->folder ? a.node->server_modified : -1;
            int64_t tb = b.node && !b.node->folder ? b.node->server_modified : -1;
            if (ta != tb)
                return ta > tb;
        } else if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return a.path_lower < b.path_lower;
    });
    // Cut after sorting, so that what is dropped is the least relevant or the oldest.
    if (out.size() > kMaxMatches)
        out.resize(kMaxMatches);
    return out;
}

// A deleted item has no node to describe, so its metadata is built from what the tombstone kept.
std::string deleted_json(const Tombstone &t) {
    JObj o;
    o.s(".tag", "deleted").s("name", t.name).s("path_lower", t.path_lower);
    o.s("path_display", t.path_display);
    return o.str();
}

// Serves both the first page and the continuations: it runs the whole search again and cuts out
// one page. The search is taken by value because its offset is advanced for the next cursor.
void answer(Emulator::Impl &im, Ctx &c, Search s) {
    const Node *scope = s.folder.empty() ? im.acct.root() : im.acct.find_id(s.folder);
    // The scope can disappear between two pages, and then the continuation reports not_found.
    if (!scope || !scope->folder)
        return lookup_error(im, c, "path", "not_found");
    std::vector<Match> all = find_matches(im, s, scope);
    // With 250 matches and max_results 100, the pages are [0, 100), [100, 200) and [200, 250), the
    // last without a cursor. An offset past the end, as when items were removed meanwhile, gives
    // an empty page with has_more false.
    uint64_t begin = std::min<uint64_t>(s.offset, all.size());
    uint64_t end = std::min<uint64_t>(all.size(), begin + s.max_results);
    std::string body = "{\"matches\": [";
    for (uint64_t i = begin; i < end; ++i) {
        const Match &m = all[i];
        std::string meta = m.node ? im.meta_out(c, m.node, true) : deleted_json(*m.gone);
        body += (i > begin ? ", " : "");
        body += "{\"metadata\": {\".tag\": \"metadata\", \"metadata\": " + meta +
                "}, \"match_type\": {\".tag\": \"filename\"}";
        if (s.highlight)
            body += ", \"highlight_spans\": " +
                    highlights(m.node ? m.node->name : m.gone->name, m.spans);
        body += "}";
    }
    bool more = end < all.size();
    body += std::string("], \"has_more\": ") + (more ? "true" : "false");
    if (more) {
        s.offset = end;
        body += ", \"cursor\": " + jstr(encode(s));
    }
    im.ok_json(c, body + "}");
}

// Reads options of a search_v2 argument; false with the 400 detail.
bool read_options(const cJSON *o, Search &s, std::string *detail) {
    // Without options, the defaults set in Search stand. The path among the options is only
    // checked for its type here; search resolves it.
    if (!o || cJSON_IsNull(o))
        return true;
    if (!check_fields(o,
                      {{"path", FType::str},
                       {"max_results", FType::uint},
                       {"order_by", FType::any},
                       {"file_status", FType::any},
                       {"filename_only", FType::boolean},
                       {"file_extensions", FType::list},
                       {"file_categories", FType::list},
                       {"account_id", FType::str}},
                      "options.", detail))
        return false;
    s.max_results = jget_u64(o, "max_results", 100);
    if (s.max_results < 1 || s.max_results > 1000) {
        *detail = "options.max_results: " + std::to_string(s.max_results) +
                  " is not within range [1, 1000]";
        return false;
    }
    std::string order = "relevance", status = "active";
    if (!union_tag(cJSON_GetObjectItemCaseSensitive(o, "order_by"), "options.order_by",
                   {"relevance", "last_modified_time"}, order, detail) ||
        !union_tag(cJSON_GetObjectItemCaseSensitive(o, "file_status"), "options.file_status",
                   {"active", "deleted"}, status, detail))
        return false;
    s.by_time = order == "last_modified_time";
    s.deleted = status == "deleted";
    // Extensions are given without the dot; one with it is taken as meant.
    for (std::string e : string_list(cJSON_GetObjectItem(o, "file_extensions"))) {
        // With nothing but dots, find_first_not_of returns npos, and min turns that into the whole
        // length. ".pdf" loses one character and "pdf" none.
        e.erase(0, std::min(e.size(), e.find_first_not_of('.')));
        s.extensions.push_back(fold_name(e));
    }
    const cJSON *cats = cJSON_GetObjectItem(o, "file_categories");
    int i = 0;
    // The index is counted only to name the faulty entry in the 400 text. The names accepted are
    // the keys of kCategories plus "folder" and "others", which is what category_of can return.
    for (const cJSON *e = cats ? cats->child : nullptr; e; e = e->next, ++i) {
        std::string cat;
        if (!union_tag(e, "options.file_categories[" + std::to_string(i) + "]",
                       {"image", "document", "pdf", "spreadsheet", "presentation", "audio", "video",
                        "folder", "paper", "others"},
                       cat, detail))
            return false;
        s.categories.push_back(cat);
    }
    return true;
}

// Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx), so "é",
// two bytes long, counts as one.
size_t code_points(const std::string &s) {
    size_t n = 0;
    for (unsigned char ch : s)
        n += (ch & 0xc0) != 0x80;
    return n;
}

} // namespace

void Emulator::Impl::search(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a,
                      {{"query", FType::str, true},
                       {"options", FType::object},
                       {"match_field_options", FType::object},
                       {"include_highlights", FType::boolean}},
                      "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *mfo = cJSON_GetObjectItemCaseSensitive(a, "match_field_options");
    if (mfo &&
        !check_fields(mfo, {{"include_highlights", FType::boolean}}, "match_field_options.", &d))
        return err400(c, c.where + ": " + d);
    Search s;
    s.query = jget_str(a, "query");
    // The limit is in characters and not in bytes, so a query in a non-Latin script is not cut
    // short.
    if (code_points(s.query) > 1000)
        return err400(c, c.where + ": query: '" + s.query +
                             "' must be at most 1000 characters, got " +
                             std::to_string(code_points(s.query)));
    const cJSON *opts = cJSON_GetObjectItemCaseSensitive(a, "options");
    if (!read_options(opts, s, &d))
        return err400(c, c.where + ": " + d);
    // The value in match_field_options wins; the one at the top level is its fallback.
    s.highlight = jget_bool(mfo, "include_highlights", jget_bool(a, "include_highlights"));
    const cJSON *path = opts ? cJSON_GetObjectItemCaseSensitive(opts, "path") : nullptr;
    if (cJSON_IsString(path)) {
        PathArg p;
        Resolve r = resolve(c, path->valuestring, PathKind::list, p, "options.path");
        // The reply has already been written, so nothing more may be sent.
        if (r == Resolve::done)
            return;
        if (r == Resolve::malformed)
            return lookup_error(*this, c, "path", "malformed_path");
        if (r == Resolve::not_found || !p.node)
            return lookup_error(*this, c, "path", "not_found");
        if (!p.node->folder)
            return lookup_error(*this, c, "path", "not_folder");
        // The root is stored as "", which answer reads as the whole account.
        s.folder = p.node == acct.root() ? "" : p.node->id;
    }
    // Comes after the path checks, so a bad path is reported before a blank query. A query of
    // punctuation passes this test and gets an empty list of matches.
    if (s.query.find_first_not_of(" \t\r\n") == std::string::npos)
        return route_error(c, 409, "invalid_argument", jtag("invalid_argument"));
    answer(*this, c, s);
}

void Emulator::Impl::search_continue(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"cursor", FType::str, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    Search s;
    // A cursor that cannot be decoded is a 409 route error, unlike a missing one, which is a 400.
    if (!decode(jget_str(a, "cursor"), s))
        return route_error(c, 409, "invalid_argument", jtag("invalid_argument"));
    answer(*this, c, s);
}

} // namespace wfemu
