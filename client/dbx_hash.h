// Incremental content hash of the service: the stream is cut into blocks of
// 4 MiB at fixed offsets, each block is hashed with SHA-256, and the block
// digests, in stream order, are hashed once more with SHA-256. The result is
// written as 64 lowercase hexadecimal digits.
//
// The hasher knows nothing of files or the network; downloads feed it from
// their body sink and uploads from their body source, so no file is ever read
// twice to hash it. One hasher belongs to one transfer and one thread.
#pragma once

#include <stdint.h>

#include <openssl/types.h>

#define DBX_HASH_BLOCK_SIZE 4194304u // 4 MiB; fixed by the service
#define DBX_HASH_HEX_SIZE 65         // 64 hex digits and a NUL

typedef struct dbx_hasher {
    EVP_MD_CTX *block_ctx; // digest of the current block
    EVP_MD_CTX *sum_ctx;   // digest over the 32-byte digests of all closed blocks
    uint32_t block_fill;   // bytes in the current block, always below the block size between calls
    int failed;            // a digest call failed: there is no hash to give
} dbx_hasher;

// Makes a new hasher with both digest states ready for SHA-256.
// Returns NULL when the record or a digest state cannot be made or
// initialised (whatever was made is released first). The caller owns the
// hasher and releases it with dbx_hasher_free.
dbx_hasher *dbx_hasher_new(void);

// Feeds len bytes (0 allowed, which changes nothing) to the hash. The stream
// may be cut at any points: blocks always lie at offsets 0, 4 MiB, 8 MiB...
// Never allocates. A failing digest call is remembered and reported by
// dbx_hasher_final.
void dbx_hasher_update(dbx_hasher *h, const void *data, uint32_t len);

// Finishes the hash and writes 64 lowercase hex digits and a NUL into out
// (at least DBX_HASH_HEX_SIZE bytes); returns 0. An empty stream gives the
// SHA-256 of empty input. When any digest call failed, returns -1 and leaves
// out empty: the stream has no known hash, and the caller must count it as
// not verified rather than compare it. After this the hasher may only be
// freed.
[[nodiscard]] int dbx_hasher_final(dbx_hasher *h, char *out);

// Releases the hasher and its digest states; NULL is ignored.
void dbx_hasher_free(dbx_hasher *h);
