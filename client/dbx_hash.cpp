// The content hasher: SHA-256 of each 4 MiB block, then of the block digests.
#include "client/dbx_hash.h"

#include <stdlib.h>

#include <openssl/evp.h>

// Input passes through two digest contexts: dbx_hasher_update fills block_ctx, and this step feeds
// the raw digest of each finished block to sum_ctx, then restarts block_ctx. Failures only set the
// sticky failed flag, which dbx_hasher_final reports. A hasher serves one stream, since nothing
// restarts sum_ctx after the final call.
static void close_block(dbx_hasher *h) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(h->block_ctx, digest, &n) != 1 ||
        EVP_DigestUpdate(h->sum_ctx, digest, n) != 1 ||
        EVP_DigestInit_ex(h->block_ctx, EVP_sha256(), nullptr) != 1)
        h->failed = 1;
    h->block_fill = 0;
}

dbx_hasher *dbx_hasher_new(void) {
    // Zeroed memory leaves both context pointers null, so dbx_hasher_free can release a half-built
    // hasher.
    dbx_hasher *h = static_cast<dbx_hasher *>(calloc(1, sizeof(dbx_hasher)));
    if (!h)
        return nullptr;
    h->block_ctx = EVP_MD_CTX_new();
    h->sum_ctx = EVP_MD_CTX_new();
    if (!h->block_ctx || !h->sum_ctx ||
        EVP_DigestInit_ex(h->block_ctx, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestInit_ex(h->sum_ctx, EVP_sha256(), nullptr) != 1) {
        dbx_hasher_free(h);
        return nullptr;
    }
    return h;
}

void dbx_hasher_update(dbx_hasher *h, const void *data, uint32_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (len > 0) {
        // block_fill is below the block size here, so room is never 0 and the loop advances. With
        // 1 MiB of room and 6 MiB given, the rounds take 1, 4 and 1 MiB.
        uint32_t room = DBX_HASH_BLOCK_SIZE - h->block_fill;
        uint32_t take = len < room ? len : room;
        if (EVP_DigestUpdate(h->block_ctx, p, take) != 1)
            h->failed = 1;
        h->block_fill += take;
        p += take;
        len -= take;
        if (h->block_fill == DBX_HASH_BLOCK_SIZE)
            close_block(h);
    }
}

// out needs 65 bytes; on -1 it holds an empty string.
int dbx_hasher_final(dbx_hasher *h, char *out) {
    // A partial last block counts; an empty one is never closed, so a stream
    // of an exact multiple of 4 MiB has no trailing empty-block digest.
    if (h->block_fill > 0)
        close_block(h);
    unsigned char digest[EVP_MAX_MD_SIZE] = {0};
    unsigned int n = 0;
    out[0] = '\0';
    if (EVP_DigestFinal_ex(h->sum_ctx, digest, &n) != 1 || n != 32 || h->failed)
        return -1;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[64] = '\0';
    return 0;
}

void dbx_hasher_free(dbx_hasher *h) {
    if (!h)
        return;
    EVP_MD_CTX_free(h->block_ctx);
    EVP_MD_CTX_free(h->sum_ctx);
    free(h);
}
