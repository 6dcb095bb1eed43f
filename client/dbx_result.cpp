// The fixed texts of the result codes and the result policy. The texts appear
// in the retry notice; the window side takes its own texts from the string
// table. Every switch here lists every code and has no default, so that a
// code added later cannot slip through any of them unnoticed (-Wswitch).
#include "client/dbx.h"

#include <errno.h>
#include <string.h>

const char *dbx_strerror(int code) {
    // The enum has int as its type, so every int is one of its values.
    switch (static_cast<dbx_code>(code)) {
    case DBX_OK:
        return "成功";
    case DBX_ERR_NETWORK:
        return "ネットワークに接続できません（または通信が途中で切れました）";
    case DBX_ERR_TIMEOUT:
        return "通信がタイムアウトしました";
    case DBX_ERR_TLS:
        return "安全な接続を確立できません（証明書またはTLSのエラー）";
    case DBX_ERR_BAD_REQUEST:
        return "要求が不正です（アプリの不具合の可能性）";
    case DBX_ERR_AUTH:
        return "認証が無効または期限切れです。再接続が必要です";
    case DBX_ERR_FORBIDDEN:
        return "この操作の権限がありません";
    case DBX_ERR_CONFLICT:
        return "Dropbox側で操作を完了できませんでした";
    case DBX_ERR_RATE_LIMIT:
        return "要求が多すぎます。しばらく待ってから再試行してください";
    case DBX_ERR_SERVER:
        return "Dropboxのサーバでエラーが発生しました";
    case DBX_ERR_BAD_RESPONSE:
        return "サーバの応答が不正です";
    case DBX_ERR_CANCELLED:
        return "中止しました";
    case DBX_ERR_FILE_IO:
        // No guessed cause: the message that comes with it names the system's.
        return "ファイルの読み書きに失敗しました";
    case DBX_ERR_HASH_MISMATCH:
        return "内容の検証に失敗しました（content_hash 不一致）";
    case DBX_ERR_EXISTS:
        return "同じ名前のファイルがあります（上書きしません）";
    case DBX_ERR_TOO_LARGE:
        return "ファイルが大きすぎます（上限は約 2 TiB）";
    case DBX_ERR_UNCONFIRMED:
        return "送信結果を確認できませんでした。Dropbox上の状態を確認してください";
    case DBX_ERR_INTERNAL:
        return "内部エラー（メモリ不足など）";
    case DBX_ERR_MISSING_SCOPE:
        return "この操作の権限がまだありません。再接続すると新しい権限が付与されます";
    }
    return "不明なエラー";
}

const char *dbx_errno_text(int err) {
    // A name over the file system's limit: not a full disk, not a permission,
    // and the system's "File name too long" would come in its own language.
    if (err == ENAMETOOLONG)
        return "ファイル名がこのコンピュータのファイルシステムには長すぎます";
    return nullptr;
}

namespace {

// What the policy makes of each code, as bits, so that each code is decided
// in one place.
constexpr unsigned kTransient = 1u << 0;      // worth sending again after a wait
constexpr unsigned kOutcomeUnknown = 1u << 1; // the request may have been carried out
constexpr unsigned kEndsBatch = 1u << 2;      // the next file would fail the same way
constexpr unsigned kEndsWatch = 1u << 3;      // watching for changes cannot go on

unsigned dbx_code_rules(dbx_code code) {
    switch (code) {
    case DBX_ERR_NETWORK:
    case DBX_ERR_TIMEOUT:
        return kTransient | kOutcomeUnknown | kEndsBatch;
    case DBX_ERR_SERVER:
        return kTransient | kOutcomeUnknown;
    case DBX_ERR_RATE_LIMIT:
        return kTransient;
    case DBX_ERR_TLS:
        return kEndsBatch;
    case DBX_ERR_AUTH:
    case DBX_ERR_MISSING_SCOPE: // every later request of the route lacks it too
        return kEndsBatch | kEndsWatch;
    case DBX_ERR_BAD_REQUEST:
    case DBX_ERR_FORBIDDEN:
    case DBX_ERR_INTERNAL:
        return kEndsWatch;
    case DBX_OK:
    case DBX_ERR_CONFLICT:
    case DBX_ERR_BAD_RESPONSE:
    case DBX_ERR_CANCELLED:
    case DBX_ERR_FILE_IO:
    case DBX_ERR_HASH_MISMATCH:
    case DBX_ERR_EXISTS:
    case DBX_ERR_TOO_LARGE:
    case DBX_ERR_UNCONFIRMED:
        return 0;
    }
    return 0;
}

int dbx_code_has(dbx_code code, unsigned rule) {
    return (dbx_code_rules(code) & rule) != 0 ? 1 : 0;
}

} // namespace

int dbx_code_transient(dbx_code code) {
    return dbx_code_has(code, kTransient);
}

int dbx_code_outcome_unknown(dbx_code code) {
    return dbx_code_has(code, kOutcomeUnknown);
}

int dbx_code_ends_batch(dbx_code code) {
    return dbx_code_has(code, kEndsBatch);
}

int dbx_code_ends_watch(dbx_code code) {
    return dbx_code_has(code, kEndsWatch);
}

int dbx_code_ends_delete_batch(dbx_code code) {
    return code == DBX_ERR_UNCONFIRMED || dbx_code_ends_batch(code);
}

int dbx_resp_error_is(const dbx_resp *resp, const char *chain) {
    if (!resp || !chain || !*chain || resp->status != 409)
        return 0;
    const size_t n = strnlen(chain, sizeof resp->error_tags);
    if (strncmp(resp->error_tags, chain, n) != 0)
        return 0;
    // Whole tags only: the next character ends the chain or starts a tag.
    const char next = n < sizeof resp->error_tags ? resp->error_tags[n] : '\0';
    return next == '\0' || next == '/' ? 1 : 0;
}
