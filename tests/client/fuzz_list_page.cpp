// Fuzz target for the reader of listing pages (service answers of
// list_folder and list_folder/continue): any bytes as a page. Every item
// handed on is sound, the outcome agrees with what was delivered (nothing of
// a page with an escaped U+0000), and a callback that stops at the k-th item
// stops the reading exactly there. The change feed's rules (removed items
// tagged, the last page's cursor kept) read the same page the same way but
// for those two.
// Built with libFuzzer by scripts/fuzz-client and, with the normal compiler,
// into the replay driver that CTest runs over the corpus.
#include "client/dbx_files_internal.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_list_page: %s\n", what);
    abort();
}

struct Seen {
    int rules = 0;
    int delivered = 0;
    int deleted = 0; // items tagged DBX_TAG_DELETED
    int stop_at = 0; // 0: never stop
};

int on_item(const dbx_entry *e, void *user) {
    auto *seen = static_cast<Seen *>(user);
    if (!e->name)
        fail("an item without a name was handed on");
    const bool deleted = e->tag == DBX_TAG_DELETED;
    if (deleted && !(seen->rules & DBX_PAGE_DELETED))
        fail("a removed item tagged as such by the folder listing");
    if (e->tag != DBX_TAG_FILE && e->tag != DBX_TAG_FOLDER && e->tag != DBX_TAG_OTHER && !deleted)
        fail("tag out of range");
    if (!(e->size >= 0) || e->size >= 9223372036854775808.0 ||
        e->size != static_cast<double>(static_cast<int64_t>(e->size)))
        fail("size is not a whole number of bytes below 2^63");
    // Every text is a terminated string (the sanitizer checks the reads).
    for (const char *t : {e->name, e->path_display, e->server_modified, e->content_hash, e->rev})
        if (t)
            (void)strlen(t);
    seen->delivered++;
    seen->deleted += deleted ? 1 : 0;
    return seen->stop_at > 0 && seen->delivered == seen->stop_at ? 1 : 0;
}

// Reads the page by rules with the checks that hold for every reading;
// returns the outcome, with the items seen in *all.
int read_checked(const std::string &text, int rules, const uint8_t *data, size_t size, Seen *all) {
    all->rules = rules;
    dbx_list_page page;
    const int why = dbx_list_page_read(text.c_str(), rules, on_item, all, &page);
    if (why < DBX_PAGE_OK || why > DBX_PAGE_BAD_NAME || why == DBX_PAGE_STOPPED)
        fail("unexpected outcome without a stopping callback");
    if (why == DBX_PAGE_BAD_NAME && all->delivered != 0)
        fail("items handed on from a page with a name cut short");
    if (why == DBX_PAGE_OK) {
        if (!(rules & DBX_PAGE_LAST_CURSOR) && page.has_more != (page.cursor != nullptr))
            fail("a cursor exactly when more follows");
        if (page.has_more && !page.cursor)
            fail("more follows without a cursor");
        if (page.entries < all->delivered)
            fail("more items delivered than the page holds");
    } else if (page.cursor) {
        fail("a cursor from a page that was not read");
    }
    free(page.cursor);

    // The same page with a callback that stops at the k-th item.
    Seen stopping;
    stopping.rules = rules;
    stopping.stop_at = 1 + (size > 0 ? data[0] % 4 : 0);
    dbx_list_page again;
    const int why2 = dbx_list_page_read(text.c_str(), rules, on_item, &stopping, &again);
    free(again.cursor);
    if (all->delivered >= stopping.stop_at) {
        if (why2 != DBX_PAGE_STOPPED || stopping.delivered != stopping.stop_at)
            fail("a stop was not where the callback asked for it");
    } else if (why2 != why || stopping.delivered != all->delivered) {
        fail("the same page read differently");
    }

    // No callback at all: the same outcome, nothing touched.
    dbx_list_page quiet;
    if (dbx_list_page_read(text.c_str(), rules, nullptr, nullptr, &quiet) != why)
        fail("the outcome depends on the callback");
    free(quiet.cursor);
    return why;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    Seen listing, feed;
    const int why = read_checked(text, 0, data, size, &listing);
    const int why_feed =
        read_checked(text, DBX_PAGE_DELETED | DBX_PAGE_LAST_CURSOR, data, size, &feed);
    if (why_feed != why && why_feed != DBX_PAGE_NO_MEMORY)
        fail("the rules changed the outcome");
    if (feed.delivered != listing.delivered)
        fail("the rules changed the items handed on");
    return 0;
}
