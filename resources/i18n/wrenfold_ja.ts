<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name></name>
    <message id="Wrenfold">
        <source>Wrenfold</source>
        <translation>Wrenfold</translation>
    </message>
    <message id="menu.file">
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message id="menu.edit">
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message id="menu.go">
        <source>&amp;Go</source>
        <translation>移動(&amp;G)</translation>
    </message>
    <message id="menu.window">
        <source>&amp;Window</source>
        <translation>ウインドウ(&amp;W)</translation>
    </message>
    <message id="menu.help">
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message id="menu.about">
        <source>&amp;About Wrenfold</source>
        <translation>Wrenfold について(&amp;A)</translation>
    </message>
    <message id="menu.hide">
        <source>Hide Wrenfold</source>
        <translation>Wrenfold を隠す</translation>
    </message>
    <message id="menu.hideothers">
        <source>Hide Others</source>
        <translation>ほかを隠す</translation>
    </message>
    <message id="menu.showall">
        <source>Show All</source>
        <translation>すべてを表示</translation>
    </message>
    <message id="menu.quit">
        <source>&amp;Quit Wrenfold</source>
        <translation>Wrenfold を終了(&amp;Q)</translation>
    </message>
    <message id="menu.connect">
        <source>&amp;Connect…</source>
        <translation>接続(&amp;C)…</translation>
    </message>
    <message id="menu.disconnect">
        <source>Dis&amp;connect…</source>
        <translation>接続を解除(&amp;C)…</translation>
    </message>
    <message id="menu.newfolder">
        <source>&amp;New Folder…</source>
        <translation>新規フォルダ(&amp;N)…</translation>
    </message>
    <message id="menu.upload">
        <source>&amp;Upload…</source>
        <translation>アップロード(&amp;U)…</translation>
    </message>
    <message id="menu.download">
        <source>Do&amp;wnload</source>
        <translation>ダウンロード(&amp;W)</translation>
    </message>
    <message id="menu.delete">
        <source>&amp;Delete…</source>
        <translation>削除(&amp;D)…</translation>
    </message>
    <message id="menu.stop">
        <source>St&amp;op</source>
        <translation>中止(&amp;O)</translation>
    </message>
    <message id="menu.close">
        <source>C&amp;lose Window</source>
        <translation>ウインドウを閉じる(&amp;L)</translation>
    </message>
    <message id="menu.cut">
        <source>Cu&amp;t</source>
        <translation>カット(&amp;T)</translation>
    </message>
    <message id="menu.copy">
        <source>&amp;Copy</source>
        <translation>コピー(&amp;C)</translation>
    </message>
    <message id="menu.paste">
        <source>&amp;Paste</source>
        <translation>ペースト(&amp;P)</translation>
    </message>
    <message id="menu.selectall">
        <source>Select &amp;All</source>
        <translation>すべてを選択(&amp;A)</translation>
    </message>
    <message id="menu.refresh">
        <source>&amp;Refresh</source>
        <translation>再読み込み(&amp;R)</translation>
    </message>
    <message id="menu.up">
        <source>&amp;Enclosing Folder</source>
        <translation>上のフォルダ(&amp;E)</translation>
    </message>
    <message id="menu.open">
        <source>&amp;Open</source>
        <translation>開く(&amp;O)</translation>
    </message>
    <message id="menu.minimize">
        <source>&amp;Minimize</source>
        <translation>しまう(&amp;M)</translation>
    </message>
    <message id="menu.privacy">
        <source>&amp;Privacy</source>
        <translation>プライバシー(&amp;P)</translation>
    </message>
    <message id="menu.licenses">
        <source>&amp;Licenses</source>
        <translation>ライセンス(&amp;L)</translation>
    </message>
    <message id="tool.connect">
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message id="tool.disconnect">
        <source>Disconnect</source>
        <translation>接続解除</translation>
    </message>
    <message id="tool.newfolder">
        <source>New Folder</source>
        <translation>新規フォルダ</translation>
    </message>
    <message id="tool.download">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="tool.upload">
        <source>Upload</source>
        <translation>アップロード</translation>
    </message>
    <message id="tool.refresh">
        <source>Refresh</source>
        <translation>再読み込み</translation>
    </message>
    <message id="tool.up">
        <source>Up</source>
        <translation>上へ</translation>
    </message>
    <message id="col.name">
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message id="col.size">
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
    <message id="col.kind">
        <source>Kind</source>
        <translation>種類</translation>
    </message>
    <message id="col.modified">
        <source>Date Modified</source>
        <translation>変更日</translation>
    </message>
    <message id="button.stop">
        <source>&amp;Stop</source>
        <translation>中止(&amp;S)</translation>
    </message>
    <message id="status.connecting">
        <source>Connecting…</source>
        <translation>接続しています…</translation>
    </message>
    <message id="status.loading">
        <source>Loading…</source>
        <translation>読み込んでいます…</translation>
    </message>
    <message id="status.loadingcount">
        <source>Loading… (%1 items so far)</source>
        <translation>読み込んでいます…（%1 項目）</translation>
    </message>
    <message id="status.count">
        <source>%1 items</source>
        <translation>%1 項目</translation>
    </message>
    <message id="status.count.one">
        <source>1 item</source>
        <translation>1 項目</translation>
    </message>
    <message id="status.disconnecting">
        <source>Disconnecting…</source>
        <translation>接続を解除しています…</translation>
    </message>
    <message id="status.disconnected">
        <source>Not connected</source>
        <translation>接続していません</translation>
    </message>
    <message id="status.stopped">
        <source>Listing stopped</source>
        <translation>フォルダの読み込みを中止しました</translation>
    </message>
    <message id="kind.folder">
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
    <message id="kind.file">
        <source>Document</source>
        <translation>書類</translation>
    </message>
    <message id="size.bytes">
        <source>%1 bytes</source>
        <translation>%1 バイト</translation>
    </message>
    <message id="logout.title">
        <source>Disconnect from Dropbox?</source>
        <translation>Dropbox との接続を解除しますか？</translation>
    </message>
    <message id="logout.info">
        <source>Wrenfold will sign out and forget the saved login. You can connect again at any time.</source>
        <translation>Wrenfold はサインアウトし、保存されたログイン情報を削除します。いつでも再接続できます。</translation>
    </message>
    <message id="button.disconnect">
        <source>&amp;Disconnect</source>
        <translation>接続解除(&amp;D)</translation>
    </message>
    <message id="quit.title">
        <source>A transfer is in progress. Quit anyway?</source>
        <translation>転送中です。終了しますか？</translation>
    </message>
    <message id="quit.info">
        <source>Pause and Quit goes on with the transfers the next time Wrenfold starts; Stop and Quit ends them.</source>
        <translation>「一時停止して終了」を選ぶと、次に Wrenfold を起動したときに転送を続けます。「中止して終了」を選ぶと転送は終わります。</translation>
    </message>
    <message id="quit.stop">
        <source>&amp;Stop and Quit</source>
        <translation>中止して終了(&amp;S)</translation>
    </message>
    <message id="button.cancel">
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message id="login.notsaved">
        <source>The login could not be saved</source>
        <translation>ログイン情報を保存できませんでした</translation>
    </message>
    <message id="download.where">
        <source>Choose the folder to download into</source>
        <translation>ダウンロード先のフォルダを選択してください</translation>
    </message>
    <message id="download.save">
        <source>&amp;Download Here</source>
        <translation>ここにダウンロード(&amp;D)</translation>
    </message>
    <message id="transfer.upresult">
        <source>%1 files uploaded.</source>
        <translation>%1 個のファイルをアップロードしました。</translation>
    </message>
    <message id="transfer.upresult.one">
        <source>1 file uploaded.</source>
        <translation>1 個のファイルをアップロードしました。</translation>
    </message>
    <message id="transfer.downresult">
        <source>%1 files downloaded.</source>
        <translation>%1 個のファイルをダウンロードしました。</translation>
    </message>
    <message id="transfer.downresult.one">
        <source>1 file downloaded.</source>
        <translation>1 個のファイルをダウンロードしました。</translation>
    </message>
    <message id="transfer.cancelled">
        <source>Stopped.</source>
        <translation>中止しました。</translation>
    </message>
    <message id="transfer.failed">
        <source>Some files could not be transferred</source>
        <translation>転送できなかったファイルがあります</translation>
    </message>
    <message id="transfer.more">
        <source>…and %1 more</source>
        <translation>ほか %1 件</translation>
    </message>
    <message id="delete.title.one">
        <source>Delete “%1”?</source>
        <translation>“%1”を削除しますか？</translation>
    </message>
    <message id="delete.info">
        <source>The files are removed from your Dropbox. While the service keeps them, View &gt; Show Deleted Files brings them back.</source>
        <translation>ファイルは Dropbox から削除されます。サービスに残っている間は、表示 &gt; 削除済みファイルを表示 から復元できます。</translation>
    </message>
    <message id="button.delete">
        <source>&amp;Delete</source>
        <translation>削除(&amp;D)</translation>
    </message>
    <message id="delete.progress">
        <source>Deleting %1 of %2…</source>
        <translation>削除しています（%1/%2）…</translation>
    </message>
    <message id="delete.progress.one">
        <source>Deleting…</source>
        <translation>削除しています…</translation>
    </message>
    <message id="delete.failed">
        <source>Some items could not be deleted</source>
        <translation>削除できなかった項目があります</translation>
    </message>
    <message id="folder.prompt">
        <source>&amp;Name of the new folder:</source>
        <translation>新しいフォルダの名前(&amp;N):</translation>
    </message>
    <message id="folder.default">
        <source>untitled folder</source>
        <translation>名称未設定フォルダ</translation>
    </message>
    <message id="button.create">
        <source>C&amp;reate</source>
        <translation>作成(&amp;R)</translation>
    </message>
    <message id="folder.creating">
        <source>Creating folder…</source>
        <translation>フォルダを作成しています…</translation>
    </message>
    <message id="transfer.cancelling">
        <source>Stopping…</source>
        <translation>中止しています…</translation>
    </message>
    <message id="transfer.waiting">
        <source>Waiting to try again…</source>
        <translation>再試行を待っています…</translation>
    </message>
    <message id="transfer.up">
        <source>Uploading “%1”</source>
        <translation>“%1”をアップロードしています</translation>
    </message>
    <message id="transfer.down">
        <source>Downloading “%1”</source>
        <translation>“%1”をダウンロードしています</translation>
    </message>
    <message id="transfer.nth">
        <source> (%1 of %2)</source>
        <translation>（%1/%2）</translation>
    </message>
    <message id="transfer.remaining">
        <source>%1 more files were not transferred.</source>
        <translation>残りの %1 個のファイルは転送されていません。</translation>
    </message>
    <message id="transfer.remaining.one">
        <source>1 more file was not transferred.</source>
        <translation>残りの 1 個のファイルは転送されていません。</translation>
    </message>
    <message id="exists.title">
        <source>An item named “%1” already exists.</source>
        <translation>“%1”という名前の項目がすでにあります。</translation>
    </message>
    <message id="exists.info.up">
        <source>Keep both, skip this file, or replace the item in your Dropbox?</source>
        <translation>両方を残すか、このファイルをスキップするか、Dropbox の項目を置き換えるかを選んでください。</translation>
    </message>
    <message id="exists.info.down">
        <source>Keep both, skip this file, or replace the file in the download folder?</source>
        <translation>両方を残すか、このファイルをスキップするか、ダウンロード先のファイルを置き換えるかを選んでください。</translation>
    </message>
    <message id="exists.keepboth">
        <source>&amp;Keep Both</source>
        <translation>両方を残す(&amp;K)</translation>
    </message>
    <message id="exists.skip">
        <source>&amp;Skip</source>
        <translation>スキップ(&amp;S)</translation>
    </message>
    <message id="exists.replace">
        <source>&amp;Replace</source>
        <translation>置き換える(&amp;R)</translation>
    </message>
    <message id="exists.stop">
        <source>St&amp;op</source>
        <translation>中止(&amp;O)</translation>
    </message>
    <message id="err.1">
        <source>The network is unavailable, or the connection was interrupted.</source>
        <translation>ネットワークに接続できません（または通信が途中で切れました）</translation>
    </message>
    <message id="err.2">
        <source>The connection timed out.</source>
        <translation>通信がタイムアウトしました</translation>
    </message>
    <message id="err.3">
        <source>A secure connection could not be established (certificate or TLS error).</source>
        <translation>安全な接続を確立できません（証明書またはTLSのエラー）</translation>
    </message>
    <message id="err.4">
        <source>The request was refused as invalid.</source>
        <translation>要求が不正です（アプリの不具合の可能性）</translation>
    </message>
    <message id="err.5">
        <source>The login is invalid or has expired. Please connect again.</source>
        <translation>認証が無効または期限切れです。再接続が必要です</translation>
    </message>
    <message id="err.6">
        <source>You do not have permission for this operation.</source>
        <translation>この操作の権限がありません</translation>
    </message>
    <message id="err.7">
        <source>Dropbox could not complete the operation.</source>
        <translation>Dropbox側で操作を完了できませんでした</translation>
    </message>
    <message id="err.8">
        <source>Too many requests. Please wait a moment and try again.</source>
        <translation>要求が多すぎます。しばらく待ってから再試行してください</translation>
    </message>
    <message id="err.9">
        <source>An error occurred on the Dropbox server.</source>
        <translation>Dropboxのサーバでエラーが発生しました</translation>
    </message>
    <message id="err.10">
        <source>The server sent an unexpected response.</source>
        <translation>サーバの応答が不正です</translation>
    </message>
    <message id="err.11">
        <source>Stopped.</source>
        <translation>中止しました</translation>
    </message>
    <message id="err.12">
        <source>A file on this computer could not be read or written.</source>
        <translation>このコンピュータのファイルを読み書きできませんでした。</translation>
    </message>
    <message id="err.13">
        <source>The file failed verification (content hash mismatch).</source>
        <translation>内容の検証に失敗しました（content_hash 不一致）</translation>
    </message>
    <message id="err.14">
        <source>An item with the same name already exists (it was not overwritten).</source>
        <translation>同じ名前のファイルがあります（上書きしません）</translation>
    </message>
    <message id="err.15">
        <source>The file is too large (the limit is about 2 TiB).</source>
        <translation>ファイルが大きすぎます（上限は約 2 TiB）</translation>
    </message>
    <message id="err.16">
        <source>The outcome could not be confirmed. Please check the item in your Dropbox.</source>
        <translation>送信結果を確認できませんでした。Dropbox上の状態を確認してください</translation>
    </message>
    <message id="err.17">
        <source>Internal error (out of memory?).</source>
        <translation>内部エラー（メモリ不足など）</translation>
    </message>
    <message id="err.18">
        <source>This needs a permission your login does not have yet. Connecting again grants it.</source>
        <translation>この操作の権限がまだありません。再接続すると新しい権限が付与されます</translation>
    </message>
    <message id="kind.deleted">
        <source>Deleted</source>
        <translation>削除済み</translation>
    </message>
    <message id="menu.view">
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message id="menu.copylink">
        <source>Copy Lin&amp;k</source>
        <translation>リンクをコピー(&amp;K)</translation>
    </message>
    <message id="menu.copydownloadlink">
        <source>Cop&amp;y Download Link</source>
        <translation>ダウンロード用リンクをコピー(&amp;Y)</translation>
    </message>
    <message id="menu.restore">
        <source>Re&amp;store</source>
        <translation>復元(&amp;S)</translation>
    </message>
    <message id="menu.versions">
        <source>&amp;Versions…</source>
        <translation>バージョン(&amp;V)…</translation>
    </message>
    <message id="menu.properties">
        <source>Propert&amp;ies</source>
        <translation>プロパティ(&amp;I)</translation>
    </message>
    <message id="menu.showdeleted">
        <source>Show &amp;Deleted Files</source>
        <translation>削除済みファイルを表示(&amp;D)</translation>
    </message>
    <message id="empty.deletedfolder">
        <source>No deleted file of this folder is kept.</source>
        <translation>このフォルダの削除済みファイルは残っていません。</translation>
    </message>
    <message id="links.notauthorized">
        <source>This account cannot give links an expiry.</source>
        <translation>このアカウントではリンクに有効期限を設定できません。</translation>
    </message>
    <message id="restore.noversion">
        <source>no version of it is kept</source>
        <translation>残っているバージョンがありません</translation>
    </message>
    <message id="restore.remaining">
        <source>%1 more files were not restored.</source>
        <translation>残りの %1 個のファイルは復元されていません。</translation>
    </message>
    <message id="restore.remaining.one">
        <source>1 more file was not restored.</source>
        <translation>残りの 1 個のファイルは復元されていません。</translation>
    </message>
    <message id="link.progress">
        <source>Getting the link to “%1”…</source>
        <translation>「%1」のリンクを取得しています…</translation>
    </message>
    <message id="link.missingscope">
        <source>Links need a permission that this sign-in does not have yet. Disconnect and connect again to grant it.</source>
        <translation>リンクには、現在のサインインにはまだない権限が必要です。切断してから再接続すると権限が付与されます。</translation>
    </message>
    <message id="link.copied">
        <source>Copied the link to “%1”.</source>
        <translation>「%1」のリンクをコピーしました。</translation>
    </message>
    <message id="link.copied.download">
        <source>Copied the download link to “%1”.</source>
        <translation>「%1」のダウンロード用リンクをコピーしました。</translation>
    </message>
    <message id="restore.title.one">
        <source>Restore “%1”?</source>
        <translation>「%1」を復元しますか？</translation>
    </message>
    <message id="restore.title">
        <source>Restore %1 files?</source>
        <translation>%1 個のファイルを復元しますか？</translation>
    </message>
    <message id="restore.info">
        <source>Each file comes back as the last version it had, where it was.</source>
        <translation>各ファイルは最後のバージョンで元の場所に戻ります。</translation>
    </message>
    <message id="button.restore">
        <source>Restore</source>
        <translation>復元</translation>
    </message>
    <message id="restore.progress">
        <source>Restoring…</source>
        <translation>復元しています…</translation>
    </message>
    <message id="restore.done">
        <source>%1 files restored</source>
        <translation>%1 個のファイルを復元しました</translation>
    </message>
    <message id="restore.done.one">
        <source>1 file restored</source>
        <translation>1 個のファイルを復元しました</translation>
    </message>
    <message id="restore.failed">
        <source>Some files could not be restored.</source>
        <translation>復元できなかったファイルがあります。</translation>
    </message>
    <message id="deleted.probe">
        <source>Looking at “%1”…</source>
        <translation>「%1」を確認しています…</translation>
    </message>
    <message id="prop.title">
        <source>%1 Properties</source>
        <translation>%1 のプロパティ</translation>
    </message>
    <message id="prop.tab.general">
        <source>&amp;General</source>
        <translation>一般(&amp;G)</translation>
    </message>
    <message id="prop.tab.versions">
        <source>&amp;Versions</source>
        <translation>バージョン(&amp;V)</translation>
    </message>
    <message id="prop.tab.links">
        <source>&amp;Links</source>
        <translation>リンク(&amp;L)</translation>
    </message>
    <message id="prop.label.name">
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message id="prop.label.kind">
        <source>Kind:</source>
        <translation>種類:</translation>
    </message>
    <message id="prop.label.folder">
        <source>Folder:</source>
        <translation>フォルダ:</translation>
    </message>
    <message id="prop.label.size">
        <source>Size:</source>
        <translation>サイズ:</translation>
    </message>
    <message id="prop.label.modified">
        <source>Modified:</source>
        <translation>変更日:</translation>
    </message>
    <message id="prop.label.servermodified">
        <source>At the service:</source>
        <translation>サービス上の変更日:</translation>
    </message>
    <message id="prop.label.rev">
        <source>Revision:</source>
        <translation>リビジョン:</translation>
    </message>
    <message id="prop.label.hash">
        <source>Content hash:</source>
        <translation>内容のハッシュ:</translation>
    </message>
    <message id="prop.label.id">
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message id="prop.label.contents">
        <source>Contents:</source>
        <translation>内容:</translation>
    </message>
    <message id="prop.sizebytes">
        <source>%1 (%2 bytes)</source>
        <translation>%1（%2 バイト）</translation>
    </message>
    <message id="prop.folders">
        <source>%1 folders</source>
        <translation>%1 個のフォルダ</translation>
    </message>
    <message id="prop.folders.one">
        <source>1 folder</source>
        <translation>1 個のフォルダ</translation>
    </message>
    <message id="prop.files">
        <source>%1 files</source>
        <translation>%1 個のファイル</translation>
    </message>
    <message id="prop.files.one">
        <source>1 file</source>
        <translation>1 個のファイル</translation>
    </message>
    <message id="prop.counting">
        <source>%1, %2, %3 so far…</source>
        <translation>これまでに %1、%2、%3…</translation>
    </message>
    <message id="prop.countstopped">
        <source>Stopped at %1, %2, %3</source>
        <translation>%1、%2、%3 で中止しました</translation>
    </message>
    <message id="prop.counted">
        <source>%1, %2, %3</source>
        <translation>%1、%2、%3</translation>
    </message>
    <message id="prop.count">
        <source>C&amp;ount</source>
        <translation>数える(&amp;O)</translation>
    </message>
    <message id="prop.asking">
        <source>Asking the service…</source>
        <translation>サービスに問い合わせています…</translation>
    </message>
    <message id="prop.notcounted">
        <source>Not counted</source>
        <translation>未集計</translation>
    </message>
    <message id="versions.col.saved">
        <source>Saved</source>
        <translation>保存日時</translation>
    </message>
    <message id="versions.open">
        <source>&amp;Open</source>
        <translation>開く(&amp;O)</translation>
    </message>
    <message id="versions.download">
        <source>&amp;Download…</source>
        <translation>ダウンロード(&amp;D)…</translation>
    </message>
    <message id="versions.restore">
        <source>&amp;Restore…</source>
        <translation>復元(&amp;R)…</translation>
    </message>
    <message id="versions.loading">
        <source>Asking the service for the versions…</source>
        <translation>バージョンをサービスに問い合わせています…</translation>
    </message>
    <message id="versions.current">
        <source>Current</source>
        <translation>現在のバージョン</translation>
    </message>
    <message id="versions.count">
        <source>%1 versions</source>
        <translation>%1 個のバージョン</translation>
    </message>
    <message id="versions.count.one">
        <source>1 version</source>
        <translation>1 個のバージョン</translation>
    </message>
    <message id="versions.deleted">
        <source>The file is deleted; the newest version is the one it had last.</source>
        <translation>このファイルは削除されています。最も新しいバージョンが最後の状態です。</translation>
    </message>
    <message id="versions.windowbusy">
        <source>Wait until the window is done with what it does.</source>
        <translation>ウインドウの処理が終わるまでお待ちください。</translation>
    </message>
    <message id="versions.downloading">
        <source>Downloading the version from %1…</source>
        <translation>%1 のバージョンをダウンロードしています…</translation>
    </message>
    <message id="versions.saved">
        <source>Saved the version from %1 as “%2”.</source>
        <translation>%1 のバージョンを「%2」として保存しました。</translation>
    </message>
    <message id="versions.restore.title">
        <source>Restore the version of “%1” from %2?</source>
        <translation>「%1」を %2 のバージョンに戻しますか？</translation>
    </message>
    <message id="versions.restore.info">
        <source>The file becomes that version again; the version it is now stays among its versions.</source>
        <translation>ファイルはそのバージョンに戻ります。現在のバージョンもバージョンの一覧に残ります。</translation>
    </message>
    <message id="versions.restoring">
        <source>Restoring the version from %1…</source>
        <translation>%1 のバージョンに戻しています…</translation>
    </message>
    <message id="versions.restored">
        <source>Restored the version: it is the file's current version now.</source>
        <translation>バージョンを復元しました。これが現在のバージョンです。</translation>
    </message>
    <message id="links.never">
        <source>Never</source>
        <translation>なし</translation>
    </message>
    <message id="links.col.address">
        <source>Address</source>
        <translation>アドレス</translation>
    </message>
    <message id="links.col.expires">
        <source>Expires</source>
        <translation>有効期限</translation>
    </message>
    <message id="links.create">
        <source>&amp;New Link</source>
        <translation>新しいリンク(&amp;N)</translation>
    </message>
    <message id="links.copy">
        <source>Co&amp;py</source>
        <translation>コピー(&amp;P)</translation>
    </message>
    <message id="links.setexpiry">
        <source>&amp;Set Expiry</source>
        <translation>有効期限を設定(&amp;S)</translation>
    </message>
    <message id="links.removeexpiry">
        <source>Re&amp;move Expiry</source>
        <translation>有効期限を解除(&amp;M)</translation>
    </message>
    <message id="links.revoke">
        <source>&amp;Revoke…</source>
        <translation>無効にする(&amp;R)…</translation>
    </message>
    <message id="links.count">
        <source>%1 links</source>
        <translation>%1 個のリンク</translation>
    </message>
    <message id="links.count.one">
        <source>1 link</source>
        <translation>1 個のリンク</translation>
    </message>
    <message id="links.created">
        <source>The item has a link.</source>
        <translation>この項目にはリンクがあります。</translation>
    </message>
    <message id="links.copied">
        <source>Copied the address.</source>
        <translation>アドレスをコピーしました。</translation>
    </message>
    <message id="links.expiryremoved">
        <source>The link no longer expires.</source>
        <translation>リンクの有効期限を解除しました。</translation>
    </message>
    <message id="links.expiryset">
        <source>The link expires at the end of the day chosen.</source>
        <translation>リンクは選んだ日の終わりに期限切れになります。</translation>
    </message>
    <message id="links.revoke.title">
        <source>Revoke the link?</source>
        <translation>リンクを無効にしますか？</translation>
    </message>
    <message id="links.revoke.info">
        <source>Whoever has its address can no longer open it. A new link gets a new address.</source>
        <translation>このアドレスを知っている人も開けなくなります。新しいリンクには新しいアドレスが付きます。</translation>
    </message>
    <message id="button.revoke">
        <source>&amp;Revoke</source>
        <translation>無効にする(&amp;R)</translation>
    </message>
    <message id="links.revoked">
        <source>The link is revoked.</source>
        <translation>リンクを無効にしました。</translation>
    </message>
    <message id="keychain.error">
        <source>The keyring reported an error (status %1).</source>
        <translation>キーリングでエラーが発生しました（状態 %1）</translation>
    </message>
    <message id="delete.changed">
        <source>the file was changed after the folder was listed</source>
        <translation>一覧の取得後にファイルが変更されています</translation>
    </message>
    <message id="delete.unknown">
        <source>it could not be confirmed whether the file was deleted</source>
        <translation>削除されたかどうかを確認できませんでした</translation>
    </message>
    <message id="delete.remaining">
        <source>%1 more items were not deleted.</source>
        <translation>残りの %1 個の項目は削除されていません。</translation>
    </message>
    <message id="delete.remaining.one">
        <source>1 more item was not deleted.</source>
        <translation>残りの 1 個の項目は削除されていません。</translation>
    </message>
    <message id="transfer.nofolder">
        <source>Folders cannot be uploaded.</source>
        <translation>フォルダはアップロードできません</translation>
    </message>
    <message id="delete.unknownfolder">
        <source>it could not be confirmed whether the folder was deleted</source>
        <translation>フォルダが削除されたかどうかを確認できませんでした</translation>
    </message>
    <message id="rename.badname">
        <source>A name cannot be empty or contain “/”.</source>
        <translation>名前を空にすることはできず、「/」も使えません。</translation>
    </message>
    <message id="rename.different">
        <source>The service named it “%1”.</source>
        <translation>Dropbox 上の名前は「%1」になりました。</translation>
    </message>
    <message id="rename.leftat">
        <source>It was left under the temporary name “%1”.</source>
        <translation>一時的な名前「%1」のまま残っています。</translation>
    </message>
    <message id="drag.refused">
        <source>The window system refused the drag; use Download instead.</source>
        <translation>ウインドウシステムがドラッグを受け付けませんでした。代わりに「ダウンロード」を使ってください。</translation>
    </message>
    <message id="login.saved.unreadable">
        <source>The saved login could not be read from the keyring (status %1).</source>
        <translation>保存されたログイン情報をキーリングから読み込めませんでした（状態 %1）</translation>
    </message>
    <message id="login.saved.missing">
        <source>The saved login is no longer in the keyring (status %1). Please connect again.</source>
        <translation>保存されていたログイン情報がキーリングにありません（状態 %1）。再接続してください</translation>
    </message>
    <message id="login.badcode">
        <source>The code was not accepted. Check it and try it again, or copy a new code from the page.</source>
        <translation>コードが受け付けられませんでした。確認してもう一度入力するか、ページから新しいコードをコピーしてください。</translation>
    </message>
    <message id="login.notsaved.info">
        <source>You are connected for this session only; the login did not read back from the keyring (result %1).</source>
        <translation>この起動中のみ接続しています。キーリングからログイン情報を読み戻せませんでした（結果 %1）</translation>
    </message>
    <message id="logout.manual">
        <source>Access could not be revoked; remove Wrenfold from the connected apps in your Dropbox account settings.</source>
        <translation>アクセス権を取り消せませんでした。Dropbox のアカウント設定の「接続済みアプリ」から Wrenfold を削除してください</translation>
    </message>
    <message id="login.title">
        <source>Connect to Dropbox</source>
        <translation>Dropbox に接続</translation>
    </message>
    <message id="login.method">
        <source>Sign in:</source>
        <translation>サインイン方法:</translation>
    </message>
    <message id="login.method.phone">
        <source>With my p&amp;hone</source>
        <translation>スマートフォンで(&amp;H)</translation>
    </message>
    <message id="login.method.type">
        <source>By &amp;typing the code</source>
        <translation>コードを入力して(&amp;T)</translation>
    </message>
    <message id="login.step1">
        <source>1. Scan this code with your phone and allow access.</source>
        <translation>1. スマートフォンでこのコードを読み取り、アクセスを許可してください。</translation>
    </message>
    <message id="login.step2">
        <source>2. Scan this code and send the code that Dropbox showed you.</source>
        <translation>2. このコードを読み取り、Dropbox に表示されたコードを送信してください。</translation>
    </message>
    <message id="login.hint1">
        <source>When the phone shows a code, click Next.</source>
        <translation>スマートフォンにコードが表示されたら「次へ」をクリックしてください。</translation>
    </message>
    <message id="login.hint2">
        <source>The phone must be on the same network as this computer.</source>
        <translation>スマートフォンをこのコンピュータと同じネットワークに接続してください。</translation>
    </message>
    <message id="login.url">
        <source>Or open this address in any browser:</source>
        <translation>または、次のアドレスを任意のブラウザで開いてください:</translation>
    </message>
    <message id="login.copy">
        <source>Co&amp;py</source>
        <translation>コピー(&amp;P)</translation>
    </message>
    <message id="login.count">
        <source>%1 / %2 characters</source>
        <translation>%1 / %2 文字</translation>
    </message>
    <message id="login.noserver">
        <source>The phone page could not be started on this network.</source>
        <translation>このネットワークではスマートフォン用のページを開始できません。</translation>
    </message>
    <message id="login.noaddress">
        <source>No address on a private network was found, so a phone cannot reach this computer. Sign in by typing the code.</source>
        <translation>プライベートネットワーク上のアドレスが見つからないため、スマートフォンからこのコンピュータに接続できません。コードを入力してサインインしてください。</translation>
    </message>
    <message id="login.connecting">
        <source>Connecting…</source>
        <translation>接続しています…</translation>
    </message>
    <message id="button.connect">
        <source>C&amp;onnect</source>
        <translation>接続(&amp;O)</translation>
    </message>
    <message id="button.next">
        <source>&amp;Next</source>
        <translation>次へ(&amp;N)</translation>
    </message>
    <message id="button.back">
        <source>&amp;Back</source>
        <translation>戻る(&amp;B)</translation>
    </message>
    <message id="page.title">
        <source>Wrenfold sign-in</source>
        <translation>Wrenfold サインイン</translation>
    </message>
    <message id="page.instruction">
        <source>Paste the code that Dropbox showed you, then press Send.</source>
        <translation>Dropbox に表示されたコードを貼り付けて「送信」を押してください。</translation>
    </message>
    <message id="page.placeholder">
        <source>Authorization code</source>
        <translation>認証コード</translation>
    </message>
    <message id="page.button">
        <source>Send</source>
        <translation>送信</translation>
    </message>
    <message id="page.done">
        <source>Thank you. You can go back to your computer now.</source>
        <translation>ありがとうございました。コンピュータに戻ってください。</translation>
    </message>
    <message id="page.invalid">
        <source>That code does not look right. Please try again.</source>
        <translation>コードが正しくないようです。もう一度お試しください。</translation>
    </message>
    <message id="成功">
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message id="ネットワークに接続できません（または通信が途中で切れました）">
        <source>Cannot reach the network (or the connection broke off)</source>
        <translation>ネットワークに接続できません（または通信が途中で切れました）</translation>
    </message>
    <message id="通信がタイムアウトしました">
        <source>The connection timed out</source>
        <translation>通信がタイムアウトしました</translation>
    </message>
    <message id="安全な接続を確立できません（証明書またはTLSのエラー）">
        <source>Cannot establish a secure connection (certificate or TLS error)</source>
        <translation>安全な接続を確立できません（証明書またはTLSのエラー）</translation>
    </message>
    <message id="要求が不正です（アプリの不具合の可能性）">
        <source>The request was invalid (possibly a fault of the application)</source>
        <translation>要求が不正です（アプリの不具合の可能性）</translation>
    </message>
    <message id="認証が無効または期限切れです。再接続が必要です">
        <source>The login is invalid or has expired; please connect again</source>
        <translation>認証が無効または期限切れです。再接続が必要です</translation>
    </message>
    <message id="この操作の権限がありません">
        <source>Not permitted</source>
        <translation>この操作の権限がありません</translation>
    </message>
    <message id="Dropbox側で操作を完了できませんでした">
        <source>Dropbox could not complete the operation</source>
        <translation>Dropbox側で操作を完了できませんでした</translation>
    </message>
    <message id="要求が多すぎます。しばらく待ってから再試行してください">
        <source>Too many requests; please wait and try again</source>
        <translation>要求が多すぎます。しばらく待ってから再試行してください</translation>
    </message>
    <message id="Dropboxのサーバでエラーが発生しました">
        <source>Dropbox server error</source>
        <translation>Dropboxのサーバでエラーが発生しました</translation>
    </message>
    <message id="サーバの応答が不正です">
        <source>Unexpected server response</source>
        <translation>サーバの応答が不正です</translation>
    </message>
    <message id="中止しました">
        <source>Stopped</source>
        <translation>中止しました</translation>
    </message>
    <message id="内容の検証に失敗しました（content_hash 不一致）">
        <source>Verification failed (content hash mismatch)</source>
        <translation>内容の検証に失敗しました（content_hash 不一致）</translation>
    </message>
    <message id="同じ名前のファイルがあります（上書きしません）">
        <source>A file of that name exists (not overwritten)</source>
        <translation>同じ名前のファイルがあります（上書きしません）</translation>
    </message>
    <message id="ファイルが大きすぎます（上限は約 2 TiB）">
        <source>The file is too large (limit about 2 TiB)</source>
        <translation>ファイルが大きすぎます（上限は約 2 TiB）</translation>
    </message>
    <message id="送信結果を確認できませんでした。Dropbox上の状態を確認してください">
        <source>The outcome could not be confirmed; please check your Dropbox</source>
        <translation>送信結果を確認できませんでした。Dropbox上の状態を確認してください</translation>
    </message>
    <message id="内部エラー（メモリ不足など）">
        <source>Internal error (out of memory?)</source>
        <translation>内部エラー（メモリ不足など）</translation>
    </message>
    <message id="この操作の権限がまだありません。再接続すると新しい権限が付与されます">
        <source>this needs a permission the login does not have yet; connecting again grants it</source>
        <translation>この操作の権限がまだありません。再接続すると新しい権限が付与されます</translation>
    </message>
    <message id="不明なエラー">
        <source>Unknown error</source>
        <translation>不明なエラー</translation>
    </message>
    <message id="(秘密情報を含むため省略)">
        <source>(left out because it contained a secret)</source>
        <translation>(秘密情報を含むため省略)</translation>
    </message>
    <message id="ファイルではありません">
        <source>not a file</source>
        <translation>ファイルではありません</translation>
    </message>
    <message id="保存できないファイル名です">
        <source>the file name cannot be saved</source>
        <translation>保存できないファイル名です</translation>
    </message>
    <message id="保存先のパスが長すぎます">
        <source>the destination path is too long</source>
        <translation>保存先のパスが長すぎます</translation>
    </message>
    <message id="フォルダなど、入れ替えられない項目です">
        <source>the item there cannot be replaced (a folder or similar)</source>
        <translation>フォルダなど、入れ替えられない項目です</translation>
    </message>
    <message id="保存先フォルダを確認できません">
        <source>cannot check the destination folder</source>
        <translation>保存先フォルダを確認できません</translation>
    </message>
    <message id="保存先の空き容量が足りません">
        <source>not enough free space at the destination</source>
        <translation>保存先の空き容量が足りません</translation>
    </message>
    <message id="一時ファイルを作れません">
        <source>cannot create the temporary file</source>
        <translation>一時ファイルを作れません</translation>
    </message>
    <message id="一時ファイルに書き込めません">
        <source>cannot write the temporary file</source>
        <translation>一時ファイルに書き込めません</translation>
    </message>
    <message id="応答に検証用の情報がありません">
        <source>the answer has no verification data</source>
        <translation>応答に検証用の情報がありません</translation>
    </message>
    <message id="ディスクへの書き込みを完了できません">
        <source>cannot finish writing to the disk</source>
        <translation>ディスクへの書き込みを完了できません</translation>
    </message>
    <message id="正式な名前で保存できません">
        <source>cannot save under the final name</source>
        <translation>正式な名前で保存できません</translation>
    </message>
    <message id="送信するファイルを開けません">
        <source>cannot open the file to send</source>
        <translation>送信するファイルを開けません</translation>
    </message>
    <message id="通常のファイルではありません（フォルダやパッケージは送れません）">
        <source>not a regular file (folders and packages cannot be sent)</source>
        <translation>通常のファイルではありません（フォルダやパッケージは送れません）</translation>
    </message>
    <message id="送信先のパスが不正です">
        <source>the destination path is invalid</source>
        <translation>送信先のパスが不正です</translation>
    </message>
    <message id="Dropbox の空き容量が足りません">
        <source>not enough free space in your Dropbox</source>
        <translation>Dropbox の空き容量が足りません</translation>
    </message>
    <message id="送信中にファイルが変更されました">
        <source>the file changed while it was being sent</source>
        <translation>送信中にファイルが変更されました</translation>
    </message>
    <message id="サービスがファイルの別の部分を送ってきました">
        <source>the service sent the wrong part of the file</source>
        <translation>サービスがファイルの別の部分を送ってきました</translation>
    </message>
    <message id="受信したデータが通知されたファイルサイズを超えています">
        <source>the service sent more than the announced size of the file</source>
        <translation>受信したデータが通知されたファイルサイズを超えています</translation>
    </message>
    <message id="項目の名前が空です">
        <source>the service gave the item an empty name</source>
        <translation>項目の名前が空です</translation>
    </message>
    <message id="項目の大きさが不正です">
        <source>the service gave the item a size that is not valid</source>
        <translation>項目の大きさが不正です</translation>
    </message>
    <message id="空のページが続いたため一覧の取得を打ち切りました">
        <source>the listing was given up after a long run of empty pages</source>
        <translation>空のページが続いたため一覧の取得を打ち切りました</translation>
    </message>
    <message id="同じ項目が繰り返し返されたため一覧の取得を打ち切りました">
        <source>the listing was given up because the service sent the same items again</source>
        <translation>同じ項目が繰り返し返されたため一覧の取得を打ち切りました</translation>
    </message>
    <message id="同じ結果が繰り返し返されたため検索を打ち切りました">
        <source>the search was given up because the service sent the same results again</source>
        <translation>同じ結果が繰り返し返されたため検索を打ち切りました</translation>
    </message>
    <message id="新しい結果のないページが続いたため検索を打ち切りました">
        <source>the search was given up after a long run of pages without new results</source>
        <translation>新しい結果のないページが続いたため検索を打ち切りました</translation>
    </message>
    <message id="送信中にファイルが短くなりました">
        <source>the file became shorter while it was being sent</source>
        <translation>送信中にファイルが短くなりました</translation>
    </message>
    <message id="送信するファイルを読み込めません">
        <source>cannot read the file being sent</source>
        <translation>送信するファイルを読み込めません</translation>
    </message>
    <message id="フォルダをそれ自身の中へは移動できません">
        <source>a folder cannot be moved into itself</source>
        <translation>フォルダをそれ自身の中へは移動できません</translation>
    </message>
    <message id="一覧の取得後にファイルが変更されました">
        <source>the file was changed after the folder was listed</source>
        <translation>一覧の取得後にファイルが変更されました</translation>
    </message>
    <message id="内容のハッシュを計算できませんでした">
        <source>the content hash could not be computed</source>
        <translation>内容のハッシュを計算できませんでした</translation>
    </message>
    <message id="panel.title">
        <source>Transfers</source>
        <translation>転送</translation>
    </message>
    <message id="panel.col.name">
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message id="panel.col.folder">
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
    <message id="panel.col.direction">
        <source>Direction</source>
        <translation>方向</translation>
    </message>
    <message id="panel.col.progress">
        <source>Progress</source>
        <translation>進行状況</translation>
    </message>
    <message id="panel.col.bytes">
        <source>Transferred</source>
        <translation>転送済み</translation>
    </message>
    <message id="panel.col.speed">
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message id="panel.col.left">
        <source>Time Left</source>
        <translation>残り時間</translation>
    </message>
    <message id="panel.col.state">
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message id="panel.dir.up">
        <source>Upload</source>
        <translation>アップロード</translation>
    </message>
    <message id="panel.dir.down">
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message id="panel.state.queued">
        <source>Queued</source>
        <translation>待機中</translation>
    </message>
    <message id="panel.state.running">
        <source>Transferring</source>
        <translation>転送中</translation>
    </message>
    <message id="panel.state.retry">
        <source>%1: retrying</source>
        <translation>%1後に再試行</translation>
    </message>
    <message id="panel.state.retrywhy">
        <source>%1: retrying, %2</source>
        <translation>%1後に再試行: %2</translation>
    </message>
    <message id="panel.state.done">
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message id="panel.state.failed">
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message id="panel.state.failedwhy">
        <source>Failed: %1</source>
        <translation>失敗: %1</translation>
    </message>
    <message id="panel.state.skipped">
        <source>Skipped</source>
        <translation>スキップ</translation>
    </message>
    <message id="panel.state.stopped">
        <source>Stopped</source>
        <translation>中止</translation>
    </message>
    <message id="panel.stop">
        <source>Stop</source>
        <translation>中止</translation>
    </message>
    <message id="panel.retry">
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message id="panel.stopall">
        <source>Stop All</source>
        <translation>すべて中止</translation>
    </message>
    <message id="panel.clear">
        <source>Clear Finished</source>
        <translation>終了した項目を消去</translation>
    </message>
    <message id="panel.hidefinished">
        <source>Hide Finished</source>
        <translation>終了した項目を隠す</translation>
    </message>
    <message id="panel.speed">
        <source>%1/s</source>
        <translation>%1/秒</translation>
    </message>
    <message id="panel.left.seconds">
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message id="panel.left.minutes">
        <source>%1 min</source>
        <translation>%1 分</translation>
    </message>
    <message id="panel.left.hours">
        <source>%1 h</source>
        <translation>%1 時間</translation>
    </message>
    <message id="panel.left.hoursminutes">
        <source>%1 h %2 min</source>
        <translation>%1 時間 %2 分</translation>
    </message>
    <message id="panel.files">
        <source>%1 of %2 files</source>
        <translation>%1 / %2 ファイル</translation>
    </message>
    <message id="panel.files.one">
        <source>%1 of 1 file</source>
        <translation>%1 / 1 ファイル</translation>
    </message>
    <message id="panel.bytes">
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message id="panel.totals">
        <source>%1, %2</source>
        <translation>%1、%2</translation>
    </message>
    <message id="panel.totals.rate">
        <source>%1, %2, %3, %4 left</source>
        <translation>%1、%2、%3、残り %4</translation>
    </message>
    <message id="prefs.title">
        <source>Preferences</source>
        <translation>設定</translation>
    </message>
    <message id="prefs.lanes">
        <source>&amp;Parallel transfers:</source>
        <translation>同時に転送する数(&amp;P):</translation>
    </message>
    <message id="prefs.lanes.hint">
        <source>How many requests transfers send at the same time, from 1 to 16; a big file takes several.</source>
        <translation>転送で同時に送るリクエストの数です（1〜16）。大きなファイルは複数を使います。</translation>
    </message>
    <message id="prefs.transfers">
        <source>Transfers</source>
        <translation>転送</translation>
    </message>
    <message id="prefs.limit.down">
        <source>Limit &amp;download speed:</source>
        <translation>ダウンロード速度を制限(&amp;D):</translation>
    </message>
    <message id="prefs.limit.up">
        <source>Limit &amp;upload speed:</source>
        <translation>アップロード速度を制限(&amp;U):</translation>
    </message>
    <message id="prefs.limit.unit">
        <source> KiB/s</source>
        <translation> KiB/秒</translation>
    </message>
    <message id="prefs.limit.hint">
        <source>Every transfer under way shares a limit, and a change applies at once.</source>
        <translation>制限は実行中のすべての転送で共有され、変更はすぐに反映されます。</translation>
    </message>
    <message id="prefs.ok">
        <source>&amp;OK</source>
        <translation>OK(&amp;O)</translation>
    </message>
    <message id="notify.title">
        <source>Transfers finished</source>
        <translation>転送が終わりました</translation>
    </message>
    <message id="notify.title.failed">
        <source>Transfers finished with errors</source>
        <translation>転送が終わりました（エラーあり）</translation>
    </message>
    <message id="notify.done">
        <source>%1 files transferred.</source>
        <translation>%1 個のファイルを転送しました。</translation>
    </message>
    <message id="notify.done.one">
        <source>1 file transferred.</source>
        <translation>1 個のファイルを転送しました。</translation>
    </message>
    <message id="notify.failed">
        <source>%1 files could not be transferred.</source>
        <translation>%1 個のファイルを転送できませんでした。</translation>
    </message>
    <message id="notify.failed.one">
        <source>1 file could not be transferred.</source>
        <translation>1 個のファイルを転送できませんでした。</translation>
    </message>
    <message id="pathbar.root">
        <source>Dropbox</source>
        <translation>Dropbox</translation>
    </message>
    <message id="pathbar.hidden">
        <source>Folders in between</source>
        <translation>途中のフォルダ</translation>
    </message>
    <message id="pathbar.placeholder">
        <source>Type a path such as /Photos/2024 and press Enter</source>
        <translation>/Photos/2024 のようなパスを入力して Enter キーを押します</translation>
    </message>
    <message id="about.title">
        <source>About Wrenfold</source>
        <translation>Wrenfold について</translation>
    </message>
    <message id="about.version">
        <source>Version %1</source>
        <translation>バージョン %1</translation>
    </message>
    <message id="about.description">
        <source>A desktop client for one Dropbox account.</source>
        <translation>Dropbox のアカウントひとつを扱うデスクトップクライアントです。</translation>
    </message>
    <message id="about.libraries">
        <source>Built with these libraries:</source>
        <translation>使用しているライブラリ:</translation>
    </message>
    <message id="about.atbuild">
        <source>%1 (at build time)</source>
        <translation>%1（ビルド時）</translation>
    </message>
    <message id="about.licenses">
        <source>&amp;Licenses…</source>
        <translation>ライセンス(&amp;L)…</translation>
    </message>
    <message id="about.close">
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message id="viewer.close">
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message id="viewer.missing">
        <source>“%1” could not be found. The program’s files may be incomplete.</source>
        <translation>「%1」が見つかりません。プログラムのファイルが欠けている可能性があります。</translation>
    </message>
    <message id="viewer.unreadable">
        <source>“%1” could not be read: %2</source>
        <translation>「%1」を読み込めません: %2</translation>
    </message>
    <message id="size.bytes.one">
        <source>1 byte</source>
        <translation>1 バイト</translation>
    </message>
    <message id="account.who">
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message id="account.used">
        <source>%1 used</source>
        <translation>%1 使用中</translation>
    </message>
    <message id="account.space">
        <source>%1 of %2 used</source>
        <translation>%2 中 %1 使用中</translation>
    </message>
    <message id="account.team">
        <source>%1 (team space)</source>
        <translation>%1（チームの容量）</translation>
    </message>
    <message id="account.line">
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message id="clipboard.cut">
        <source>%1 items to move: paste them into another folder</source>
        <translation>移動する項目が %1 個あります。移動先のフォルダでペーストしてください</translation>
    </message>
    <message id="clipboard.cut.one">
        <source>1 item to move: paste it into another folder</source>
        <translation>移動する項目が 1 個あります。移動先のフォルダでペーストしてください</translation>
    </message>
    <message id="clipboard.copy">
        <source>%1 items to copy: paste them into a folder</source>
        <translation>コピーする項目が %1 個あります。コピー先のフォルダでペーストしてください</translation>
    </message>
    <message id="clipboard.copy.one">
        <source>1 item to copy: paste it into a folder</source>
        <translation>コピーする項目が 1 個あります。コピー先のフォルダでペーストしてください</translation>
    </message>
    <message id="empty.disconnected">
        <source>Not connected to Dropbox.</source>
        <translation>Dropbox に接続していません。</translation>
    </message>
    <message id="empty.connect">
        <source>Connect…</source>
        <translation>接続…</translation>
    </message>
    <message id="empty.folder">
        <source>This folder is empty. Drop files here to upload them.</source>
        <translation>このフォルダは空です。ここにファイルをドロップするとアップロードされます。</translation>
    </message>
    <message id="empty.filter">
        <source>No item in this folder matches “%1”.</source>
        <translation>このフォルダには「%1」に一致する項目がありません。</translation>
    </message>
    <message id="empty.search">
        <source>Nothing in your Dropbox matches “%1”.</source>
        <translation>Dropbox に「%1」に一致する項目はありません。</translation>
    </message>
    <message id="exists.applyall">
        <source>&amp;Apply to all</source>
        <translation>以降すべてに適用(&amp;A)</translation>
    </message>
    <message id="filter.placeholder">
        <source>Filter this folder; Enter searches your Dropbox</source>
        <translation>このフォルダを絞り込み（Enter で Dropbox 全体を検索）</translation>
    </message>
    <message id="help.privacy">
        <source>Privacy</source>
        <translation>プライバシー</translation>
    </message>
    <message id="help.licenses">
        <source>Licenses</source>
        <translation>ライセンス</translation>
    </message>
    <message id="menu.rename">
        <source>Ren&amp;ame</source>
        <translation>名前を変更(&amp;A)</translation>
    </message>
    <message id="menu.find">
        <source>&amp;Find…</source>
        <translation>検索(&amp;F)…</translation>
    </message>
    <message id="menu.preferences">
        <source>P&amp;references…</source>
        <translation>環境設定(&amp;R)…</translation>
    </message>
    <message id="menu.back">
        <source>&amp;Back</source>
        <translation>戻る(&amp;B)</translation>
    </message>
    <message id="menu.forward">
        <source>&amp;Forward</source>
        <translation>進む(&amp;F)</translation>
    </message>
    <message id="menu.location">
        <source>&amp;Location…</source>
        <translation>場所を入力(&amp;L)…</translation>
    </message>
    <message id="tool.back">
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message id="tool.forward">
        <source>Forward</source>
        <translation>進む</translation>
    </message>
    <message id="open.progress">
        <source>Opening “%1”…</source>
        <translation>「%1」を開いています…</translation>
    </message>
    <message id="open.done">
        <source>Opened “%1”</source>
        <translation>「%1」を開きました</translation>
    </message>
    <message id="open.noapp">
        <source>No application could open “%1”.</source>
        <translation>「%1」を開けるアプリケーションがありません。</translation>
    </message>
    <message id="open.nocache">
        <source>“%1” could not be opened: the cache folder cannot be written.</source>
        <translation>「%1」を開けません。キャッシュフォルダに書き込めません。</translation>
    </message>
    <message id="path.notfound">
        <source>There is no folder “%1” in your Dropbox.</source>
        <translation>Dropbox に「%1」というフォルダはありません。</translation>
    </message>
    <message id="relocate.moving">
        <source>Moving “%1”…</source>
        <translation>「%1」を移動しています…</translation>
    </message>
    <message id="relocate.copying">
        <source>Copying “%1”…</source>
        <translation>「%1」をコピーしています…</translation>
    </message>
    <message id="relocate.moved">
        <source>%1 items moved</source>
        <translation>%1 項目を移動しました</translation>
    </message>
    <message id="relocate.moved.one">
        <source>1 item moved</source>
        <translation>1 項目を移動しました</translation>
    </message>
    <message id="relocate.copied">
        <source>%1 items copied</source>
        <translation>%1 項目をコピーしました</translation>
    </message>
    <message id="relocate.copied.one">
        <source>1 item copied</source>
        <translation>1 項目をコピーしました</translation>
    </message>
    <message id="relocate.exists.info">
        <source>Keep both (the new one gets a free name), skip this item, or stop?</source>
        <translation>両方残す（新しい方に空いている名前を付けます）、この項目をスキップする、または中止しますか？</translation>
    </message>
    <message id="relocate.failed">
        <source>Some items were not moved or copied</source>
        <translation>移動またはコピーできなかった項目があります</translation>
    </message>
    <message id="relocate.intoitself">
        <source>“%1” cannot be moved or copied into itself.</source>
        <translation>「%1」をそれ自身の中へ移動またはコピーすることはできません。</translation>
    </message>
    <message id="rename.progress">
        <source>Renaming “%1”…</source>
        <translation>「%1」の名前を変更しています…</translation>
    </message>
    <message id="search.progress">
        <source>Searching your Dropbox for “%1”…</source>
        <translation>Dropbox で「%1」を検索しています…</translation>
    </message>
    <message id="search.count">
        <source>%1 matches for “%2”</source>
        <translation>「%2」に一致する項目: %1 個</translation>
    </message>
    <message id="search.count.one">
        <source>1 match for “%1”</source>
        <translation>「%1」に一致する項目: 1 個</translation>
    </message>
    <message id="search.more">
        <source>(the first %1 only)</source>
        <translation>（最初の %1 個のみ）</translation>
    </message>
    <message id="status.filtered">
        <source>%1 of %2 items</source>
        <translation>%2 項目中 %1 項目</translation>
    </message>
    <message id="delete.info.folders">
        <source>Folders are deleted with everything in them. While the service keeps their files, View &gt; Show Deleted Files brings them back.</source>
        <translation>フォルダは中身ごと削除されます。サービスに残っている間は、表示 &gt; 削除済みファイルを表示 から中のファイルを復元できます。</translation>
    </message>
    <message id="col.folder">
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
    <message id="menu.uploadfolder">
        <source>Upload &amp;Folder…</source>
        <translation>フォルダをアップロード(&amp;F)…</translation>
    </message>
    <message id="uploadfolder.where">
        <source>Choose a folder to upload</source>
        <translation>アップロードするフォルダを選択してください</translation>
    </message>
    <message id="menu.transfers">
        <source>&amp;Transfers</source>
        <translation>転送(&amp;T)</translation>
    </message>
    <message id="panel.state.asking">
        <source>Name taken: waiting for your answer</source>
        <translation>名前が使われています: 回答を待っています</translation>
    </message>
    <message id="panel.folder.within">
        <source>%1 in %2</source>
        <translation>%1（%2 内）</translation>
    </message>
    <message id="panel.wait.ratelimit">
        <source>the service asked to slow down</source>
        <translation>サービスから間隔をあけるよう求められました</translation>
    </message>
    <message id="panel.wait.retry">
        <source>the connection was interrupted</source>
        <translation>接続が途切れました</translation>
    </message>
    <message id="exists.local">
        <source>On this computer: %1, modified %2</source>
        <translation>このコンピュータ: %1、変更日時 %2</translation>
    </message>
    <message id="exists.local.nodate">
        <source>On this computer: %1</source>
        <translation>このコンピュータ: %1</translation>
    </message>
    <message id="exists.remote">
        <source>In Dropbox: %1, modified %2</source>
        <translation>Dropbox: %1、変更日時 %2</translation>
    </message>
    <message id="exists.remote.nodate">
        <source>In Dropbox: %1</source>
        <translation>Dropbox: %1</translation>
    </message>
    <message id="transfer.badname">
        <source>The name cannot be used on this computer</source>
        <translation>この名前はこのコンピュータでは使えません</translation>
    </message>
    <message id="transfer.localinway">
        <source>An item that is not a folder has this name</source>
        <translation>フォルダではない項目が同じ名前で存在します</translation>
    </message>
    <message id="transfer.nolocalfolder">
        <source>The folder could not be made</source>
        <translation>フォルダを作成できませんでした</translation>
    </message>
    <message id="transfer.outside">
        <source>The listing puts this item outside the folder being downloaded</source>
        <translation>一覧ではこの項目がダウンロード中のフォルダの外にあります</translation>
    </message>
    <message id="transfer.noparent">
        <source>The folder that holds it is not in the listing</source>
        <translation>この項目を含むフォルダが一覧にありません</translation>
    </message>
    <message id="transfer.parentrefused">
        <source>The folder that holds it was refused</source>
        <translation>この項目を含むフォルダは受け付けられませんでした</translation>
    </message>
    <message id="transfer.namemismatch">
        <source>The listed name is not the last part of its path</source>
        <translation>一覧の名前が項目のパスの最後の部分と一致しません</translation>
    </message>
    <message id="transfer.link">
        <source>A symbolic link: not followed, and not uploaded</source>
        <translation>シンボリックリンクのため、たどらずアップロードもしませんでした</translation>
    </message>
    <message id="delete.waiting">
        <source>The delete waits for the transfers of these items to end</source>
        <translation>これらの項目の転送が終わるまで削除を待っています</translation>
    </message>
    <message id="transfer.changed">
        <source>the file was changed after the folder was listed; Retry fetches it as it is now</source>
        <translation>フォルダの一覧を読んだ後にファイルが変更されました。再試行すると現在のファイルを取得します</translation>
    </message>
    <message id="cli.usage">
        <source>Usage: %1 [OPTION]...</source>
        <translation>使い方: %1 [オプション]...</translation>
    </message>
    <message id="cli.summary">
        <source>Browse, upload and download the files of your cloud storage account.</source>
        <translation>クラウドストレージのアカウントのファイルを閲覧、アップロード、ダウンロードします。</translation>
    </message>
    <message id="cli.help">
        <source>show this help and exit</source>
        <translation>このヘルプを表示して終了します</translation>
    </message>
    <message id="cli.version">
        <source>show the version and exit</source>
        <translation>バージョンを表示して終了します</translation>
    </message>
    <message id="cli.qt">
        <source>Qt's own options, such as -platform NAME, -style NAME and -session ID, are passed on to Qt.</source>
        <translation>Qt 自身のオプション（-platform NAME、-style NAME、-session ID など）は Qt に渡されます。</translation>
    </message>
    <message id="cli.environment">
        <source>Environment, for development against the service emulator (leave it unset for the real service):</source>
        <translation>環境変数（サービスエミュレータを使った開発用。実際のサービスでは設定しないでください）:</translation>
    </message>
    <message id="cli.env.origins">
        <source>the service's four origins, all four or none; only https:// values are taken</source>
        <translation>サービスの 4 つのオリジン。4 つすべてを設定するか、どれも設定しません。https:// で始まる値だけが使われます</translation>
    </message>
    <message id="cli.env.appkey">
        <source>the application key that the service knows the program by</source>
        <translation>サービスがこのプログラムを識別するアプリケーションキー</translation>
    </message>
    <message id="cli.env.cabundle">
        <source>a PEM file of the certificate authorities to trust, instead of the shipped bundle</source>
        <translation>同梱の証明書バンドルの代わりに信頼する認証局の PEM ファイル</translation>
    </message>
    <message id="cli.env.resourcedir">
        <source>the folder of the program's resources, instead of ../share/wrenfold beside the program</source>
        <translation>プログラムのリソースのフォルダ（プログラムの隣の ../share/wrenfold の代わり）</translation>
    </message>
    <message id="cli.unknown">
        <source>%1: unknown option “%2”</source>
        <translation>%1: 不明なオプション「%2」</translation>
    </message>
    <message id="cli.unexpected">
        <source>%1: unexpected argument “%2”</source>
        <translation>%1: 予期しない引数「%2」</translation>
    </message>
    <message id="cli.tryhelp">
        <source>Try “%1 --help” for the options.</source>
        <translation>オプションは「%1 --help」で確認できます。</translation>
    </message>
    <message id="logout.info.transfers">
        <source>The transfers under way stop, and Wrenfold signs out and forgets the saved login. You can connect again at any time.</source>
        <translation>実行中の転送は中止され、Wrenfold はサインアウトして保存されたログイン情報を削除します。いつでも再接続できます。</translation>
    </message>
    <message id="start.origins">
        <source>Wrenfold cannot start: these settings are missing or not https:// addresses: %1. Set all four of WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN, or none.</source>
        <translation>Wrenfold を起動できません。次の設定がないか、https:// のアドレスではありません: %1。WF_API_ORIGIN、WF_CONTENT_ORIGIN、WF_AUTH_ORIGIN、WF_NOTIFY_ORIGIN の 4 つをすべて設定するか、どれも設定しないでください。</translation>
    </message>
    <message id="delete.question">
        <source>Delete %1?</source>
        <translation>%1を削除しますか？</translation>
    </message>
    <message id="delete.count.files">
        <source>%1 files</source>
        <translation>%1 個のファイル</translation>
    </message>
    <message id="delete.count.files.one">
        <source>1 file</source>
        <translation>1 個のファイル</translation>
    </message>
    <message id="delete.count.folders">
        <source>%1 folders</source>
        <translation>%1 個のフォルダ</translation>
    </message>
    <message id="delete.count.folders.one">
        <source>1 folder</source>
        <translation>1 個のフォルダ</translation>
    </message>
    <message id="delete.count.both">
        <source>%1 and %2</source>
        <translation>%1と%2</translation>
    </message>
    <message id="delete.done">
        <source>%1 deleted.</source>
        <translation>%1を削除しました。</translation>
    </message>
    <message id="delete.info.one">
        <source>The file is removed from your Dropbox. While the service keeps it, View &gt; Show Deleted Files brings it back.</source>
        <translation>このファイルは Dropbox から削除されます。サービスに残っている間は、表示 &gt; 削除済みファイルを表示 から復元できます。</translation>
    </message>
    <message id="delete.info.folders.one">
        <source>The folder is deleted with everything in it. While the service keeps its files, View &gt; Show Deleted Files brings them back.</source>
        <translation>このフォルダは中身ごと Dropbox から削除されます。サービスに残っている間は、表示 &gt; 削除済みファイルを表示 から中のファイルを復元できます。</translation>
    </message>
    <message id="ファイルの読み書きに失敗しました">
        <source>A file could not be read or written</source>
        <translation>ファイルの読み書きに失敗しました</translation>
    </message>
    <message id="ファイル名がこのコンピュータのファイルシステムには長すぎます">
        <source>The name is too long for this computer's file system</source>
        <translation>ファイル名がこのコンピュータのファイルシステムには長すぎます</translation>
    </message>
    <message id="panel.state.offline">
        <source>Paused until the service can be reached again</source>
        <translation>サービスに再び接続できるまで一時停止中</translation>
    </message>
    <message id="instance.activatefailed">
        <source>Wrenfold is already running (process %1), but its window could not be brought forward: %2</source>
        <translation>Wrenfold はすでに実行中です（プロセス %1）が、そのウインドウを前面に出せませんでした: %2</translation>
    </message>
    <message id="instance.nobus">
        <source>there is no session bus to ask it through.</source>
        <translation>問い合わせに使うセッションバスがありません。</translation>
    </message>
    <message id="instance.noanswer">
        <source>it did not answer.</source>
        <translation>応答がありませんでした。</translation>
    </message>
    <message id="instance.otherhost">
        <source>Wrenfold is already running for this user on the computer “%1” (process %2). Only one may run at a time; quit that one first.</source>
        <translation>Wrenfold はこのユーザーでコンピュータ「%1」（プロセス %2）ですでに実行中です。同時に実行できるのは 1 つだけです。先にそちらを終了してください。</translation>
    </message>
    <message id="instance.nolock">
        <source>Wrenfold cannot write its lock file in “%1”, so it cannot make sure that it runs only once.</source>
        <translation>「%1」にロックファイルを書き込めないため、Wrenfold が 1 つだけ実行されていることを確かめられません。</translation>
    </message>
    <message id="menu.editfile">
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message id="menu.openwith">
        <source>Open Wit&amp;h…</source>
        <translation>アプリケーションで開く(&amp;H)…</translation>
    </message>
    <message id="edit.nocache">
        <source>“%1” could not be opened for editing: the cache folder cannot be written.</source>
        <translation>「%1」を編集用に開けませんでした。キャッシュフォルダに書き込めません。</translation>
    </message>
    <message id="edit.done">
        <source>Editing “%1”: what you save is uploaded to the account</source>
        <translation>「%1」を編集中です。保存した内容はアカウントにアップロードされます</translation>
    </message>
    <message id="edit.nostart">
        <source>“%1” could not be started.</source>
        <translation>「%1」を起動できませんでした。</translation>
    </message>
    <message id="edit.saved">
        <source>Saved “%1” back to the account</source>
        <translation>「%1」をアカウントに保存しました</translation>
    </message>
    <message id="edit.failed">
        <source>“%1” was not saved back to the account: %2</source>
        <translation>「%1」をアカウントに保存できませんでした: %2</translation>
    </message>
    <message id="edit.conflict">
        <source>“%1” was changed by someone else meanwhile: the account keeps both, and your version is now “%2”. Later saves go to “%2”.</source>
        <translation>その間に「%1」が他の人によって変更されました。アカウントには両方が残り、あなたの版は「%2」になりました。以降の保存は「%2」に送られます。</translation>
    </message>
    <message id="edit.conflict.title">
        <source>Both versions of “%1” kept</source>
        <translation>「%1」の両方の版を残しました</translation>
    </message>
    <message id="quit.edits.title">
        <source>Some changes have not been uploaded yet</source>
        <translation>まだアップロードされていない変更があります</translation>
    </message>
    <message id="quit.edits.info">
        <source>What you saved in these files has not reached the account yet:
%1

Other transfers under way stop when Wrenfold quits.</source>
        <translation>次のファイルに保存した内容は、まだアカウントに届いていません:
%1

Wrenfold を終了すると、実行中のほかの転送は中止されます。</translation>
    </message>
    <message id="quit.upload">
        <source>&amp;Upload and Quit</source>
        <translation>アップロードして終了(&amp;U)</translation>
    </message>
    <message id="quit.discard">
        <source>&amp;Quit Without Uploading</source>
        <translation>アップロードせずに終了(&amp;Q)</translation>
    </message>
    <message id="quit.uploading">
        <source>Uploading the changes before Wrenfold quits…</source>
        <translation>Wrenfold を終了する前に変更をアップロードしています…</translation>
    </message>
    <message id="quit.notsent">
        <source>Not every change could be uploaded, so Wrenfold did not quit.</source>
        <translation>アップロードできなかった変更があるため、Wrenfold は終了しませんでした。</translation>
    </message>
    <message id="logout.edits.info">
        <source>What you saved in these files has not reached the account yet:
%1

Signing out removes the edited copies and stops the transfers under way.</source>
        <translation>次のファイルに保存した内容は、まだアカウントに届いていません:
%1

サインアウトすると、編集中のコピーは削除され、実行中の転送は中止されます。</translation>
    </message>
    <message id="logout.upload">
        <source>&amp;Upload and Disconnect</source>
        <translation>アップロードして接続解除(&amp;U)</translation>
    </message>
    <message id="logout.discard">
        <source>Disconnect &amp;Without Uploading</source>
        <translation>アップロードせずに接続解除(&amp;W)</translation>
    </message>
    <message id="logout.notsent">
        <source>Not every change could be uploaded, so Wrenfold stayed connected.</source>
        <translation>アップロードできなかった変更があるため、Wrenfold は接続したままです。</translation>
    </message>
    <message id="openwith.title">
        <source>Open “%1” With</source>
        <translation>「%1」を開くアプリケーション</translation>
    </message>
    <message id="openwith.info">
        <source>Choose an application for “%1”. What you save in it is uploaded to the account.</source>
        <translation>「%1」を開くアプリケーションを選んでください。そのアプリケーションで保存した内容はアカウントにアップロードされます。</translation>
    </message>
    <message id="openwith.default">
        <source>%1 (default)</source>
        <translation>%1（既定）</translation>
    </message>
    <message id="openwith.none">
        <source>The desktop knows no application for files of this type.</source>
        <translation>この種類のファイルを開けるアプリケーションがデスクトップに登録されていません。</translation>
    </message>
    <message id="openwith.open">
        <source>&amp;Open</source>
        <translation>開く(&amp;O)</translation>
    </message>
    <message id="button.ok">
        <source>&amp;OK</source>
        <translation>OK(&amp;O)</translation>
    </message>
    <message id="upload.button">
        <source>&amp;Upload</source>
        <translation>アップロード(&amp;U)</translation>
    </message>
    <message id="upload.where">
        <source>Choose files to upload</source>
        <translation>アップロードするファイルを選択してください</translation>
    </message>
    <message id="panel.menu.show">
        <source>Show in &amp;Folder</source>
        <translation>フォルダに表示(&amp;F)</translation>
    </message>
    <message id="panel.menu.stop">
        <source>&amp;Stop</source>
        <translation>中止(&amp;S)</translation>
    </message>
    <message id="panel.menu.retry">
        <source>&amp;Retry</source>
        <translation>再試行(&amp;R)</translation>
    </message>
    <message id="a11y.pathbar">
        <source>Location</source>
        <translation>場所</translation>
    </message>
    <message id="a11y.pathbar.info">
        <source>The folder shown, one button for each folder of its path</source>
        <translation>表示中のフォルダ。パスのフォルダごとにボタンがあります</translation>
    </message>
    <message id="a11y.hidden.info">
        <source>Lists the folders of the path that there is no room for</source>
        <translation>入りきらないパスのフォルダを一覧します</translation>
    </message>
    <message id="a11y.pathedit">
        <source>Path</source>
        <translation>パス</translation>
    </message>
    <message id="a11y.segment.info">
        <source>Opens this folder. Left and Right go to the other folders of the path.</source>
        <translation>このフォルダを開きます。左右の矢印キーでパスのほかのフォルダに移ります。</translation>
    </message>
    <message id="pathbar.search">
        <source>Search: %1</source>
        <translation>検索: %1</translation>
    </message>
    <message id="copy.name">
        <source>%1 (copy)%2</source>
        <translation>%1 (コピー)%2</translation>
    </message>
    <message id="copy.name.n">
        <source>%1 (copy %2)%3</source>
        <translation>%1 (コピー %2)%3</translation>
    </message>
    <message id="a11y.filter">
        <source>Filter</source>
        <translation>絞り込み</translation>
    </message>
    <message id="a11y.table">
        <source>Files</source>
        <translation>ファイル</translation>
    </message>
    <message id="a11y.table.info">
        <source>The items of the folder shown. Type the first letters of a name to select it; Return opens it.</source>
        <translation>表示中のフォルダの項目です。名前の先頭の文字を入力すると選択され、Return キーで開きます。</translation>
    </message>
    <message id="a11y.spinner">
        <source>Working</source>
        <translation>処理中</translation>
    </message>
    <message id="a11y.progress">
        <source>Progress</source>
        <translation>進行状況</translation>
    </message>
    <message id="a11y.progress.info">
        <source>How much of the command or of the transfers is done</source>
        <translation>コマンドまたは転送がどこまで進んだか</translation>
    </message>
    <message id="a11y.stop.info">
        <source>Stops what runs: a delete, an open, a move or copy, the transfers, or a listing</source>
        <translation>実行中の処理を中止します: 削除、ファイルを開く処理、移動またはコピー、転送、一覧の取得</translation>
    </message>
    <message id="a11y.toolbar">
        <source>Toolbar</source>
        <translation>ツールバー</translation>
    </message>
    <message id="a11y.menubar">
        <source>Menu bar</source>
        <translation>メニューバー</translation>
    </message>
    <message id="a11y.status">
        <source>Status: %1</source>
        <translation>状況: %1</translation>
    </message>
    <message id="a11y.status.none">
        <source>Status</source>
        <translation>状況</translation>
    </message>
    <message id="a11y.account">
        <source>Account: %1</source>
        <translation>アカウント: %1</translation>
    </message>
    <message id="a11y.account.none">
        <source>Account</source>
        <translation>アカウント</translation>
    </message>
    <message id="a11y.modified">
        <source>modified %1</source>
        <translation>変更日 %1</translation>
    </message>
    <message id="a11y.in">
        <source>in %1</source>
        <translation>場所 %1</translation>
    </message>
    <message id="a11y.separator">
        <source>, </source>
        <translation>、</translation>
    </message>
    <message id="a11y.col.icon">
        <source>Icon</source>
        <translation>アイコン</translation>
    </message>
    <message id="a11y.transfers.info">
        <source>One row for each file sent or fetched. Its context menu shows a finished download in its folder.</source>
        <translation>送受信するファイルごとに 1 行です。コンテキストメニューから、終わったダウンロードをそのフォルダに表示できます。</translation>
    </message>
    <message id="a11y.panel.stop">
        <source>Stops the selected transfers</source>
        <translation>選択した転送を中止します</translation>
    </message>
    <message id="a11y.panel.retry">
        <source>Tries the selected failed or stopped transfers again</source>
        <translation>選択した、失敗または中止した転送をやり直します</translation>
    </message>
    <message id="a11y.panel.stopall">
        <source>Stops every transfer under way</source>
        <translation>進行中のすべての転送を中止します</translation>
    </message>
    <message id="a11y.panel.clear">
        <source>Removes the rows of the transfers that have ended</source>
        <translation>終わった転送の行を取り除きます</translation>
    </message>
    <message id="a11y.panel.hide">
        <source>Shows only the transfers under way</source>
        <translation>進行中の転送だけを表示します</translation>
    </message>
    <message id="a11y.qr">
        <source>QR code of the address</source>
        <translation>アドレスの QR コード</translation>
    </message>
    <message id="a11y.code">
        <source>Code</source>
        <translation>コード</translation>
    </message>
    <message id="a11y.code.info">
        <source>The code that the page showed after you allowed access</source>
        <translation>アクセスを許可したあとにページに表示されたコード</translation>
    </message>
    <message id="a11y.apps">
        <source>Applications</source>
        <translation>アプリケーション</translation>
    </message>
    <message id="menu.asicons">
        <source>as &amp;Icons</source>
        <translation>アイコン表示(&amp;I)</translation>
    </message>
    <message id="menu.aslist">
        <source>as &amp;List</source>
        <translation>リスト表示(&amp;L)</translation>
    </message>
    <message id="menu.preview">
        <source>&amp;Quick Preview</source>
        <translation>クイックプレビュー(&amp;Q)</translation>
    </message>
    <message id="preview.cut">
        <source>The first 256 KiB of %1</source>
        <translation>%1 のうち最初の 256 KiB</translation>
    </message>
    <message id="drop.notlocal">
        <source>Not downloaded: items can only be dropped into a folder on this computer.</source>
        <translation>ダウンロードしませんでした: このコンピュータ上のフォルダにだけドロップできます。</translation>
    </message>
    <message id="prop.close">
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message id="a11y.preview">
        <source>Quick preview</source>
        <translation>クイックプレビュー</translation>
    </message>
    <message id="a11y.preview.info">
        <source>The selected item at a glance. Space or Escape closes it; Left and Right show the items beside it.</source>
        <translation>選択した項目の中身をすばやく表示します。Space または Escape で閉じ、左右の矢印キーで隣の項目を表示します。</translation>
    </message>
    <message id="a11y.proptabs">
        <source>Properties of the item</source>
        <translation>項目のプロパティ</translation>
    </message>
    <message id="a11y.versions">
        <source>Versions of the file</source>
        <translation>ファイルのバージョン</translation>
    </message>
    <message id="a11y.links">
        <source>Shared links of the item</source>
        <translation>項目の共有リンク</translation>
    </message>
    <message id="a11y.expiry">
        <source>Expiry date</source>
        <translation>有効期限の日付</translation>
    </message>
    <message id="a11y.expiry.info">
        <source>The day a link set with Set Expiry stops working, at its end</source>
        <translation>「有効期限を設定」で設定したリンクが使えなくなる日（その日の終わり）</translation>
    </message>
    <message id="panel.paused.interrupted">
        <source>interrupted when Wrenfold last ended; Resume goes on where it stopped</source>
        <translation>前回 Wrenfold が終了したときに中断されました。再開すると続きから転送します</translation>
    </message>
    <message id="panel.paused.user">
        <source>paused</source>
        <translation>一時停止しました</translation>
    </message>
    <message id="transfer.over.session">
        <source>what was sent before is no longer at the service: sent again from the start</source>
        <translation>前に送った内容がサービスに残っていないため、最初から送り直しました</translation>
    </message>
    <message id="transfer.over.local">
        <source>the file changed on this computer since: sent from the start</source>
        <translation>このコンピュータ上でファイルが変更されたため、最初から送り直しました</translation>
    </message>
    <message id="transfer.over.changed">
        <source>the file changed at the service since: fetched again from the start</source>
        <translation>サービス上でファイルが変更されたため、最初から取得し直しました</translation>
    </message>
    <message id="transfer.over.kept">
        <source>the part kept on this computer no longer matched: fetched again from the start</source>
        <translation>このコンピュータに残っていた部分が一致しなかったため、最初から取得し直しました</translation>
    </message>
    <message id="panel.state.over">
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message id="panel.state.paused">
        <source>Paused</source>
        <translation>一時停止中</translation>
    </message>
    <message id="panel.state.pausedwhy">
        <source>Paused: %1</source>
        <translation>一時停止中: %1</translation>
    </message>
    <message id="panel.pause">
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message id="panel.resume">
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message id="panel.discard">
        <source>Discard</source>
        <translation>破棄</translation>
    </message>
    <message id="panel.pauseall">
        <source>Pause All</source>
        <translation>すべて一時停止</translation>
    </message>
    <message id="panel.resumeall">
        <source>Resume All</source>
        <translation>すべて再開</translation>
    </message>
    <message id="transfer.lost">
        <source>%1 transfers under way when Wrenfold last ended could not be read and were left out.</source>
        <translation>前回 Wrenfold が終了したときに進行中だった %1 件の転送を読み取れなかったため、除外しました。</translation>
    </message>
    <message id="transfer.lost.one">
        <source>1 transfer under way when Wrenfold last ended could not be read and was left out.</source>
        <translation>前回 Wrenfold が終了したときに進行中だった 1 件の転送を読み取れなかったため、除外しました。</translation>
    </message>
    <message id="quit.pause">
        <source>&amp;Pause and Quit</source>
        <translation>一時停止して終了(&amp;P)</translation>
    </message>
    <message id="panel.menu.pause">
        <source>&amp;Pause</source>
        <translation>一時停止(&amp;P)</translation>
    </message>
    <message id="panel.menu.resume">
        <source>Res&amp;ume</source>
        <translation>再開(&amp;U)</translation>
    </message>
    <message id="panel.menu.discard">
        <source>&amp;Discard</source>
        <translation>破棄(&amp;D)</translation>
    </message>
    <message id="panel.menu.pauseall">
        <source>P&amp;ause All</source>
        <translation>すべて一時停止(&amp;A)</translation>
    </message>
    <message id="panel.menu.resumeall">
        <source>Resume A&amp;ll</source>
        <translation>すべて再開(&amp;L)</translation>
    </message>
    <message id="a11y.limit.down">
        <source>Download speed limit</source>
        <translation>ダウンロード速度の上限</translation>
    </message>
    <message id="a11y.limit.up">
        <source>Upload speed limit</source>
        <translation>アップロード速度の上限</translation>
    </message>
    <message id="a11y.limit.info">
        <source>In KiB/s, shared by every transfer under way; used while the box beside it is checked</source>
        <translation>KiB/秒で指定します。実行中のすべての転送で共有され、横のチェックボックスがオンのときに使われます</translation>
    </message>
</context>
</TS>
