// Ranged parts of big downloads: the plan, the block digests and their join,
// and the download of one part into its place of the temporary file.
#include "client/dbx_parts.h"

#include "client/dbx_files_internal.h"
#include "client/dbx_parts_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <openssl/evp.h>

namespace {

constexpr size_t kUrlSize = 512;
constexpr const char *kWrongRange = "サービスがファイルの別の部分を送ってきました";
constexpr const char *kTooLong = "受信したデータが要求した範囲を超えています";
constexpr const char *kTooShort = "受信したデータが要求した範囲に足りません";

// One part's transfer state; the engine's own record sits inside for the
// error bodies and the captured metadata.
struct part_state {
    dbx_xfer xfer;
    int fd;
    double offset;
    double length;
    // Bytes of this part already written and hashed. It places the next pwrite and is the count
    // that part_progress reports.
    double received;
    double file_size;
    const char *rev;
    DbxBlockHasher *hasher;
    dbx_progress_fn progress;
    void *progress_user;
    double range_start; // from Content-Range; -1 until one arrives
    double range_end;
    double range_total;
    int checked;     // the answer's metadata was looked at
    int changed;     // it is for another revision
    int wrong_range; // a 200, or a 206 of another range
    int overflow;    // more than the part
    int write_error; // errno of a failed pwrite
};

// Consumes a run of decimal digits and leaves p on the first other byte; false means there was no
// digit. The end bound is needed because libcurl hands over header lines without a terminating
// NUL.
bool read_number(const char *&p, const char *end, double *out) {
    const char *start = p;
    double v = 0;
    while (p < end && *p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    *out = v;
    return p > start;
}

// "Content-Range: bytes S-E/T" into the state; anything else leaves it -1.
void read_content_range(part_state *p, const char *data, size_t n) {
    static const char kName[] = "Content-Range: bytes ";
    const size_t k = sizeof(kName) - 1;
    if (n <= k || strncasecmp(data, kName, k) != 0)
        return;
    const char *q = data + k, *end = data + n;
    double s, e, t;
    if (read_number(q, end, &s) && q < end && *q++ == '-' && read_number(q, end, &e) && q < end &&
        *q++ == '/' && read_number(q, end, &t)) {
        p->range_start = s;
        p->range_end = e;
        p->range_total = t;
    }
}

size_t part_header_cb(char *data, size_t size, size_t nmemb, void *user) {
    auto *p = static_cast<part_state *>(user);
    read_content_range(p, data, size * nmemb);
    return dbx_header_cb(data, size, nmemb, &p->xfer);
}

// Whether the answer is the part asked for: a 206 of exactly that range of
// a file of the known size, for the known revision.
bool answer_fits(part_state *p, long status) {
    // The metadata is looked at once, with the first piece of the body, and before the range, so
    // that a changed file ends as a conflict and not as a wrong range. Absent or unreadable
    // metadata leaves the decision to the range test.
    if (!p->checked) {
        p->checked = 1;
        dbx_meta m;
        if (p->xfer.api_result && dbx_meta_read(p->xfer.api_result, &m) == DBX_META_OK &&
            m.rev[0] && strcmp(m.rev, p->rev) != 0) {
            p->changed = 1;
            return false;
        }
    }
    // The end in Content-Range is inclusive: offset 0 and length 100 of a 250-byte file must come
    // back as 0-99/250. Without the header the start is still -1, which equals no valid offset.
    if (status != 206 || p->range_start != p->offset || p->range_end != p->offset + p->length - 1 ||
        p->range_total != p->file_size) {
        p->wrong_range = 1;
        return false;
    }
    return true;
}

// libcurl ends the transfer when this returns a count other than n. Each refusal found here sets
// its flag first, since part_outcome cannot tell the cause from the engine's code.
size_t part_write_cb(char *data, size_t size, size_t nmemb, void *user) {
    auto *p = static_cast<part_state *>(user);
    const size_t n = size * nmemb;
    long status = 0;
    curl_easy_getinfo(p->xfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 && status != 206)
        return dbx_write_cb(data, size, nmemb, &p->xfer); // an error body
    if (!answer_fits(p, status))
        return 0;
    // Tested before anything is written, so that surplus bytes never land in the region of the
    // file that belongs to the next part.
    if (p->received + static_cast<double>(n) > p->length) {
        p->overflow = 1;
        return 0;
    }
    for (size_t done = 0; done < n;) {
        // pwrite takes an explicit position and leaves the descriptor's own offset alone, so parts
        // sharing one file do not disturb each other. With 200 bytes received earlier and 50 of
        // this piece done after a short write, the next byte goes to offset + 250.
        const off_t at = static_cast<off_t>(p->offset + p->received) + static_cast<off_t>(done);
        const ssize_t w = pwrite(p->fd, data + done, n - done, at);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it counts as EIO.
        if (w <= 0) {
            p->write_error = w < 0 ? errno : EIO;
            p->xfer.sink_failed = 1;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    // Hashing and counting wait until the whole piece is written; the write positions above rely
    // on received not moving during the loop.
    p->hasher->feed(data, n);
    p->received += static_cast<double>(n);
    if (dbx_rate_take(p->xfer.rate, DBX_RATE_DOWN, n, p->xfer.abort))
        return 0;
    return n;
}

// The engine's two totals are ignored in favour of the part's own count, so error bodies and
// refused bytes never show as progress.
int part_progress(void *user, double, double) {
    auto *p = static_cast<part_state *>(user);
    return p->progress ? p->progress(p->progress_user, p->received, p->length) : 0;
}

bool aligned(double v) {
    return v >= 0 && std::fmod(v, DBX_PART_BLOCK) == 0;
}

// The outcome of a part from its own flags, which say more than the code the
// engine gave for the refused body.
dbx_code part_outcome(const part_state &p, dbx_code rc, dbx_resp *resp) {
    // A cancellation outranks the flags. Next come the refusals of the answer, then the local
    // write error, and last the length, which is judged only if the engine saw success: a
    // connection lost midway keeps its own code.
    if (rc == DBX_ERR_CANCELLED)
        return rc;
    const char *why = p.changed       ? DBX_MSG_CHANGED
                      : p.wrong_range ? kWrongRange
                      : p.overflow    ? kTooLong
                                      : nullptr;
    if (why) {
        dbx_resp_set_message(resp, why, 0);
        return p.changed ? DBX_ERR_CONFLICT : DBX_ERR_BAD_RESPONSE;
    }
    if (p.write_error) {
        dbx_resp_set_message(resp, "一時ファイルに書き込めません", p.write_error);
        return DBX_ERR_FILE_IO;
    }
    if (rc == DBX_OK && p.received != p.length) {
        dbx_resp_set_message(resp, kTooShort, 0);
        return DBX_ERR_BAD_RESPONSE;
    }
    return rc;
}

} // namespace

// The digests go straight into the caller's buffer, which must outlive the hasher; room counts
// digests, not bytes. A failure here or later is remembered in m_failed and comes out in finish.
DbxBlockHasher::DbxBlockHasher(unsigned char *out, size_t room)
    : m_ctx(EVP_MD_CTX_new()), m_out(out), m_room(room) {
    m_failed = !m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1;
}

DbxBlockHasher::~DbxBlockHasher() {
    EVP_MD_CTX_free(m_ctx);
}

void DbxBlockHasher::close_block() {
    unsigned int n = 0;
    // The room is tested first, so a block too many fails without writing past the buffer. The
    // context is started afresh at once for the next block.
    if (m_done >= m_room || EVP_DigestFinal_ex(m_ctx, m_out + m_done * DBX_DIGEST_SIZE, &n) != 1 ||
        n != DBX_DIGEST_SIZE || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1)
        m_failed = true;
    m_done++;
    m_fill = 0;
}

void DbxBlockHasher::feed(const char *data, size_t n) {
    const size_t block = static_cast<size_t>(DBX_PART_BLOCK);
    while (n > 0 && !m_failed) {
        // Pieces arrive in sizes unrelated to blocks, so each is cut at the block border and
        // m_fill carries over between calls. With 10 bytes missing from the block, a piece of 30
        // gives 10 to it, closes it and starts the next with 20.
        const size_t take = std::min(n, block - m_fill);
        if (EVP_DigestUpdate(m_ctx, data, take) != 1)
            m_failed = true;
        m_fill += take;
        data += take;
        n -= take;
        if (m_fill == block)
            close_block();
    }
}

// Closes a last, shorter block. After an exact multiple m_fill is 0, so no digest of an empty
// block is added. Call it once, after the last feed.
bool DbxBlockHasher::finish(size_t expected) {
    if (m_fill > 0 && !m_failed)
        close_block();
    return !m_failed && m_done == expected;
}

// Computes a part's digests from the bytes already in the file. A part of length 0 succeeds
// without a digest buffer.
int dbx_part_digests(int fd, const dbx_part *part, unsigned char *digests, size_t digest_room) {
    if (fd < 0 || !part || part->offset < 0 || part->length < 0 ||
        std::fmod(part->offset, DBX_PART_BLOCK) != 0 ||
        (part->length > 0 && (!digests || digest_room < dbx_part_blocks(part->length))))
        return -1;
    DbxBlockHasher hasher(digests, digest_room);
    // Static storage keeps the 64 KiB off the stack, and one buffer per thread lets several parts
    // be read at the same time.
    static thread_local char buf[1 << 16];
    double at = part->offset;
    const double end = part->offset + part->length;
    while (at < end) {
        const size_t want = static_cast<size_t>(std::min<double>(sizeof buf, end - at));
        const ssize_t n = pread(fd, buf, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before the end of the part is a failure too: the digests would cover fewer
        // bytes than the part has.
        if (n <= 0)
            return -1;
        hasher.feed(buf, static_cast<size_t>(n));
        at += static_cast<double>(n);
    }
    return hasher.finish(dbx_part_blocks(part->length)) ? 0 : -1;
}

// Returns the number of parts, or 0 when the file is not to be split. The out array needs room for
// the smaller of slots and DBX_PARTS_MAX.
int dbx_parts_plan(double size, int slots, dbx_part *out) {
    if (!out || !(size > DBX_PARTS_THRESHOLD) || slots < 2)
        return 0;
    const double blocks = std::ceil(size / DBX_PART_BLOCK);
    const int wanted = std::min(slots, DBX_PARTS_MAX);
    // Rounding up keeps every border on a block and can yield fewer parts than wanted: 9 blocks
    // for 4 slots give 3 per part, hence 3 parts; 10 blocks give 3, 3, 3 and 1.
    const double per = std::ceil(blocks / wanted); // blocks per part
    int n = 0;
    for (double at = 0; at < size && n < DBX_PARTS_MAX; n++) {
        out[n].offset = at;
        out[n].length = std::min(per * DBX_PART_BLOCK, size - at);
        at += out[n].length;
    }
    return n;
}

size_t dbx_part_blocks(double length) {
    return length > 0 ? static_cast<size_t>(std::ceil(length / DBX_PART_BLOCK)) : 0;
}

// Hashes the raw block digests, which must stand in file order, into lowercase hex. The out buffer
// needs 2 * DBX_DIGEST_SIZE + 1 chars and is left empty on failure, which dbx_part_file_place
// refuses as a missing hash.
int dbx_hash_join(const unsigned char *digests, size_t count, char *out) {
    if (!out)
        return -1;
    out[0] = '\0';
    if (!digests && count > 0)
        return -1;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    const bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 &&
                    (count == 0 || EVP_DigestUpdate(md, digests, count * DBX_DIGEST_SIZE) == 1) &&
                    EVP_DigestFinal_ex(md, sum, &n) == 1 && n == DBX_DIGEST_SIZE;
    EVP_MD_CTX_free(md);
    if (!ok)
        return -1;
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < n; i++) {
        out[2 * i] = hex[sum[i] >> 4];
        out[2 * i + 1] = hex[sum[i] & 15];
    }
    out[2 * n] = '\0';
    return 0;
}

dbx_code dbx_download_part(dbx_ctx *ctx, const char *remote_path, const dbx_known_file *known,
                           const dbx_part *part, int fd, unsigned char *digests, size_t digest_room,
                           dbx_progress_fn progress, void *user, dbx_resp *resp) {
    if (!resp)
        return DBX_ERR_INTERNAL;
    memset(resp, 0, sizeof *resp);
    // Only the part that ends the file may have a length that is no multiple of the block;
    // elsewhere its digests would not match the blocks of the whole file.
    if (!ctx || !remote_path || !known || !known->rev || !part || fd < 0 || !digests ||
        !aligned(part->offset) || !(part->length > 0) ||
        part->offset + part->length > known->size ||
        (!aligned(part->length) && part->offset + part->length != known->size) ||
        digest_room < dbx_part_blocks(part->length))
        return DBX_ERR_INTERNAL;
    char url[kUrlSize];
    const dbx_text_ptr plain(dbx_path_arg(remote_path));
    const dbx_text_ptr arg(plain ? dbx_json_ascii(plain.get()) : nullptr);
    if (!arg || dbx_format_url(url, sizeof url, dbx_content_origin(), "/2/files/download") != 0)
        return DBX_ERR_INTERNAL;
    dbx_code rc = dbx_ensure_token(ctx, resp);
    if (rc != DBX_OK)
        return rc;
    dbx_headers_ptr headers(dbx_build_headers(ctx, "Content-Type:", arg.get()));
    char range[80];
    // The range's last byte is inclusive, hence the - 1, and %.0f prints the doubles as plain
    // whole numbers without an exponent.
    snprintf(range, sizeof range, "Range: bytes=%.0f-%.0f", part->offset,
             part->offset + part->length - 1);
    // Appending to a list that is not empty returns the same head, so headers still owns the whole
    // list.
    if (!headers || !curl_slist_append(headers.get(), range))
        return DBX_ERR_INTERNAL;

    DbxBlockHasher hasher(digests, digest_room);
    part_state p;
    memset(&p, 0, sizeof p);
    p.fd = fd;
    p.offset = part->offset;
    p.length = part->length;
    p.file_size = known->size;
    p.rev = known->rev;
    p.hasher = &hasher;
    p.progress = progress;
    p.progress_user = user;
    // Zero would be a valid start for the first part, so the cleared state needs -1 to mean that
    // no range has arrived.
    p.range_start = p.range_end = p.range_total = -1;
    p.xfer.progress = part_progress;
    p.xfer.progress_user = &p;
    dbx_setup_request(ctx, &p.xfer, url, headers.get());
    CURL *h = ctx->handle;
    // Set after dbx_setup_request because libcurl keeps the last value given for an option; both
    // callbacks pass on to the engine's own what it must still see.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, part_write_cb);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &p);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, part_header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &p);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    // p goes in by reference, so part_outcome sees the flags that the callbacks set while
    // dbx_perform ran.
    rc = part_outcome(p, dbx_perform(ctx, &p.xfer, resp), resp);
    if (rc == DBX_OK && !hasher.finish(dbx_part_blocks(part->length))) {
        dbx_resp_set_message(resp, DBX_MSG_NO_HASH, 0);
        return DBX_ERR_HASH_MISMATCH;
    }
    return rc;
}

// Nonzero asks for another try. The caller keeps tries between the calls for one part, since the
// limits depend on its counts.
int dbx_part_again(dbx_ctx *ctx, dbx_code code, dbx_resp *resp, int moved, dbx_part_tries *tries) {
    if (!tries || code == DBX_OK || code == DBX_ERR_CANCELLED)
        return 0;
    // Bytes gained since the last try clear the counts, so only failures in a row without progress
    // add up.
    if (moved) {
        tries->counter = 0;
        tries->refreshed = 0;
        tries->attempt = 0;
    }
    // A 429 answers before a byte of the part moved: it keeps the wait the
    // service asks for, as a whole file's request does before its first byte.
    if (dbx_code_transient(code) && code != DBX_ERR_RATE_LIMIT)
        return dbx_transfer_backoff(ctx, code, resp, &tries->counter, 0, nullptr, nullptr);
    return dbx_transfer_retry(ctx, code, resp, tries->attempt++, &tries->refreshed, nullptr,
                              nullptr);
}
