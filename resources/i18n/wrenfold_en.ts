<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="Wrenfold">
        <source>Wrenfold</source>
        <translation>Wrenfold</translation>
    </message>
    <message id="menu.file">
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message id="menu.edit">
        <source>&amp;Edit</source>
        <translation>&amp;Edit</translation>
    </message>
    <message id="menu.go">
        <source>&amp;Go</source>
        <translation>&amp;Go</translation>
    </message>
    <message id="menu.window">
        <source>&amp;Window</source>
        <translation>&amp;Window</translation>
    </message>
    <message id="menu.help">
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message id="menu.about">
        <source>&amp;About Wrenfold</source>
        <translation>&amp;About Wrenfold</translation>
    </message>
    <message id="menu.hide">
        <source>Hide Wrenfold</source>
        <translation>Hide Wrenfold</translation>
    </message>
    <message id="menu.hideothers">
        <source>Hide Others</source>
        <translation>Hide Others</translation>
    </message>
    <message id="menu.showall">
        <source>Show All</source>
        <translation>Show All</translation>
    </message>
    <message id="menu.quit">
        <source>&amp;Quit Wrenfold</source>
        <translation>&amp;Quit Wrenfold</translation>
    </message>
    <message id="menu.connect">
        <source>&amp;Connect…</source>
        <translation>&amp;Connect…</translation>
    </message>
    <message id="menu.disconnect">
        <source>Dis&amp;connect…</source>
        <translation>Dis&amp;connect…</translation>
    </message>
    <message id="menu.newfolder">
        <source>&amp;New Folder…</source>
        <translation>&amp;New Folder…</translation>
    </message>
    <message id="menu.upload">
        <source>&amp;Upload…</source>
        <translation>&amp;Upload…</translation>
    </message>
    <message id="menu.download">
        <source>Do&amp;wnload</source>
        <translation>Do&amp;wnload</translation>
    </message>
    <message id="menu.delete">
        <source>&amp;Delete…</source>
        <translation>&amp;Delete…</translation>
    </message>
    <message id="menu.stop">
        <source>St&amp;op</source>
        <translation>St&amp;op</translation>
    </message>
    <message id="menu.close">
        <source>C&amp;lose Window</source>
        <translation>C&amp;lose Window</translation>
    </message>
    <message id="menu.cut">
        <source>Cu&amp;t</source>
        <translation>Cu&amp;t</translation>
    </message>
    <message id="menu.copy">
        <source>&amp;Copy</source>
        <translation>&amp;Copy</translation>
    </message>
    <message id="menu.paste">
        <source>&amp;Paste</source>
        <translation>&amp;Paste</translation>
    </message>
    <message id="menu.selectall">
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message id="menu.refresh">
        <source>&amp;Refresh</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message id="menu.up">
        <source>&amp;Enclosing Folder</source>
        <translation>&amp;Enclosing Folder</translation>
    </message>
    <message id="menu.open">
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message id="menu.minimize">
        <source>&amp;Minimize</source>
        <translation>&amp;Minimize</translation>
    </message>
    <message id="menu.privacy">
        <source>&amp;Privacy</source>
        <translation>&amp;Privacy</translation>
    </message>
    <message id="menu.licenses">
        <source>&amp;Licenses</source>
        <translation>&amp;Licenses</translation>
    </message>
    <message id="tool.connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="tool.disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="tool.newfolder">
        <source>New Folder</source>
        <translation>New Folder</translation>
    </message>
    <message id="tool.download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="tool.upload">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="tool.refresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="tool.up">
        <source>Up</source>
        <translation>Up</translation>
    </message>
    <message id="col.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="col.size">
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message id="col.kind">
        <source>Kind</source>
        <translation>Kind</translation>
    </message>
    <message id="col.modified">
        <source>Date Modified</source>
        <translation>Date Modified</translation>
    </message>
    <message id="button.stop">
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message id="status.connecting">
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message id="status.loading">
        <source>Loading…</source>
        <translation>Loading…</translation>
    </message>
    <message id="status.loadingcount">
        <source>Loading… (%1 items so far)</source>
        <translation>Loading… (%1 items so far)</translation>
    </message>
    <message id="status.count">
        <source>%1 items</source>
        <translation>%1 items</translation>
    </message>
    <message id="status.count.one">
        <source>1 item</source>
        <translation>1 item</translation>
    </message>
    <message id="status.disconnecting">
        <source>Disconnecting…</source>
        <translation>Disconnecting…</translation>
    </message>
    <message id="status.disconnected">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="status.stopped">
        <source>Listing stopped</source>
        <translation>Listing stopped</translation>
    </message>
    <message id="kind.folder">
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message id="kind.file">
        <source>Document</source>
        <translation>Document</translation>
    </message>
    <message id="size.bytes">
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message id="logout.title">
        <source>Disconnect from Dropbox?</source>
        <translation>Disconnect from Dropbox?</translation>
    </message>
    <message id="logout.info">
        <source>Wrenfold will sign out and forget the saved login. You can connect again at any time.</source>
        <translation>Wrenfold will sign out and forget the saved login. You can connect again at any time.</translation>
    </message>
    <message id="button.disconnect">
        <source>&amp;Disconnect</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message id="quit.title">
        <source>A transfer is in progress. Quit anyway?</source>
        <translation>A transfer is in progress. Quit anyway?</translation>
    </message>
    <message id="quit.info">
        <source>Pause and Quit goes on with the transfers the next time Wrenfold starts; Stop and Quit ends them.</source>
        <translation>Pause and Quit goes on with the transfers the next time Wrenfold starts; Stop and Quit ends them.</translation>
    </message>
    <message id="quit.stop">
        <source>&amp;Stop and Quit</source>
        <translation>&amp;Stop and Quit</translation>
    </message>
    <message id="button.cancel">
        <source>&amp;Cancel</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message id="login.notsaved">
        <source>The login could not be saved</source>
        <translation>The login could not be saved</translation>
    </message>
    <message id="download.where">
        <source>Choose the folder to download into</source>
        <translation>Choose the folder to download into</translation>
    </message>
    <message id="download.save">
        <source>&amp;Download Here</source>
        <translation>&amp;Download Here</translation>
    </message>
    <message id="transfer.upresult">
        <source>%1 files uploaded.</source>
        <translation>%1 files uploaded.</translation>
    </message>
    <message id="transfer.upresult.one">
        <source>1 file uploaded.</source>
        <translation>1 file uploaded.</translation>
    </message>
    <message id="transfer.downresult">
        <source>%1 files downloaded.</source>
        <translation>%1 files downloaded.</translation>
    </message>
    <message id="transfer.downresult.one">
        <source>1 file downloaded.</source>
        <translation>1 file downloaded.</translation>
    </message>
    <message id="transfer.cancelled">
        <source>Stopped.</source>
        <translation>Stopped.</translation>
    </message>
    <message id="transfer.failed">
        <source>Some files could not be transferred</source>
        <translation>Some files could not be transferred</translation>
    </message>
    <message id="transfer.more">
        <source>…and %1 more</source>
        <translation>…and %1 more</translation>
    </message>
    <message id="delete.title.one">
        <source>Delete “%1”?</source>
        <translation>Delete “%1”?</translation>
    </message>
    <message id="delete.info">
        <source>The files are removed from your Dropbox. While the service keeps them, View &gt; Show Deleted Files brings them back.</source>
        <translation>The files are removed from your Dropbox. While the service keeps them, View &gt; Show Deleted Files brings them back.</translation>
    </message>
    <message id="button.delete">
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message id="delete.progress">
        <source>Deleting %1 of %2…</source>
        <translation>Deleting %1 of %2…</translation>
    </message>
    <message id="delete.progress.one">
        <source>Deleting…</source>
        <translation>Deleting…</translation>
    </message>
    <message id="delete.failed">
        <source>Some items could not be deleted</source>
        <translation>Some items could not be deleted</translation>
    </message>
    <message id="folder.prompt">
        <source>&amp;Name of the new folder:</source>
        <translation>&amp;Name of the new folder:</translation>
    </message>
    <message id="folder.default">
        <source>untitled folder</source>
        <translation>untitled folder</translation>
    </message>
    <message id="button.create">
        <source>C&amp;reate</source>
        <translation>C&amp;reate</translation>
    </message>
    <message id="folder.creating">
        <source>Creating folder…</source>
        <translation>Creating folder…</translation>
    </message>
    <message id="transfer.cancelling">
        <source>Stopping…</source>
        <translation>Stopping…</translation>
    </message>
    <message id="transfer.waiting">
        <source>Waiting to try again…</source>
        <translation>Waiting to try again…</translation>
    </message>
    <message id="transfer.up">
        <source>Uploading “%1”</source>
        <translation>Uploading “%1”</translation>
    </message>
    <message id="transfer.down">
        <source>Downloading “%1”</source>
        <translation>Downloading “%1”</translation>
    </message>
    <message id="transfer.nth">
        <source> (%1 of %2)</source>
        <translation> (%1 of %2)</translation>
    </message>
    <message id="transfer.remaining">
        <source>%1 more files were not transferred.</source>
        <translation>%1 more files were not transferred.</translation>
    </message>
    <message id="transfer.remaining.one">
        <source>1 more file was not transferred.</source>
        <translation>1 more file was not transferred.</translation>
    </message>
    <message id="exists.title">
        <source>An item named “%1” already exists.</source>
        <translation>An item named “%1” already exists.</translation>
    </message>
    <message id="exists.info.up">
        <source>Keep both, skip this file, or replace the item in your Dropbox?</source>
        <translation>Keep both, skip this file, or replace the item in your Dropbox?</translation>
    </message>
    <message id="exists.info.down">
        <source>Keep both, skip this file, or replace the file in the download folder?</source>
        <translation>Keep both, skip this file, or replace the file in the download folder?</translation>
    </message>
    <message id="exists.keepboth">
        <source>&amp;Keep Both</source>
        <translation>&amp;Keep Both</translation>
    </message>
    <message id="exists.skip">
        <source>&amp;Skip</source>
        <translation>&amp;Skip</translation>
    </message>
    <message id="exists.replace">
        <source>&amp;Replace</source>
        <translation>&amp;Replace</translation>
    </message>
    <message id="exists.stop">
        <source>St&amp;op</source>
        <translation>St&amp;op</translation>
    </message>
    <message id="err.1">
        <source>The network is unavailable, or the connection was interrupted.</source>
        <translation>The network is unavailable, or the connection was interrupted.</translation>
    </message>
    <message id="err.2">
        <source>The connection timed out.</source>
        <translation>The connection timed out.</translation>
    </message>
    <message id="err.3">
        <source>A secure connection could not be established (certificate or TLS error).</source>
        <translation>A secure connection could not be established (certificate or TLS error).</translation>
    </message>
    <message id="err.4">
        <source>The request was refused as invalid.</source>
        <translation>The request was refused as invalid.</translation>
    </message>
    <message id="err.5">
        <source>The login is invalid or has expired. Please connect again.</source>
        <translation>The login is invalid or has expired. Please connect again.</translation>
    </message>
    <message id="err.6">
        <source>You do not have permission for this operation.</source>
        <translation>You do not have permission for this operation.</translation>
    </message>
    <message id="err.7">
        <source>Dropbox could not complete the operation.</source>
        <translation>Dropbox could not complete the operation.</translation>
    </message>
    <message id="err.8">
        <source>Too many requests. Please wait a moment and try again.</source>
        <translation>Too many requests. Please wait a moment and try again.</translation>
    </message>
    <message id="err.9">
        <source>An error occurred on the Dropbox server.</source>
        <translation>An error occurred on the Dropbox server.</translation>
    </message>
    <message id="err.10">
        <source>The server sent an unexpected response.</source>
        <translation>The server sent an unexpected response.</translation>
    </message>
    <message id="err.11">
        <source>Stopped.</source>
        <translation>Stopped.</translation>
    </message>
    <message id="err.12">
        <source>A file on this computer could not be read or written.</source>
        <translation>A file on this computer could not be read or written.</translation>
    </message>
    <message id="err.13">
        <source>The file failed verification (content hash mismatch).</source>
        <translation>The file failed verification (content hash mismatch).</translation>
    </message>
    <message id="err.14">
        <source>An item with the same name already exists (it was not overwritten).</source>
        <translation>An item with the same name already exists (it was not overwritten).</translation>
    </message>
    <message id="err.15">
        <source>The file is too large (the limit is about 2 TiB).</source>
        <translation>The file is too large (the limit is about 2 TiB).</translation>
    </message>
    <message id="err.16">
        <source>The outcome could not be confirmed. Please check the item in your Dropbox.</source>
        <translation>The outcome could not be confirmed. Please check the item in your Dropbox.</translation>
    </message>
    <message id="err.17">
        <source>Internal error (out of memory?).</source>
        <translation>Internal error (out of memory?).</translation>
    </message>
    <message id="err.18">
        <source>This needs a permission your login does not have yet. Connecting again grants it.</source>
        <translation>This needs a permission your login does not have yet. Connecting again grants it.</translation>
    </message>
    <message id="kind.deleted">
        <source>Deleted</source>
        <translation>Deleted</translation>
    </message>
    <message id="menu.view">
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message id="menu.copylink">
        <source>Copy Lin&amp;k</source>
        <translation>Copy Lin&amp;k</translation>
    </message>
    <message id="menu.copydownloadlink">
        <source>Cop&amp;y Download Link</source>
        <translation>Cop&amp;y Download Link</translation>
    </message>
    <message id="menu.restore">
        <source>Re&amp;store</source>
        <translation>Re&amp;store</translation>
    </message>
    <message id="menu.versions">
        <source>&amp;Versions…</source>
        <translation>&amp;Versions…</translation>
    </message>
    <message id="menu.properties">
        <source>Propert&amp;ies</source>
        <translation>Propert&amp;ies</translation>
    </message>
    <message id="menu.showdeleted">
        <source>Show &amp;Deleted Files</source>
        <translation>Show &amp;Deleted Files</translation>
    </message>
    <message id="empty.deletedfolder">
        <source>No deleted file of this folder is kept.</source>
        <translation>No deleted file of this folder is kept.</translation>
    </message>
    <message id="links.notauthorized">
        <source>This account cannot give links an expiry.</source>
        <translation>This account cannot give links an expiry.</translation>
    </message>
    <message id="restore.noversion">
        <source>no version of it is kept</source>
        <translation>no version of it is kept</translation>
    </message>
    <message id="restore.remaining">
        <source>%1 more files were not restored.</source>
        <translation>%1 more files were not restored.</translation>
    </message>
    <message id="restore.remaining.one">
        <source>1 more file was not restored.</source>
        <translation>1 more file was not restored.</translation>
    </message>
    <message id="link.progress">
        <source>Getting the link to “%1”…</source>
        <translation>Getting the link to “%1”…</translation>
    </message>
    <message id="link.missingscope">
        <source>Links need a permission that this sign-in does not have yet. Disconnect and connect again to grant it.</source>
        <translation>Links need a permission that this sign-in does not have yet. Disconnect and connect again to grant it.</translation>
    </message>
    <message id="link.copied">
        <source>Copied the link to “%1”.</source>
        <translation>Copied the link to “%1”.</translation>
    </message>
    <message id="link.copied.download">
        <source>Copied the download link to “%1”.</source>
        <translation>Copied the download link to “%1”.</translation>
    </message>
    <message id="restore.title.one">
        <source>Restore “%1”?</source>
        <translation>Restore “%1”?</translation>
    </message>
    <message id="restore.title">
        <source>Restore %1 files?</source>
        <translation>Restore %1 files?</translation>
    </message>
    <message id="restore.info">
        <source>Each file comes back as the last version it had, where it was.</source>
        <translation>Each file comes back as the last version it had, where it was.</translation>
    </message>
    <message id="button.restore">
        <source>Restore</source>
        <translation>Restore</translation>
    </message>
    <message id="restore.progress">
        <source>Restoring…</source>
        <translation>Restoring…</translation>
    </message>
    <message id="restore.done">
        <source>%1 files restored</source>
        <translation>%1 files restored</translation>
    </message>
    <message id="restore.done.one">
        <source>1 file restored</source>
        <translation>1 file restored</translation>
    </message>
    <message id="restore.failed">
        <source>Some files could not be restored.</source>
        <translation>Some files could not be restored.</translation>
    </message>
    <message id="deleted.probe">
        <source>Looking at “%1”…</source>
        <translation>Looking at “%1”…</translation>
    </message>
    <message id="prop.title">
        <source>%1 Properties</source>
        <translation>%1 Properties</translation>
    </message>
    <message id="prop.tab.general">
        <source>&amp;General</source>
        <translation>&amp;General</translation>
    </message>
    <message id="prop.tab.versions">
        <source>&amp;Versions</source>
        <translation>&amp;Versions</translation>
    </message>
    <message id="prop.tab.links">
        <source>&amp;Links</source>
        <translation>&amp;Links</translation>
    </message>
    <message id="prop.label.name">
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message id="prop.label.kind">
        <source>Kind:</source>
        <translation>Kind:</translation>
    </message>
    <message id="prop.label.folder">
        <source>Folder:</source>
        <translation>Folder:</translation>
    </message>
    <message id="prop.label.size">
        <source>Size:</source>
        <translation>Size:</translation>
    </message>
    <message id="prop.label.modified">
        <source>Modified:</source>
        <translation>Modified:</translation>
    </message>
    <message id="prop.label.servermodified">
        <source>At the service:</source>
        <translation>At the service:</translation>
    </message>
    <message id="prop.label.rev">
        <source>Revision:</source>
        <translation>Revision:</translation>
    </message>
    <message id="prop.label.hash">
        <source>Content hash:</source>
        <translation>Content hash:</translation>
    </message>
    <message id="prop.label.id">
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message id="prop.label.contents">
        <source>Contents:</source>
        <translation>Contents:</translation>
    </message>
    <message id="prop.sizebytes">
        <source>%1 (%2 bytes)</source>
        <translation>%1 (%2 bytes)</translation>
    </message>
    <message id="prop.folders">
        <source>%1 folders</source>
        <translation>%1 folders</translation>
    </message>
    <message id="prop.folders.one">
        <source>1 folder</source>
        <translation>1 folder</translation>
    </message>
    <message id="prop.files">
        <source>%1 files</source>
        <translation>%1 files</translation>
    </message>
    <message id="prop.files.one">
        <source>1 file</source>
        <translation>1 file</translation>
    </message>
    <message id="prop.counting">
        <source>%1, %2, %3 so far…</source>
        <translation>%1, %2, %3 so far…</translation>
    </message>
    <message id="prop.countstopped">
        <source>Stopped at %1, %2, %3</source>
        <translation>Stopped at %1, %2, %3</translation>
    </message>
    <message id="prop.counted">
        <source>%1, %2, %3</source>
        <translation>%1, %2, %3</translation>
    </message>
    <message id="prop.count">
        <source>C&amp;ount</source>
        <translation>C&amp;ount</translation>
    </message>
    <message id="prop.asking">
        <source>Asking the service…</source>
        <translation>Asking the service…</translation>
    </message>
    <message id="prop.notcounted">
        <source>Not counted</source>
        <translation>Not counted</translation>
    </message>
    <message id="versions.col.saved">
        <source>Saved</source>
        <translation>Saved</translation>
    </message>
    <message id="versions.open">
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message id="versions.download">
        <source>&amp;Download…</source>
        <translation>&amp;Download…</translation>
    </message>
    <message id="versions.restore">
        <source>&amp;Restore…</source>
        <translation>&amp;Restore…</translation>
    </message>
    <message id="versions.loading">
        <source>Asking the service for the versions…</source>
        <translation>Asking the service for the versions…</translation>
    </message>
    <message id="versions.current">
        <source>Current</source>
        <translation>Current</translation>
    </message>
    <message id="versions.count">
        <source>%1 versions</source>
        <translation>%1 versions</translation>
    </message>
    <message id="versions.count.one">
        <source>1 version</source>
        <translation>1 version</translation>
    </message>
    <message id="versions.deleted">
        <source>The file is deleted; the newest version is the one it had last.</source>
        <translation>The file is deleted; the newest version is the one it had last.</translation>
    </message>
    <message id="versions.windowbusy">
        <source>Wait until the window is done with what it does.</source>
        <translation>Wait until the window is done with what it does.</translation>
    </message>
    <message id="versions.downloading">
        <source>Downloading the version from %1…</source>
        <translation>Downloading the version from %1…</translation>
    </message>
    <message id="versions.saved">
        <source>Saved the version from %1 as “%2”.</source>
        <translation>Saved the version from %1 as “%2”.</translation>
    </message>
    <message id="versions.restore.title">
        <source>Restore the version of “%1” from %2?</source>
        <translation>Restore the version of “%1” from %2?</translation>
    </message>
    <message id="versions.restore.info">
        <source>The file becomes that version again; the version it is now stays among its versions.</source>
        <translation>The file becomes that version again; the version it is now stays among its versions.</translation>
    </message>
    <message id="versions.restoring">
        <source>Restoring the version from %1…</source>
        <translation>Restoring the version from %1…</translation>
    </message>
    <message id="versions.restored">
        <source>Restored the version: it is the file's current version now.</source>
        <translation>Restored the version: it is the file's current version now.</translation>
    </message>
    <message id="links.never">
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message id="links.col.address">
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message id="links.col.expires">
        <source>Expires</source>
        <translation>Expires</translation>
    </message>
    <message id="links.create">
        <source>&amp;New Link</source>
        <translation>&amp;New Link</translation>
    </message>
    <message id="links.copy">
        <source>Co&amp;py</source>
        <translation>Co&amp;py</translation>
    </message>
    <message id="links.setexpiry">
        <source>&amp;Set Expiry</source>
        <translation>&amp;Set Expiry</translation>
    </message>
    <message id="links.removeexpiry">
        <source>Re&amp;move Expiry</source>
        <translation>Re&amp;move Expiry</translation>
    </message>
    <message id="links.revoke">
        <source>&amp;Revoke…</source>
        <translation>&amp;Revoke…</translation>
    </message>
    <message id="links.count">
        <source>%1 links</source>
        <translation>%1 links</translation>
    </message>
    <message id="links.count.one">
        <source>1 link</source>
        <translation>1 link</translation>
    </message>
    <message id="links.created">
        <source>The item has a link.</source>
        <translation>The item has a link.</translation>
    </message>
    <message id="links.copied">
        <source>Copied the address.</source>
        <translation>Copied the address.</translation>
    </message>
    <message id="links.expiryremoved">
        <source>The link no longer expires.</source>
        <translation>The link no longer expires.</translation>
    </message>
    <message id="links.expiryset">
        <source>The link expires at the end of the day chosen.</source>
        <translation>The link expires at the end of the day chosen.</translation>
    </message>
    <message id="links.revoke.title">
        <source>Revoke the link?</source>
        <translation>Revoke the link?</translation>
    </message>
    <message id="links.revoke.info">
        <source>Whoever has its address can no longer open it. A new link gets a new address.</source>
        <translation>Whoever has its address can no longer open it. A new link gets a new address.</translation>
    </message>
    <message id="button.revoke">
        <source>&amp;Revoke</source>
        <translation>&amp;Revoke</translation>
    </message>
    <message id="links.revoked">
        <source>The link is revoked.</source>
        <translation>The link is revoked.</translation>
    </message>
    <message id="keychain.error">
        <source>The keyring reported an error (status %1).</source>
        <translation>The keyring reported an error (status %1).</translation>
    </message>
    <message id="delete.changed">
        <source>the file was changed after the folder was listed</source>
        <translation>the file was changed after the folder was listed</translation>
    </message>
    <message id="delete.unknown">
        <source>it could not be confirmed whether the file was deleted</source>
        <translation>it could not be confirmed whether the file was deleted</translation>
    </message>
    <message id="delete.remaining">
        <source>%1 more items were not deleted.</source>
        <translation>%1 more items were not deleted.</translation>
    </message>
    <message id="delete.remaining.one">
        <source>1 more item was not deleted.</source>
        <translation>1 more item was not deleted.</translation>
    </message>
    <message id="transfer.nofolder">
        <source>Folders cannot be uploaded.</source>
        <translation>Folders cannot be uploaded.</translation>
    </message>
    <message id="delete.unknownfolder">
        <source>it could not be confirmed whether the folder was deleted</source>
        <translation>it could not be confirmed whether the folder was deleted</translation>
    </message>
    <message id="rename.badname">
        <source>A name cannot be empty or contain “/”.</source>
        <translation>A name cannot be empty or contain “/”.</translation>
    </message>
    <message id="rename.different">
        <source>The service named it “%1”.</source>
        <translation>The service named it “%1”.</translation>
    </message>
    <message id="rename.leftat">
        <source>It was left under the temporary name “%1”.</source>
        <translation>It was left under the temporary name “%1”.</translation>
    </message>
    <message id="drag.refused">
        <source>The window system refused the drag; use Download instead.</source>
        <translation>The window system refused the drag; use Download instead.</translation>
    </message>
    <message id="login.saved.unreadable">
        <source>The saved login could not be read from the keyring (status %1).</source>
        <translation>The saved login could not be read from the keyring (status %1).</translation>
    </message>
    <message id="login.saved.missing">
        <source>The saved login is no longer in the keyring (status %1). Please connect again.</source>
        <translation>The saved login is no longer in the keyring (status %1). Please connect again.</translation>
    </message>
    <message id="login.badcode">
        <source>The code was not accepted. Check it and try it again, or copy a new code from the page.</source>
        <translation>The code was not accepted. Check it and try it again, or copy a new code from the page.</translation>
    </message>
    <message id="login.notsaved.info">
        <source>You are connected for this session only; the login did not read back from the keyring (result %1).</source>
        <translation>You are connected for this session only; the login did not read back from the keyring (result %1).</translation>
    </message>
    <message id="logout.manual">
        <source>Access could not be revoked; remove Wrenfold from the connected apps in your Dropbox account settings.</source>
        <translation>Access could not be revoked; remove Wrenfold from the connected apps in your Dropbox account settings.</translation>
    </message>
    <message id="login.title">
        <source>Connect to Dropbox</source>
        <translation>Connect to Dropbox</translation>
    </message>
    <message id="login.method">
        <source>Sign in:</source>
        <translation>Sign in:</translation>
    </message>
    <message id="login.method.phone">
        <source>With my p&amp;hone</source>
        <translation>With my p&amp;hone</translation>
    </message>
    <message id="login.method.type">
        <source>By &amp;typing the code</source>
        <translation>By &amp;typing the code</translation>
    </message>
    <message id="login.step1">
        <source>1. Scan this code with your phone and allow access.</source>
        <translation>1. Scan this code with your phone and allow access.</translation>
    </message>
    <message id="login.step2">
        <source>2. Scan this code and send the code that Dropbox showed you.</source>
        <translation>2. Scan this code and send the code that Dropbox showed you.</translation>
    </message>
    <message id="login.hint1">
        <source>When the phone shows a code, click Next.</source>
        <translation>When the phone shows a code, click Next.</translation>
    </message>
    <message id="login.hint2">
        <source>The phone must be on the same network as this computer.</source>
        <translation>The phone must be on the same network as this computer.</translation>
    </message>
    <message id="login.url">
        <source>Or open this address in any browser:</source>
        <translation>Or open this address in any browser:</translation>
    </message>
    <message id="login.copy">
        <source>Co&amp;py</source>
        <translation>Co&amp;py</translation>
    </message>
    <message id="login.count">
        <source>%1 / %2 characters</source>
        <translation>%1 / %2 characters</translation>
    </message>
    <message id="login.noserver">
        <source>The phone page could not be started on this network.</source>
        <translation>The phone page could not be started on this network.</translation>
    </message>
    <message id="login.noaddress">
        <source>No address on a private network was found, so a phone cannot reach this computer. Sign in by typing the code.</source>
        <translation>No address on a private network was found, so a phone cannot reach this computer. Sign in by typing the code.</translation>
    </message>
    <message id="login.connecting">
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message id="button.connect">
        <source>C&amp;onnect</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message id="button.next">
        <source>&amp;Next</source>
        <translation>&amp;Next</translation>
    </message>
    <message id="button.back">
        <source>&amp;Back</source>
        <translation>&amp;Back</translation>
    </message>
    <message id="page.title">
        <source>Wrenfold sign-in</source>
        <translation>Wrenfold sign-in</translation>
    </message>
    <message id="page.instruction">
        <source>Paste the code that Dropbox showed you, then press Send.</source>
        <translation>Paste the code that Dropbox showed you, then press Send.</translation>
    </message>
    <message id="page.placeholder">
        <source>Authorization code</source>
        <translation>Authorization code</translation>
    </message>
    <message id="page.button">
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message id="page.done">
        <source>Thank you. You can go back to your computer now.</source>
        <translation>Thank you. You can go back to your computer now.</translation>
    </message>
    <message id="page.invalid">
        <source>That code does not look right. Please try again.</source>
        <translation>That code does not look right. Please try again.</translation>
    </message>
    <message id="成功">
        <source>Success</source>
        <translation>Success</translation>
    </message>
    <message id="ネットワークに接続できません（または通信が途中で切れました）">
        <source>Cannot reach the network (or the connection broke off)</source>
        <translation>Cannot reach the network (or the connection broke off)</translation>
    </message>
    <message id="通信がタイムアウトしました">
        <source>The connection timed out</source>
        <translation>The connection timed out</translation>
    </message>
    <message id="安全な接続を確立できません（証明書またはTLSのエラー）">
        <source>Cannot establish a secure connection (certificate or TLS error)</source>
        <translation>Cannot establish a secure connection (certificate or TLS error)</translation>
    </message>
    <message id="要求が不正です（アプリの不具合の可能性）">
        <source>The request was invalid (possibly a fault of the application)</source>
        <translation>The request was invalid (possibly a fault of the application)</translation>
    </message>
    <message id="認証が無効または期限切れです。再接続が必要です">
        <source>The login is invalid or has expired; please connect again</source>
        <translation>The login is invalid or has expired; please connect again</translation>
    </message>
    <message id="この操作の権限がありません">
        <source>Not permitted</source>
        <translation>Not permitted</translation>
    </message>
    <message id="Dropbox側で操作を完了できませんでした">
        <source>Dropbox could not complete the operation</source>
        <translation>Dropbox could not complete the operation</translation>
    </message>
    <message id="要求が多すぎます。しばらく待ってから再試行してください">
        <source>Too many requests; please wait and try again</source>
        <translation>Too many requests; please wait and try again</translation>
    </message>
    <message id="Dropboxのサーバでエラーが発生しました">
        <source>Dropbox server error</source>
        <translation>Dropbox server error</translation>
    </message>
    <message id="サーバの応答が不正です">
        <source>Unexpected server response</source>
        <translation>Unexpected server response</translation>
    </message>
    <message id="中止しました">
        <source>Stopped</source>
        <translation>Stopped</translation>
    </message>
    <message id="内容の検証に失敗しました（content_hash 不一致）">
        <source>Verification failed (content hash mismatch)</source>
        <translation>Verification failed (content hash mismatch)</translation>
    </message>
    <message id="同じ名前のファイルがあります（上書きしません）">
        <source>A file of that name exists (not overwritten)</source>
        <translation>A file of that name exists (not overwritten)</translation>
    </message>
    <message id="ファイルが大きすぎます（上限は約 2 TiB）">
        <source>The file is too large (limit about 2 TiB)</source>
        <translation>The file is too large (limit about 2 TiB)</translation>
    </message>
    <message id="送信結果を確認できませんでした。Dropbox上の状態を確認してください">
        <source>The outcome could not be confirmed; please check your Dropbox</source>
        <translation>The outcome could not be confirmed; please check your Dropbox</translation>
    </message>
    <message id="内部エラー（メモリ不足など）">
        <source>Internal error (out of memory?)</source>
        <translation>Internal error (out of memory?)</translation>
    </message>
    <message id="この操作の権限がまだありません。再接続すると新しい権限が付与されます">
        <source>this needs a permission the login does not have yet; connecting again grants it</source>
        <translation>this needs a permission the login does not have yet; connecting again grants it</translation>
    </message>
    <message id="不明なエラー">
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message id="(秘密情報を含むため省略)">
        <source>(left out because it contained a secret)</source>
        <translation>(left out because it contained a secret)</translation>
    </message>
    <message id="ファイルではありません">
        <source>not a file</source>
        <translation>not a file</translation>
    </message>
    <message id="保存できないファイル名です">
        <source>the file name cannot be saved</source>
        <translation>the file name cannot be saved</translation>
    </message>
    <message id="保存先のパスが長すぎます">
        <source>the destination path is too long</source>
        <translation>the destination path is too long</translation>
    </message>
    <message id="フォルダなど、入れ替えられない項目です">
        <source>the item there cannot be replaced (a folder or similar)</source>
        <translation>the item there cannot be replaced (a folder or similar)</translation>
    </message>
    <message id="保存先フォルダを確認できません">
        <source>cannot check the destination folder</source>
        <translation>cannot check the destination folder</translation>
    </message>
    <message id="保存先の空き容量が足りません">
        <source>not enough free space at the destination</source>
        <translation>not enough free space at the destination</translation>
    </message>
    <message id="一時ファイルを作れません">
        <source>cannot create the temporary file</source>
        <translation>cannot create the temporary file</translation>
    </message>
    <message id="一時ファイルに書き込めません">
        <source>cannot write the temporary file</source>
        <translation>cannot write the temporary file</translation>
    </message>
    <message id="応答に検証用の情報がありません">
        <source>the answer has no verification data</source>
        <translation>the answer has no verification data</translation>
    </message>
    <message id="ディスクへの書き込みを完了できません">
        <source>cannot finish writing to the disk</source>
        <translation>cannot finish writing to the disk</translation>
    </message>
    <message id="正式な名前で保存できません">
        <source>cannot save under the final name</source>
        <translation>cannot save under the final name</translation>
    </message>
    <message id="送信するファイルを開けません">
        <source>cannot open the file to send</source>
        <translation>cannot open the file to send</translation>
    </message>
    <message id="通常のファイルではありません（フォルダやパッケージは送れません）">
        <source>not a regular file (folders and packages cannot be sent)</source>
        <translation>not a regular file (folders and packages cannot be sent)</translation>
    </message>
    <message id="送信先のパスが不正です">
        <source>the destination path is invalid</source>
        <translation>the destination path is invalid</translation>
    </message>
    <message id="Dropbox の空き容量が足りません">
        <source>not enough free space in your Dropbox</source>
        <translation>not enough free space in your Dropbox</translation>
    </message>
    <message id="送信中にファイルが変更されました">
        <source>the file changed while it was being sent</source>
        <translation>the file changed while it was being sent</translation>
    </message>
    <message id="サービスがファイルの別の部分を送ってきました">
        <source>the service sent the wrong part of the file</source>
        <translation>the service sent the wrong part of the file</translation>
    </message>
    <message id="受信したデータが通知されたファイルサイズを超えています">
        <source>the service sent more than the announced size of the file</source>
        <translation>the service sent more than the announced size of the file</translation>
    </message>
    <message id="項目の名前が空です">
        <source>the service gave the item an empty name</source>
        <translation>the service gave the item an empty name</translation>
    </message>
    <message id="項目の大きさが不正です">
        <source>the service gave the item a size that is not valid</source>
        <translation>the service gave the item a size that is not valid</translation>
    </message>
    <message id="空のページが続いたため一覧の取得を打ち切りました">
        <source>the listing was given up after a long run of empty pages</source>
        <translation>the listing was given up after a long run of empty pages</translation>
    </message>
    <message id="同じ項目が繰り返し返されたため一覧の取得を打ち切りました">
        <source>the listing was given up because the service sent the same items again</source>
        <translation>the listing was given up because the service sent the same items again</translation>
    </message>
    <message id="同じ結果が繰り返し返されたため検索を打ち切りました">
        <source>the search was given up because the service sent the same results again</source>
        <translation>the search was given up because the service sent the same results again</translation>
    </message>
    <message id="新しい結果のないページが続いたため検索を打ち切りました">
        <source>the search was given up after a long run of pages without new results</source>
        <translation>the search was given up after a long run of pages without new results</translation>
    </message>
    <message id="送信中にファイルが短くなりました">
        <source>the file became shorter while it was being sent</source>
        <translation>the file became shorter while it was being sent</translation>
    </message>
    <message id="送信するファイルを読み込めません">
        <source>cannot read the file being sent</source>
        <translation>cannot read the file being sent</translation>
    </message>
    <message id="フォルダをそれ自身の中へは移動できません">
        <source>a folder cannot be moved into itself</source>
        <translation>a folder cannot be moved into itself</translation>
    </message>
    <message id="一覧の取得後にファイルが変更されました">
        <source>the file was changed after the folder was listed</source>
        <translation>the file was changed after the folder was listed</translation>
    </message>
    <message id="内容のハッシュを計算できませんでした">
        <source>the content hash could not be computed</source>
        <translation>the content hash could not be computed</translation>
    </message>
    <message id="panel.title">
        <source>Transfers</source>
        <translation>Transfers</translation>
    </message>
    <message id="panel.col.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="panel.col.folder">
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message id="panel.col.direction">
        <source>Direction</source>
        <translation>Direction</translation>
    </message>
    <message id="panel.col.progress">
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message id="panel.col.bytes">
        <source>Transferred</source>
        <translation>Transferred</translation>
    </message>
    <message id="panel.col.speed">
        <source>Speed</source>
        <translation>Speed</translation>
    </message>
    <message id="panel.col.left">
        <source>Time Left</source>
        <translation>Time Left</translation>
    </message>
    <message id="panel.col.state">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="panel.dir.up">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="panel.dir.down">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="panel.state.queued">
        <source>Queued</source>
        <translation>Queued</translation>
    </message>
    <message id="panel.state.running">
        <source>Transferring</source>
        <translation>Transferring</translation>
    </message>
    <message id="panel.state.retry">
        <source>%1: retrying</source>
        <translation>%1: retrying</translation>
    </message>
    <message id="panel.state.retrywhy">
        <source>%1: retrying, %2</source>
        <translation>%1: retrying, %2</translation>
    </message>
    <message id="panel.state.done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="panel.state.failed">
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message id="panel.state.failedwhy">
        <source>Failed: %1</source>
        <translation>Failed: %1</translation>
    </message>
    <message id="panel.state.skipped">
        <source>Skipped</source>
        <translation>Skipped</translation>
    </message>
    <message id="panel.state.stopped">
        <source>Stopped</source>
        <translation>Stopped</translation>
    </message>
    <message id="panel.stop">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="panel.retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message id="panel.stopall">
        <source>Stop All</source>
        <translation>Stop All</translation>
    </message>
    <message id="panel.clear">
        <source>Clear Finished</source>
        <translation>Clear Finished</translation>
    </message>
    <message id="panel.hidefinished">
        <source>Hide Finished</source>
        <translation>Hide Finished</translation>
    </message>
    <message id="panel.speed">
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message id="panel.left.seconds">
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message id="panel.left.minutes">
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message id="panel.left.hours">
        <source>%1 h</source>
        <translation>%1 h</translation>
    </message>
    <message id="panel.left.hoursminutes">
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message id="panel.files">
        <source>%1 of %2 files</source>
        <translation>%1 of %2 files</translation>
    </message>
    <message id="panel.files.one">
        <source>%1 of 1 file</source>
        <translation>%1 of 1 file</translation>
    </message>
    <message id="panel.bytes">
        <source>%1 of %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message id="panel.totals">
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message id="panel.totals.rate">
        <source>%1, %2, %3, %4 left</source>
        <translation>%1, %2, %3, %4 left</translation>
    </message>
    <message id="prefs.title">
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message id="prefs.lanes">
        <source>&amp;Parallel transfers:</source>
        <translation>&amp;Parallel transfers:</translation>
    </message>
    <message id="prefs.lanes.hint">
        <source>How many requests transfers send at the same time, from 1 to 16; a big file takes several.</source>
        <translation>How many requests transfers send at the same time, from 1 to 16; a big file takes several.</translation>
    </message>
    <message id="prefs.transfers">
        <source>Transfers</source>
        <translation>Transfers</translation>
    </message>
    <message id="prefs.limit.down">
        <source>Limit &amp;download speed:</source>
        <translation>Limit &amp;download speed:</translation>
    </message>
    <message id="prefs.limit.up">
        <source>Limit &amp;upload speed:</source>
        <translation>Limit &amp;upload speed:</translation>
    </message>
    <message id="prefs.limit.unit">
        <source> KiB/s</source>
        <translation> KiB/s</translation>
    </message>
    <message id="prefs.limit.hint">
        <source>Every transfer under way shares a limit, and a change applies at once.</source>
        <translation>Every transfer under way shares a limit, and a change applies at once.</translation>
    </message>
    <message id="prefs.ok">
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message id="notify.title">
        <source>Transfers finished</source>
        <translation>Transfers finished</translation>
    </message>
    <message id="notify.title.failed">
        <source>Transfers finished with errors</source>
        <translation>Transfers finished with errors</translation>
    </message>
    <message id="notify.done">
        <source>%1 files transferred.</source>
        <translation>%1 files transferred.</translation>
    </message>
    <message id="notify.done.one">
        <source>1 file transferred.</source>
        <translation>1 file transferred.</translation>
    </message>
    <message id="notify.failed">
        <source>%1 files could not be transferred.</source>
        <translation>%1 files could not be transferred.</translation>
    </message>
    <message id="notify.failed.one">
        <source>1 file could not be transferred.</source>
        <translation>1 file could not be transferred.</translation>
    </message>
    <message id="pathbar.root">
        <source>Dropbox</source>
        <translation>Dropbox</translation>
    </message>
    <message id="pathbar.hidden">
        <source>Folders in between</source>
        <translation>Folders in between</translation>
    </message>
    <message id="pathbar.placeholder">
        <source>Type a path such as /Photos/2024 and press Enter</source>
        <translation>Type a path such as /Photos/2024 and press Enter</translation>
    </message>
    <message id="about.title">
        <source>About Wrenfold</source>
        <translation>About Wrenfold</translation>
    </message>
    <message id="about.version">
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message id="about.description">
        <source>A desktop client for one Dropbox account.</source>
        <translation>A desktop client for one Dropbox account.</translation>
    </message>
    <message id="about.libraries">
        <source>Built with these libraries:</source>
        <translation>Built with these libraries:</translation>
    </message>
    <message id="about.atbuild">
        <source>%1 (at build time)</source>
        <translation>%1 (at build time)</translation>
    </message>
    <message id="about.licenses">
        <source>&amp;Licenses…</source>
        <translation>&amp;Licenses…</translation>
    </message>
    <message id="about.close">
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message id="viewer.close">
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message id="viewer.missing">
        <source>“%1” could not be found. The program’s files may be incomplete.</source>
        <translation>“%1” could not be found. The program’s files may be incomplete.</translation>
    </message>
    <message id="viewer.unreadable">
        <source>“%1” could not be read: %2</source>
        <translation>“%1” could not be read: %2</translation>
    </message>
    <message id="size.bytes.one">
        <source>1 byte</source>
        <translation>1 byte</translation>
    </message>
    <message id="account.who">
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message id="account.used">
        <source>%1 used</source>
        <translation>%1 used</translation>
    </message>
    <message id="account.space">
        <source>%1 of %2 used</source>
        <translation>%1 of %2 used</translation>
    </message>
    <message id="account.team">
        <source>%1 (team space)</source>
        <translation>%1 (team space)</translation>
    </message>
    <message id="account.line">
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message id="clipboard.cut">
        <source>%1 items to move: paste them into another folder</source>
        <translation>%1 items to move: paste them into another folder</translation>
    </message>
    <message id="clipboard.cut.one">
        <source>1 item to move: paste it into another folder</source>
        <translation>1 item to move: paste it into another folder</translation>
    </message>
    <message id="clipboard.copy">
        <source>%1 items to copy: paste them into a folder</source>
        <translation>%1 items to copy: paste them into a folder</translation>
    </message>
    <message id="clipboard.copy.one">
        <source>1 item to copy: paste it into a folder</source>
        <translation>1 item to copy: paste it into a folder</translation>
    </message>
    <message id="empty.disconnected">
        <source>Not connected to Dropbox.</source>
        <translation>Not connected to Dropbox.</translation>
    </message>
    <message id="empty.connect">
        <source>Connect…</source>
        <translation>Connect…</translation>
    </message>
    <message id="empty.folder">
        <source>This folder is empty. Drop files here to upload them.</source>
        <translation>This folder is empty. Drop files here to upload them.</translation>
    </message>
    <message id="empty.filter">
        <source>No item in this folder matches “%1”.</source>
        <translation>No item in this folder matches “%1”.</translation>
    </message>
    <message id="empty.search">
        <source>Nothing in your Dropbox matches “%1”.</source>
        <translation>Nothing in your Dropbox matches “%1”.</translation>
    </message>
    <message id="exists.applyall">
        <source>&amp;Apply to all</source>
        <translation>&amp;Apply to all</translation>
    </message>
    <message id="filter.placeholder">
        <source>Filter this folder; Enter searches your Dropbox</source>
        <translation>Filter this folder; Enter searches your Dropbox</translation>
    </message>
    <message id="help.privacy">
        <source>Privacy</source>
        <translation>Privacy</translation>
    </message>
    <message id="help.licenses">
        <source>Licenses</source>
        <translation>Licenses</translation>
    </message>
    <message id="menu.rename">
        <source>Ren&amp;ame</source>
        <translation>Ren&amp;ame</translation>
    </message>
    <message id="menu.find">
        <source>&amp;Find…</source>
        <translation>&amp;Find…</translation>
    </message>
    <message id="menu.preferences">
        <source>P&amp;references…</source>
        <translation>P&amp;references…</translation>
    </message>
    <message id="menu.back">
        <source>&amp;Back</source>
        <translation>&amp;Back</translation>
    </message>
    <message id="menu.forward">
        <source>&amp;Forward</source>
        <translation>&amp;Forward</translation>
    </message>
    <message id="menu.location">
        <source>&amp;Location…</source>
        <translation>&amp;Location…</translation>
    </message>
    <message id="tool.back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="tool.forward">
        <source>Forward</source>
        <translation>Forward</translation>
    </message>
    <message id="open.progress">
        <source>Opening “%1”…</source>
        <translation>Opening “%1”…</translation>
    </message>
    <message id="open.done">
        <source>Opened “%1”</source>
        <translation>Opened “%1”</translation>
    </message>
    <message id="open.noapp">
        <source>No application could open “%1”.</source>
        <translation>No application could open “%1”.</translation>
    </message>
    <message id="open.nocache">
        <source>“%1” could not be opened: the cache folder cannot be written.</source>
        <translation>“%1” could not be opened: the cache folder cannot be written.</translation>
    </message>
    <message id="path.notfound">
        <source>There is no folder “%1” in your Dropbox.</source>
        <translation>There is no folder “%1” in your Dropbox.</translation>
    </message>
    <message id="relocate.moving">
        <source>Moving “%1”…</source>
        <translation>Moving “%1”…</translation>
    </message>
    <message id="relocate.copying">
        <source>Copying “%1”…</source>
        <translation>Copying “%1”…</translation>
    </message>
    <message id="relocate.moved">
        <source>%1 items moved</source>
        <translation>%1 items moved</translation>
    </message>
    <message id="relocate.moved.one">
        <source>1 item moved</source>
        <translation>1 item moved</translation>
    </message>
    <message id="relocate.copied">
        <source>%1 items copied</source>
        <translation>%1 items copied</translation>
    </message>
    <message id="relocate.copied.one">
        <source>1 item copied</source>
        <translation>1 item copied</translation>
    </message>
    <message id="relocate.exists.info">
        <source>Keep both (the new one gets a free name), skip this item, or stop?</source>
        <translation>Keep both (the new one gets a free name), skip this item, or stop?</translation>
    </message>
    <message id="relocate.failed">
        <source>Some items were not moved or copied</source>
        <translation>Some items were not moved or copied</translation>
    </message>
    <message id="relocate.intoitself">
        <source>“%1” cannot be moved or copied into itself.</source>
        <translation>“%1” cannot be moved or copied into itself.</translation>
    </message>
    <message id="rename.progress">
        <source>Renaming “%1”…</source>
        <translation>Renaming “%1”…</translation>
    </message>
    <message id="search.progress">
        <source>Searching your Dropbox for “%1”…</source>
        <translation>Searching your Dropbox for “%1”…</translation>
    </message>
    <message id="search.count">
        <source>%1 matches for “%2”</source>
        <translation>%1 matches for “%2”</translation>
    </message>
    <message id="search.count.one">
        <source>1 match for “%1”</source>
        <translation>1 match for “%1”</translation>
    </message>
    <message id="search.more">
        <source>(the first %1 only)</source>
        <translation>(the first %1 only)</translation>
    </message>
    <message id="status.filtered">
        <source>%1 of %2 items</source>
        <translation>%1 of %2 items</translation>
    </message>
    <message id="delete.info.folders">
        <source>Folders are deleted with everything in them. While the service keeps their files, View &gt; Show Deleted Files brings them back.</source>
        <translation>Folders are deleted with everything in them. While the service keeps their files, View &gt; Show Deleted Files brings them back.</translation>
    </message>
    <message id="col.folder">
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message id="menu.uploadfolder">
        <source>Upload &amp;Folder…</source>
        <translation>Upload &amp;Folder…</translation>
    </message>
    <message id="uploadfolder.where">
        <source>Choose a folder to upload</source>
        <translation>Choose a folder to upload</translation>
    </message>
    <message id="menu.transfers">
        <source>&amp;Transfers</source>
        <translation>&amp;Transfers</translation>
    </message>
    <message id="panel.state.asking">
        <source>Name taken: waiting for your answer</source>
        <translation>Name taken: waiting for your answer</translation>
    </message>
    <message id="panel.folder.within">
        <source>%1 in %2</source>
        <translation>%1 in %2</translation>
    </message>
    <message id="panel.wait.ratelimit">
        <source>the service asked to slow down</source>
        <translation>the service asked to slow down</translation>
    </message>
    <message id="panel.wait.retry">
        <source>the connection was interrupted</source>
        <translation>the connection was interrupted</translation>
    </message>
    <message id="exists.local">
        <source>On this computer: %1, modified %2</source>
        <translation>On this computer: %1, modified %2</translation>
    </message>
    <message id="exists.local.nodate">
        <source>On this computer: %1</source>
        <translation>On this computer: %1</translation>
    </message>
    <message id="exists.remote">
        <source>In Dropbox: %1, modified %2</source>
        <translation>In Dropbox: %1, modified %2</translation>
    </message>
    <message id="exists.remote.nodate">
        <source>In Dropbox: %1</source>
        <translation>In Dropbox: %1</translation>
    </message>
    <message id="transfer.badname">
        <source>The name cannot be used on this computer</source>
        <translation>The name cannot be used on this computer</translation>
    </message>
    <message id="transfer.localinway">
        <source>An item that is not a folder has this name</source>
        <translation>An item that is not a folder has this name</translation>
    </message>
    <message id="transfer.nolocalfolder">
        <source>The folder could not be made</source>
        <translation>The folder could not be made</translation>
    </message>
    <message id="transfer.outside">
        <source>The listing puts this item outside the folder being downloaded</source>
        <translation>The listing puts this item outside the folder being downloaded</translation>
    </message>
    <message id="transfer.noparent">
        <source>The folder that holds it is not in the listing</source>
        <translation>The folder that holds it is not in the listing</translation>
    </message>
    <message id="transfer.parentrefused">
        <source>The folder that holds it was refused</source>
        <translation>The folder that holds it was refused</translation>
    </message>
    <message id="transfer.namemismatch">
        <source>The listed name is not the last part of its path</source>
        <translation>The listed name is not the last part of its path</translation>
    </message>
    <message id="transfer.link">
        <source>A symbolic link: not followed, and not uploaded</source>
        <translation>A symbolic link: not followed, and not uploaded</translation>
    </message>
    <message id="delete.waiting">
        <source>The delete waits for the transfers of these items to end</source>
        <translation>The delete waits for the transfers of these items to end</translation>
    </message>
    <message id="transfer.changed">
        <source>the file was changed after the folder was listed; Retry fetches it as it is now</source>
        <translation>the file was changed after the folder was listed; Retry fetches it as it is now</translation>
    </message>
    <message id="cli.usage">
        <source>Usage: %1 [OPTION]...</source>
        <translation>Usage: %1 [OPTION]...</translation>
    </message>
    <message id="cli.summary">
        <source>Browse, upload and download the files of your cloud storage account.</source>
        <translation>Browse, upload and download the files of your cloud storage account.</translation>
    </message>
    <message id="cli.help">
        <source>show this help and exit</source>
        <translation>show this help and exit</translation>
    </message>
    <message id="cli.version">
        <source>show the version and exit</source>
        <translation>show the version and exit</translation>
    </message>
    <message id="cli.qt">
        <source>Qt's own options, such as -platform NAME, -style NAME and -session ID, are passed on to Qt.</source>
        <translation>Qt's own options, such as -platform NAME, -style NAME and -session ID, are passed on to Qt.</translation>
    </message>
    <message id="cli.environment">
        <source>Environment, for development against the service emulator (leave it unset for the real service):</source>
        <translation>Environment, for development against the service emulator (leave it unset for the real service):</translation>
    </message>
    <message id="cli.env.origins">
        <source>the service's four origins, all four or none; only https:// values are taken</source>
        <translation>the service's four origins, all four or none; only https:// values are taken</translation>
    </message>
    <message id="cli.env.appkey">
        <source>the application key that the service knows the program by</source>
        <translation>the application key that the service knows the program by</translation>
    </message>
    <message id="cli.env.cabundle">
        <source>a PEM file of the certificate authorities to trust, instead of the shipped bundle</source>
        <translation>a PEM file of the certificate authorities to trust, instead of the shipped bundle</translation>
    </message>
    <message id="cli.env.resourcedir">
        <source>the folder of the program's resources, instead of ../share/wrenfold beside the program</source>
        <translation>the folder of the program's resources, instead of ../share/wrenfold beside the program</translation>
    </message>
    <message id="cli.unknown">
        <source>%1: unknown option “%2”</source>
        <translation>%1: unknown option “%2”</translation>
    </message>
    <message id="cli.unexpected">
        <source>%1: unexpected argument “%2”</source>
        <translation>%1: unexpected argument “%2”</translation>
    </message>
    <message id="cli.tryhelp">
        <source>Try “%1 --help” for the options.</source>
        <translation>Try “%1 --help” for the options.</translation>
    </message>
    <message id="logout.info.transfers">
        <source>The transfers under way stop, and Wrenfold signs out and forgets the saved login. You can connect again at any time.</source>
        <translation>The transfers under way stop, and Wrenfold signs out and forgets the saved login. You can connect again at any time.</translation>
    </message>
    <message id="start.origins">
        <source>Wrenfold cannot start: these settings are missing or not https:// addresses: %1. Set all four of WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN, or none.</source>
        <translation>Wrenfold cannot start: these settings are missing or not https:// addresses: %1. Set all four of WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN, or none.</translation>
    </message>
    <message id="delete.question">
        <source>Delete %1?</source>
        <translation>Delete %1?</translation>
    </message>
    <message id="delete.count.files">
        <source>%1 files</source>
        <translation>%1 files</translation>
    </message>
    <message id="delete.count.files.one">
        <source>1 file</source>
        <translation>1 file</translation>
    </message>
    <message id="delete.count.folders">
        <source>%1 folders</source>
        <translation>%1 folders</translation>
    </message>
    <message id="delete.count.folders.one">
        <source>1 folder</source>
        <translation>1 folder</translation>
    </message>
    <message id="delete.count.both">
        <source>%1 and %2</source>
        <translation>%1 and %2</translation>
    </message>
    <message id="delete.done">
        <source>%1 deleted.</source>
        <translation>%1 deleted.</translation>
    </message>
    <message id="delete.info.one">
        <source>The file is removed from your Dropbox. While the service keeps it, View &gt; Show Deleted Files brings it back.</source>
        <translation>The file is removed from your Dropbox. While the service keeps it, View &gt; Show Deleted Files brings it back.</translation>
    </message>
    <message id="delete.info.folders.one">
        <source>The folder is deleted with everything in it. While the service keeps its files, View &gt; Show Deleted Files brings them back.</source>
        <translation>The folder is deleted with everything in it. While the service keeps its files, View &gt; Show Deleted Files brings them back.</translation>
    </message>
    <message id="ファイルの読み書きに失敗しました">
        <source>A file could not be read or written</source>
        <translation>A file could not be read or written</translation>
    </message>
    <message id="ファイル名がこのコンピュータのファイルシステムには長すぎます">
        <source>The name is too long for this computer's file system</source>
        <translation>The name is too long for this computer's file system</translation>
    </message>
    <message id="panel.state.offline">
        <source>Paused until the service can be reached again</source>
        <translation>Paused until the service can be reached again</translation>
    </message>
    <message id="instance.activatefailed">
        <source>Wrenfold is already running (process %1), but its window could not be brought forward: %2</source>
        <translation>Wrenfold is already running (process %1), but its window could not be brought forward: %2</translation>
    </message>
    <message id="instance.nobus">
        <source>there is no session bus to ask it through.</source>
        <translation>there is no session bus to ask it through.</translation>
    </message>
    <message id="instance.noanswer">
        <source>it did not answer.</source>
        <translation>it did not answer.</translation>
    </message>
    <message id="instance.otherhost">
        <source>Wrenfold is already running for this user on the computer “%1” (process %2). Only one may run at a time; quit that one first.</source>
        <translation>Wrenfold is already running for this user on the computer “%1” (process %2). Only one may run at a time; quit that one first.</translation>
    </message>
    <message id="instance.nolock">
        <source>Wrenfold cannot write its lock file in “%1”, so it cannot make sure that it runs only once.</source>
        <translation>Wrenfold cannot write its lock file in “%1”, so it cannot make sure that it runs only once.</translation>
    </message>
    <message id="menu.editfile">
        <source>&amp;Edit</source>
        <translation>&amp;Edit</translation>
    </message>
    <message id="menu.openwith">
        <source>Open Wit&amp;h…</source>
        <translation>Open Wit&amp;h…</translation>
    </message>
    <message id="edit.nocache">
        <source>“%1” could not be opened for editing: the cache folder cannot be written.</source>
        <translation>“%1” could not be opened for editing: the cache folder cannot be written.</translation>
    </message>
    <message id="edit.done">
        <source>Editing “%1”: what you save is uploaded to the account</source>
        <translation>Editing “%1”: what you save is uploaded to the account</translation>
    </message>
    <message id="edit.nostart">
        <source>“%1” could not be started.</source>
        <translation>“%1” could not be started.</translation>
    </message>
    <message id="edit.saved">
        <source>Saved “%1” back to the account</source>
        <translation>Saved “%1” back to the account</translation>
    </message>
    <message id="edit.failed">
        <source>“%1” was not saved back to the account: %2</source>
        <translation>“%1” was not saved back to the account: %2</translation>
    </message>
    <message id="edit.conflict">
        <source>“%1” was changed by someone else meanwhile: the account keeps both, and your version is now “%2”. Later saves go to “%2”.</source>
        <translation>“%1” was changed by someone else meanwhile: the account keeps both, and your version is now “%2”. Later saves go to “%2”.</translation>
    </message>
    <message id="edit.conflict.title">
        <source>Both versions of “%1” kept</source>
        <translation>Both versions of “%1” kept</translation>
    </message>
    <message id="quit.edits.title">
        <source>Some changes have not been uploaded yet</source>
        <translation>Some changes have not been uploaded yet</translation>
    </message>
    <message id="quit.edits.info">
        <source>What you saved in these files has not reached the account yet:
%1

Other transfers under way stop when Wrenfold quits.</source>
        <translation>What you saved in these files has not reached the account yet:
%1

Other transfers under way stop when Wrenfold quits.</translation>
    </message>
    <message id="quit.upload">
        <source>&amp;Upload and Quit</source>
        <translation>&amp;Upload and Quit</translation>
    </message>
    <message id="quit.discard">
        <source>&amp;Quit Without Uploading</source>
        <translation>&amp;Quit Without Uploading</translation>
    </message>
    <message id="quit.uploading">
        <source>Uploading the changes before Wrenfold quits…</source>
        <translation>Uploading the changes before Wrenfold quits…</translation>
    </message>
    <message id="quit.notsent">
        <source>Not every change could be uploaded, so Wrenfold did not quit.</source>
        <translation>Not every change could be uploaded, so Wrenfold did not quit.</translation>
    </message>
    <message id="logout.edits.info">
        <source>What you saved in these files has not reached the account yet:
%1

Signing out removes the edited copies and stops the transfers under way.</source>
        <translation>What you saved in these files has not reached the account yet:
%1

Signing out removes the edited copies and stops the transfers under way.</translation>
    </message>
    <message id="logout.upload">
        <source>&amp;Upload and Disconnect</source>
        <translation>&amp;Upload and Disconnect</translation>
    </message>
    <message id="logout.discard">
        <source>Disconnect &amp;Without Uploading</source>
        <translation>Disconnect &amp;Without Uploading</translation>
    </message>
    <message id="logout.notsent">
        <source>Not every change could be uploaded, so Wrenfold stayed connected.</source>
        <translation>Not every change could be uploaded, so Wrenfold stayed connected.</translation>
    </message>
    <message id="openwith.title">
        <source>Open “%1” With</source>
        <translation>Open “%1” With</translation>
    </message>
    <message id="openwith.info">
        <source>Choose an application for “%1”. What you save in it is uploaded to the account.</source>
        <translation>Choose an application for “%1”. What you save in it is uploaded to the account.</translation>
    </message>
    <message id="openwith.default">
        <source>%1 (default)</source>
        <translation>%1 (default)</translation>
    </message>
    <message id="openwith.none">
        <source>The desktop knows no application for files of this type.</source>
        <translation>The desktop knows no application for files of this type.</translation>
    </message>
    <message id="openwith.open">
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message id="button.ok">
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message id="upload.button">
        <source>&amp;Upload</source>
        <translation>&amp;Upload</translation>
    </message>
    <message id="upload.where">
        <source>Choose files to upload</source>
        <translation>Choose files to upload</translation>
    </message>
    <message id="panel.menu.show">
        <source>Show in &amp;Folder</source>
        <translation>Show in &amp;Folder</translation>
    </message>
    <message id="panel.menu.stop">
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message id="panel.menu.retry">
        <source>&amp;Retry</source>
        <translation>&amp;Retry</translation>
    </message>
    <message id="a11y.pathbar">
        <source>Location</source>
        <translation>Location</translation>
    </message>
    <message id="a11y.pathbar.info">
        <source>The folder shown, one button for each folder of its path</source>
        <translation>The folder shown, one button for each folder of its path</translation>
    </message>
    <message id="a11y.hidden.info">
        <source>Lists the folders of the path that there is no room for</source>
        <translation>Lists the folders of the path that there is no room for</translation>
    </message>
    <message id="a11y.pathedit">
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message id="a11y.segment.info">
        <source>Opens this folder. Left and Right go to the other folders of the path.</source>
        <translation>Opens this folder. Left and Right go to the other folders of the path.</translation>
    </message>
    <message id="pathbar.search">
        <source>Search: %1</source>
        <translation>Search: %1</translation>
    </message>
    <message id="copy.name">
        <source>%1 (copy)%2</source>
        <translation>%1 (copy)%2</translation>
    </message>
    <message id="copy.name.n">
        <source>%1 (copy %2)%3</source>
        <translation>%1 (copy %2)%3</translation>
    </message>
    <message id="a11y.filter">
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message id="a11y.table">
        <source>Files</source>
        <translation>Files</translation>
    </message>
    <message id="a11y.table.info">
        <source>The items of the folder shown. Type the first letters of a name to select it; Return opens it.</source>
        <translation>The items of the folder shown. Type the first letters of a name to select it; Return opens it.</translation>
    </message>
    <message id="a11y.spinner">
        <source>Working</source>
        <translation>Working</translation>
    </message>
    <message id="a11y.progress">
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message id="a11y.progress.info">
        <source>How much of the command or of the transfers is done</source>
        <translation>How much of the command or of the transfers is done</translation>
    </message>
    <message id="a11y.stop.info">
        <source>Stops what runs: a delete, an open, a move or copy, the transfers, or a listing</source>
        <translation>Stops what runs: a delete, an open, a move or copy, the transfers, or a listing</translation>
    </message>
    <message id="a11y.toolbar">
        <source>Toolbar</source>
        <translation>Toolbar</translation>
    </message>
    <message id="a11y.menubar">
        <source>Menu bar</source>
        <translation>Menu bar</translation>
    </message>
    <message id="a11y.status">
        <source>Status: %1</source>
        <translation>Status: %1</translation>
    </message>
    <message id="a11y.status.none">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="a11y.account">
        <source>Account: %1</source>
        <translation>Account: %1</translation>
    </message>
    <message id="a11y.account.none">
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message id="a11y.modified">
        <source>modified %1</source>
        <translation>modified %1</translation>
    </message>
    <message id="a11y.in">
        <source>in %1</source>
        <translation>in %1</translation>
    </message>
    <message id="a11y.separator">
        <source>, </source>
        <translation>, </translation>
    </message>
    <message id="a11y.col.icon">
        <source>Icon</source>
        <translation>Icon</translation>
    </message>
    <message id="a11y.transfers.info">
        <source>One row for each file sent or fetched. Its context menu shows a finished download in its folder.</source>
        <translation>One row for each file sent or fetched. Its context menu shows a finished download in its folder.</translation>
    </message>
    <message id="a11y.panel.stop">
        <source>Stops the selected transfers</source>
        <translation>Stops the selected transfers</translation>
    </message>
    <message id="a11y.panel.retry">
        <source>Tries the selected failed or stopped transfers again</source>
        <translation>Tries the selected failed or stopped transfers again</translation>
    </message>
    <message id="a11y.panel.stopall">
        <source>Stops every transfer under way</source>
        <translation>Stops every transfer under way</translation>
    </message>
    <message id="a11y.panel.clear">
        <source>Removes the rows of the transfers that have ended</source>
        <translation>Removes the rows of the transfers that have ended</translation>
    </message>
    <message id="a11y.panel.hide">
        <source>Shows only the transfers under way</source>
        <translation>Shows only the transfers under way</translation>
    </message>
    <message id="a11y.qr">
        <source>QR code of the address</source>
        <translation>QR code of the address</translation>
    </message>
    <message id="a11y.code">
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message id="a11y.code.info">
        <source>The code that the page showed after you allowed access</source>
        <translation>The code that the page showed after you allowed access</translation>
    </message>
    <message id="a11y.apps">
        <source>Applications</source>
        <translation>Applications</translation>
    </message>
    <message id="menu.asicons">
        <source>as &amp;Icons</source>
        <translation>as &amp;Icons</translation>
    </message>
    <message id="menu.aslist">
        <source>as &amp;List</source>
        <translation>as &amp;List</translation>
    </message>
    <message id="menu.preview">
        <source>&amp;Quick Preview</source>
        <translation>&amp;Quick Preview</translation>
    </message>
    <message id="preview.cut">
        <source>The first 256 KiB of %1</source>
        <translation>The first 256 KiB of %1</translation>
    </message>
    <message id="drop.notlocal">
        <source>Not downloaded: items can only be dropped into a folder on this computer.</source>
        <translation>Not downloaded: items can only be dropped into a folder on this computer.</translation>
    </message>
    <message id="prop.close">
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message id="a11y.preview">
        <source>Quick preview</source>
        <translation>Quick preview</translation>
    </message>
    <message id="a11y.preview.info">
        <source>The selected item at a glance. Space or Escape closes it; Left and Right show the items beside it.</source>
        <translation>The selected item at a glance. Space or Escape closes it; Left and Right show the items beside it.</translation>
    </message>
    <message id="a11y.proptabs">
        <source>Properties of the item</source>
        <translation>Properties of the item</translation>
    </message>
    <message id="a11y.versions">
        <source>Versions of the file</source>
        <translation>Versions of the file</translation>
    </message>
    <message id="a11y.links">
        <source>Shared links of the item</source>
        <translation>Shared links of the item</translation>
    </message>
    <message id="a11y.expiry">
        <source>Expiry date</source>
        <translation>Expiry date</translation>
    </message>
    <message id="a11y.expiry.info">
        <source>The day a link set with Set Expiry stops working, at its end</source>
        <translation>The day a link set with Set Expiry stops working, at its end</translation>
    </message>
    <message id="panel.paused.interrupted">
        <source>interrupted when Wrenfold last ended; Resume goes on where it stopped</source>
        <translation>interrupted when Wrenfold last ended; Resume goes on where it stopped</translation>
    </message>
    <message id="panel.paused.user">
        <source>paused</source>
        <translation>paused</translation>
    </message>
    <message id="transfer.over.session">
        <source>what was sent before is no longer at the service: sent again from the start</source>
        <translation>what was sent before is no longer at the service: sent again from the start</translation>
    </message>
    <message id="transfer.over.local">
        <source>the file changed on this computer since: sent from the start</source>
        <translation>the file changed on this computer since: sent from the start</translation>
    </message>
    <message id="transfer.over.changed">
        <source>the file changed at the service since: fetched again from the start</source>
        <translation>the file changed at the service since: fetched again from the start</translation>
    </message>
    <message id="transfer.over.kept">
        <source>the part kept on this computer no longer matched: fetched again from the start</source>
        <translation>the part kept on this computer no longer matched: fetched again from the start</translation>
    </message>
    <message id="panel.state.over">
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message id="panel.state.paused">
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message id="panel.state.pausedwhy">
        <source>Paused: %1</source>
        <translation>Paused: %1</translation>
    </message>
    <message id="panel.pause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="panel.resume">
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message id="panel.discard">
        <source>Discard</source>
        <translation>Discard</translation>
    </message>
    <message id="panel.pauseall">
        <source>Pause All</source>
        <translation>Pause All</translation>
    </message>
    <message id="panel.resumeall">
        <source>Resume All</source>
        <translation>Resume All</translation>
    </message>
    <message id="transfer.lost">
        <source>%1 transfers under way when Wrenfold last ended could not be read and were left out.</source>
        <translation>%1 transfers under way when Wrenfold last ended could not be read and were left out.</translation>
    </message>
    <message id="transfer.lost.one">
        <source>1 transfer under way when Wrenfold last ended could not be read and was left out.</source>
        <translation>1 transfer under way when Wrenfold last ended could not be read and was left out.</translation>
    </message>
    <message id="quit.pause">
        <source>&amp;Pause and Quit</source>
        <translation>&amp;Pause and Quit</translation>
    </message>
    <message id="panel.menu.pause">
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message id="panel.menu.resume">
        <source>Res&amp;ume</source>
        <translation>Res&amp;ume</translation>
    </message>
    <message id="panel.menu.discard">
        <source>&amp;Discard</source>
        <translation>&amp;Discard</translation>
    </message>
    <message id="panel.menu.pauseall">
        <source>P&amp;ause All</source>
        <translation>P&amp;ause All</translation>
    </message>
    <message id="panel.menu.resumeall">
        <source>Resume A&amp;ll</source>
        <translation>Resume A&amp;ll</translation>
    </message>
    <message id="a11y.limit.down">
        <source>Download speed limit</source>
        <translation>Download speed limit</translation>
    </message>
    <message id="a11y.limit.up">
        <source>Upload speed limit</source>
        <translation>Upload speed limit</translation>
    </message>
    <message id="a11y.limit.info">
        <source>In KiB/s, shared by every transfer under way; used while the box beside it is checked</source>
        <translation>In KiB/s, shared by every transfer under way; used while the box beside it is checked</translation>
    </message>
</context>
</TS>
