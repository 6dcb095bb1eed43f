// Whether two item records hold the same bytes in every buffer and the same
// tag and size. A memcmp of the whole record would also compare the padding
// before `size`, which a copy or a parse need not carry over.
#pragma once

#include "client/dbx_list.h"

#include <string.h>

namespace wftest {

inline bool same_meta_bytes(const dbx_meta &a, const dbx_meta &b) {
    return a.tag == b.tag && a.size == b.size && memcmp(a.name, b.name, sizeof(a.name)) == 0 &&
           memcmp(a.path_display, b.path_display, sizeof(a.path_display)) == 0 &&
           memcmp(a.content_hash, b.content_hash, sizeof(a.content_hash)) == 0 &&
           memcmp(a.rev, b.rev, sizeof(a.rev)) == 0 &&
           memcmp(a.server_modified, b.server_modified, sizeof(a.server_modified)) == 0 &&
           memcmp(a.path_lower, b.path_lower, sizeof(a.path_lower)) == 0 &&
           memcmp(a.id, b.id, sizeof(a.id)) == 0 &&
           memcmp(a.client_modified, b.client_modified, sizeof(a.client_modified)) == 0;
}

} // namespace wftest
