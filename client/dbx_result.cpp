// The fixed texts of the result codes. They appear in the retry notice; the
// window side takes its own texts from the string table.
#include "client/dbx.h"

const char *dbx_strerror(int code) {
    switch (code) {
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
        return "ファイルの読み書きに失敗しました（容量不足・権限など）";
    case DBX_ERR_HASH_MISMATCH:
        return "内容の検証に失敗しました（content_hash 不一致）";
    case DBX_ERR_EXISTS:
        return "同じ名前のファイルがあります（上書きしません）";
    case DBX_ERR_TOO_LARGE:
        return "ファイルが大きすぎます（上限は 2 GB）";
    case DBX_ERR_UNCONFIRMED:
        return "送信結果を確認できませんでした。Dropbox上の状態を確認してください";
    case DBX_ERR_INTERNAL:
        return "内部エラー（メモリ不足など）";
    default:
        return "不明なエラー";
    }
}
