/*
 * Looks up the program's texts by string id and builds longer display strings from them: counts,
 * sizes, speeds, times left, dates and transfer totals. WFInstallStringTable loads one table,
 * Japanese or English, and has to succeed before ids turn into text; until then a lookup gives
 * back the id itself. Wording comes from WFText, while grouped digits, size units and dates follow
 * the default QLocale, so the two are set independently. The installed table and the cached date
 * format are shared between threads, each changed under its own lock. The two lists at the end
 * enumerate ids and take no part in lookups.
 */
#include "model/WFText.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTranslator>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Held while one table is swapped for another, so that two installs at once can't both remove the
// same old translator or leave two registered.
QMutex installLock;
// Owns the registered translator. QCoreApplication keeps a plain pointer and takes no ownership,
// so the object has to live for as long as it is installed. Null until the first successful
// install.
std::unique_ptr<QTranslator> installed;

// Tests prefixes, so "ja-JP" and "en-GB" count as well as the bare codes. Other languages are
// passed over: fr, ja, en gives true, while de, en, ja gives false.
bool prefersJapanese(const QLocale &locale) {
    // The first of the two languages in the user's order of preference wins.
    const QStringList languages = locale.uiLanguages();
    for (const QString &lang : languages) {
        if (lang.startsWith(QLatin1String("ja")))
            return true;
        if (lang.startsWith(QLatin1String("en")))
            return false;
    }
    // Neither language is in the list, or the list is empty: the caller then takes the English
    // table.
    return false;
}

} // namespace

// Can be called again to change the language. On false nothing has changed: both failure returns
// come before the old table is touched, so the texts stay as they were.
bool WFInstallStringTable(const QLocale &locale) {
    // Translators are registered with the application object, so this has to run after that object
    // has been created.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    auto translator = std::make_unique<QTranslator>();
    const QString file = prefersJapanese(locale) ? QStringLiteral(":/i18n/wrenfold_ja.qm")
                                                 : QStringLiteral(":/i18n/wrenfold_en.qm");
    // Loading into a fresh object first means that a missing or unreadable table can't cost the
    // program the one it is using.
    if (!translator->load(file))
        return false;
    QMutexLocker locker(&installLock);
    // The old table goes out before the new one comes in, so that ids absent from the new table
    // aren't answered in the previous language.
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    // Qt also sends a LanguageChange event from here, which widgets can use to set their texts
    // again.
    QCoreApplication::installTranslator(translator.get());
    // Destroys the previous translator, which is no longer registered by now. Assigning earlier
    // would free an object that the application still points to.
    installed = std::move(translator);
    return true;
}

// The lookup that the other text functions end in. A miss gives the key as text instead of an
// error, so a client message with no translation is still shown in its own words.
QString WFText(const char *key) {
    // qtTrId answers the id itself when no table has it.
    QString text = qtTrId(key);
    // A table entry may exist with blank text; showing the key is better than an empty label. An
    // empty key still gives an empty string.
    if (text.isEmpty())
        return QString::fromUtf8(key);
    return text;
}

QString WFText(const QString &key) {
    // The temporary byte array lives until the end of this full expression, so the pointer stays
    // valid during the whole call.
    return WFText(key.toUtf8().constData());
}

// The singular is a separate id, key plus ".one", and its text gets no number filled in, so it
// must be worded for one item. Everything else, 0 included, uses the plain key, whose text needs a
// place marker for the number: with "status.count", 1 looks up "status.count.one" and 0 fills "0"
// into "status.count".
QString WFCountText(const QString &key, int count) {
    if (count == 1)
        return WFText(key + QLatin1String(".one"));
    return WFText(key).arg(WFNumberText(count));
}

// Groups digits as the default locale does: 1234567 becomes "1,234,567" in US English.
QString WFNumberText(qint64 count) {
    return QLocale().toString(count);
}

// Translates the fixed head of a message and keeps the detail after it as it came. In
// "一時ファイルを作れません: No space" the separator is at 12, so the first 12 characters are looked up and ":
// No space" is appended unchanged. The first ": " decides, so an id that itself contained ": "
// could not be found this way.
QString WFMessageText(const QString &message) {
    const qsizetype p = message.indexOf(QLatin1String(": "));
    if (p < 0)
        return WFText(message);
    return WFText(message.left(p)) + message.mid(p);
}

// Takes a double, as entries store sizes, and drops fractions: 1.9 counts as 1. The test is
// written as !(bytes > 0) so that NaN gives 0 too, along with negative values. The upper bound
// 9.2e18 lies just under 2^63, because converting a double outside the range of qint64 is
// undefined.
QString WFSizeText(double bytes) {
    // Beyond 2^63 only a corrupt answer could go; it is shown as the largest.
    const qint64 s = !(bytes > 0)      ? 0
                     : bytes >= 9.2e18 ? std::numeric_limits<qint64>::max()
                                       : qint64(bytes);
    // Tested after the conversion, so 1.9 also takes the singular text.
    if (s == 1) {
        //% "1 byte"
        return WFText("size.bytes.one");
    }
    // Qt writes "bytes" without a singular and outside the string table.
    if (s < 1024)
        return WFText("size.bytes").arg(WFNumberText(s));
    // From 1024 up, units are powers of 1024 with one decimal: 1536 gives "1.5 KiB" in an English
    // locale, and 1024 gives "1.0 KiB".
    return QLocale().formattedDataSize(s, 1, QLocale::DataSizeIecFormat);
}

// A negative allocation means that there is no limit to show, so only the used part appears. Zero
// is a real value and is shown as a total of 0 bytes.
QString WFSpaceUsageText(double used, double allocated) {
    if (allocated < 0) {
        //% "%1 used"
        return WFText("account.used").arg(WFSizeText(used));
    }
    //% "%1 of %2 used"
    return WFText("account.space").arg(WFSizeText(used), WFSizeText(allocated));
}

// Empty means that there is no speed worth showing: zero, negative, infinite or NaN.
// WFTransferTotalsText relies on that empty string to leave out the rate. Otherwise the size rules
// apply, so 1536 gives "1.5 KiB/s" in English.
QString WFSpeedText(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond <= 0)
        return QString();
    //% "%1/s"
    return WFText("panel.speed").arg(WFSizeText(bytesPerSecond));
}

// A negative value stands for an unknown time and gives an empty string, which
// WFTransferTotalsText checks for; 0 is a known time and is shown.
QString WFTimeLeftText(qint64 seconds) {
    if (seconds < 0)
        return QString();
    // Below a minute the seconds are shown exactly; rounding starts at 60.
    if (seconds < 60) {
        //% "%1 s"
        return WFText("panel.left.seconds").arg(seconds);
    }
    // Rounds to the nearest minute: 89 gives 119 / 60 = 1 and 90 gives 120 / 60 = 2. Rounding
    // comes before the choice between minutes and hours, so 3570 becomes 60 minutes and is shown
    // as "1 h", not as "60 min".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60) {
        //% "%1 min"
        return WFText("panel.left.minutes").arg(minutes);
    }
    // Whole hours leave out the minutes. 7200 seconds is 120 minutes and gives "2 h", while 5400
    // is 90 minutes and gives "1 h 30 min".
    if (minutes % 60 == 0) {
        //% "%1 h"
        return WFText("panel.left.hours").arg(minutes / 60);
    }
    //% "%1 h %2 min"
    return WFText("panel.left.hoursminutes").arg(minutes / 60).arg(minutes % 60);
}

// Shortens the locale's own long date pattern instead of using a fixed one, which keeps its order
// of day, month and year. "dddd, MMMM d, yyyy" with the time "h:mm AP" becomes "MMM d, yyyy h:mm
// AP".
QString WFDateTimeFormat(const QLocale &locale) {
    QString date = locale.dateFormat(QLocale::LongFormat);
    // Removes the weekday together with the commas and spaces that follow it, which would
    // otherwise be left at the front of the date.
    date.replace(QRegularExpression(QStringLiteral("dddd[,\\s]*")), QString());
    // Four letters ask for the full month name, three for the abbreviated one. Patterns with a
    // numeric month, such as "M", are unaffected.
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.trimmed();
    // If the long pattern held nothing but the weekday, or was empty, the short date stands in so
    // that the result isn't a time alone.
    if (date.isEmpty())
        date = locale.dateFormat(QLocale::ShortFormat);
    return date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
}

// Shows the moment in the computer's local time zone, so UTC times can be passed as they are. A
// non-empty format is used as given and bypasses the cache; an empty one selects the locale's
// format. An invalid date gives an empty string.
QString WFDateTimeText(const QDateTime &when, const QString &format) {
    if (!when.isValid())
        return QString();
    const QLocale locale;
    if (!format.isEmpty())
        return locale.toString(when.toLocalTime(), format);
    // The format is made once per locale: the table asks for a date per cell.
    static QMutex lock;
    // The starting value has no effect: `made` is empty at first, so the first call builds the
    // format even when the default locale is C.
    static QLocale madeFor(QLocale::C);
    static QString made;
    QString use;
    {
        QMutexLocker locker(&lock);
        // Comparing locales lets the format follow a later change of the default locale; without
        // it dates would keep the old pattern.
        if (made.isEmpty() || madeFor != locale) {
            made = WFDateTimeFormat(locale);
            madeFor = locale;
        }
        // Copied while the lock is held, since another thread may replace `made` as soon as it is
        // released. The copy shares its text, so it costs little, and the formatting below runs
        // without the lock.
        use = made;
    }
    return locale.toString(when.toLocalTime(), use);
}

// Joins finished and total files, then bytes, then speed and time left when both are known, as in
// "3 of 10 files, 1.5 MiB of 20.0 MiB, 512.0 KiB/s, 2 min left". The total picks the singular, not
// the number done, so 0 of 1 uses "panel.files.one", which takes just one number.
QString WFTransferTotalsText(const WFTransferTotals &t) {
    //% "%1 of 1 file"
    const QString files =
        t.filesTotal == 1
            ? WFText("panel.files.one").arg(WFNumberText(t.filesDone))
            //% "%1 of %2 files"
            : WFText("panel.files").arg(WFNumberText(t.filesDone), WFNumberText(t.filesTotal));
    //% "%1 of %2"
    const QString bytes =
        WFText("panel.bytes")
            .arg(WFSizeText(double(t.bytesDone)), WFSizeText(double(t.bytesTotal)));
    const QString speed = WFSpeedText(t.bytesPerSecond);
    const QString left = WFTimeLeftText(t.secondsLeft);
    // Speed and time left appear together or not at all, because the longer text has places for
    // both. A stalled transfer with speed 0 therefore falls back to files and bytes, even if a
    // time left is given.
    if (speed.isEmpty() || left.isEmpty()) {
        //% "%1, %2"
        return WFText("panel.totals").arg(files, bytes);
    }
    //% "%1, %2, %3, %4 left"
    return WFText("panel.totals.rate").arg(files, bytes, speed, left);
}

// Built on the first call and kept for the life of the process, so the reference and its pointers
// stay valid. WFText doesn't consult this list: an id missing here still translates, but anything
// that walks the list won't see it. Singular forms need entries of their own, because WFCountText
// puts those ids together at run time.
const QList<const char *> &WFAllTextKeys() {
    static const QList<const char *> keys = {
        "Wrenfold",
        "menu.file",
        "menu.edit",
        "menu.go",
        "menu.window",
        "menu.help",
        "menu.about",
        "menu.hide",
        "menu.hideothers",
        "menu.showall",
        "menu.quit",
        "menu.connect",
        "menu.disconnect",
        "menu.newfolder",
        "menu.upload",
        "menu.download",
        "menu.delete",
        "menu.stop",
        "menu.close",
        "menu.cut",
        "menu.copy",
        "menu.paste",
        "menu.selectall",
        "menu.refresh",
        "menu.up",
        "menu.open",
        "menu.minimize",
        "menu.privacy",
        "menu.licenses",
        "menu.asicons",
        "menu.aslist",
        "menu.preview",
        "preview.cut",
        "tool.connect",
        "tool.disconnect",
        "tool.newfolder",
        "tool.download",
        "tool.upload",
        "tool.refresh",
        "tool.up",
        "col.name",
        "col.size",
        "col.kind",
        "col.modified",
        "col.folder",
        "button.stop",
        "status.connecting",
        "status.loading",
        "status.loadingcount",
        "status.count",
        "status.count.one",
        "status.disconnecting",
        "status.disconnected",
        "status.stopped",
        "kind.folder",
        "kind.file",
        "size.bytes",
        "logout.title",
        "logout.info",
        "logout.info.transfers",
        "button.disconnect",
        "quit.title",
        "quit.info",
        "quit.stop",
        "button.cancel",
        "login.notsaved",
        "download.where",
        "download.save",
        "transfer.upresult",
        "transfer.upresult.one",
        "transfer.downresult",
        "transfer.downresult.one",
        "transfer.cancelled",
        "transfer.failed",
        "transfer.more",
        "delete.question",
        "delete.title.one",
        "delete.info",
        "delete.info.one",
        "delete.info.folders.one",
        "delete.count.files",
        "delete.count.files.one",
        "delete.count.folders",
        "delete.count.folders.one",
        "delete.count.both",
        "button.delete",
        "delete.progress",
        "delete.progress.one",
        "delete.done",
        "delete.failed",
        "folder.prompt",
        "folder.default",
        "button.create",
        "folder.creating",
        "transfer.cancelling",
        "transfer.waiting",
        "transfer.up",
        "transfer.down",
        "transfer.nth",
        "transfer.remaining",
        "transfer.remaining.one",
        "exists.title",
        "exists.info.up",
        "exists.info.down",
        "exists.keepboth",
        "exists.skip",
        "exists.replace",
        "exists.stop",
        "err.1",
        "err.2",
        "err.3",
        "err.4",
        "err.5",
        "err.6",
        "err.7",
        "err.8",
        "err.9",
        "err.10",
        "err.11",
        "err.12",
        "err.13",
        "err.14",
        "err.15",
        "err.16",
        "err.17",
        "err.18",
        "kind.deleted",
        "menu.view",
        "menu.copylink",
        "menu.copydownloadlink",
        "menu.restore",
        "menu.versions",
        "menu.properties",
        "menu.showdeleted",
        "empty.deletedfolder",
        "links.notauthorized",
        "restore.noversion",
        "restore.remaining",
        "restore.remaining.one",
        "link.progress",
        "link.missingscope",
        "link.copied",
        "link.copied.download",
        "restore.title.one",
        "restore.title",
        "restore.info",
        "button.restore",
        "restore.progress",
        "restore.done",
        "restore.done.one",
        "restore.failed",
        "deleted.probe",
        "prop.title",
        "prop.tab.general",
        "prop.tab.versions",
        "prop.tab.links",
        "prop.label.name",
        "prop.label.kind",
        "prop.label.folder",
        "prop.label.size",
        "prop.label.modified",
        "prop.label.servermodified",
        "prop.label.rev",
        "prop.label.hash",
        "prop.label.id",
        "prop.label.contents",
        "prop.sizebytes",
        "prop.folders",
        "prop.folders.one",
        "prop.files",
        "prop.files.one",
        "prop.counting",
        "prop.countstopped",
        "prop.counted",
        "prop.count",
        "prop.asking",
        "prop.notcounted",
        "versions.col.saved",
        "versions.open",
        "versions.download",
        "versions.restore",
        "versions.loading",
        "versions.current",
        "versions.count",
        "versions.count.one",
        "versions.deleted",
        "versions.windowbusy",
        "versions.downloading",
        "versions.saved",
        "versions.restore.title",
        "versions.restore.info",
        "versions.restoring",
        "versions.restored",
        "links.never",
        "links.col.address",
        "links.col.expires",
        "links.create",
        "links.copy",
        "links.setexpiry",
        "links.removeexpiry",
        "links.revoke",
        "links.count",
        "links.count.one",
        "links.created",
        "links.copied",
        "links.expiryremoved",
        "links.expiryset",
        "links.revoke.title",
        "links.revoke.info",
        "button.revoke",
        "links.revoked",
        "keychain.error",
        "delete.changed",
        "delete.unknown",
        "delete.remaining",
        "delete.remaining.one",
        "transfer.nofolder",
        "delete.unknownfolder",
        "rename.badname",
        "rename.different",
        "rename.leftat",
        "drag.refused",
        "drop.notlocal",
        "login.saved.unreadable",
        "login.saved.missing",
        "login.badcode",
        "login.notsaved.info",
        "logout.manual",
        "login.title",
        "login.method",
        "login.method.phone",
        "login.method.type",
        "login.step1",
        "login.step2",
        "login.hint1",
        "login.hint2",
        "login.url",
        "login.copy",
        "login.count",
        "login.noserver",
        "login.noaddress",
        "login.connecting",
        "button.connect",
        "button.next",
        "button.back",
        "page.title",
        "page.instruction",
        "page.placeholder",
        "page.button",
        "page.done",
        "page.invalid",
        "panel.title",
        "panel.col.name",
        "panel.col.folder",
        "panel.col.direction",
        "panel.col.progress",
        "panel.col.bytes",
        "panel.col.speed",
        "panel.col.left",
        "panel.col.state",
        "panel.dir.up",
        "panel.dir.down",
        "panel.state.queued",
        "panel.state.running",
        "panel.state.retry",
        "panel.state.retrywhy",
        "panel.state.done",
        "panel.state.failed",
        "panel.state.failedwhy",
        "panel.state.skipped",
        "panel.state.stopped",
        "panel.state.asking",
        "panel.folder.within",
        "panel.wait.ratelimit",
        "panel.wait.retry",
        "exists.local",
        "exists.local.nodate",
        "exists.remote",
        "exists.remote.nodate",
        "transfer.badname",
        "transfer.localinway",
        "transfer.nolocalfolder",
        "transfer.outside",
        "transfer.noparent",
        "transfer.parentrefused",
        "transfer.namemismatch",
        "transfer.link",
        "transfer.changed",
        "menu.uploadfolder",
        "uploadfolder.where",
        "menu.transfers",
        "delete.waiting",
        "panel.stop",
        "panel.retry",
        "panel.stopall",
        "panel.clear",
        "panel.hidefinished",
        "panel.speed",
        "panel.left.seconds",
        "panel.left.minutes",
        "panel.left.hours",
        "panel.left.hoursminutes",
        "panel.files",
        "panel.files.one",
        "panel.bytes",
        "panel.totals",
        "panel.totals.rate",
        "prefs.title",
        "prefs.lanes",
        "prefs.lanes.hint",
        "prefs.ok",
        "notify.title",
        "notify.title.failed",
        "notify.done",
        "notify.done.one",
        "notify.failed",
        "notify.failed.one",
        "pathbar.root",
        "pathbar.hidden",
        "pathbar.placeholder",
        "about.title",
        "about.version",
        "about.description",
        "about.libraries",
        "about.atbuild",
        "about.licenses",
        "about.close",
        "viewer.close",
        "viewer.missing",
        "viewer.unreadable",
        "size.bytes.one",
        "account.who",
        "account.used",
        "account.space",
        "account.team",
        "account.line",
        "clipboard.cut",
        "clipboard.cut.one",
        "clipboard.copy",
        "clipboard.copy.one",
        "empty.disconnected",
        "empty.connect",
        "empty.folder",
        "empty.filter",
        "empty.search",
        "exists.applyall",
        "filter.placeholder",
        "help.privacy",
        "help.licenses",
        "menu.rename",
        "menu.find",
        "menu.preferences",
        "menu.back",
        "menu.forward",
        "menu.location",
        "tool.back",
        "tool.forward",
        "open.progress",
        "open.done",
        "open.noapp",
        "open.nocache",
        "path.notfound",
        "relocate.moving",
        "relocate.copying",
        "relocate.moved",
        "relocate.moved.one",
        "relocate.copied",
        "relocate.copied.one",
        "relocate.exists.info",
        "relocate.failed",
        "relocate.intoitself",
        "rename.progress",
        "search.progress",
        "search.count",
        "search.count.one",
        "search.more",
        "status.filtered",
        "delete.info.folders",
        "cli.usage",
        "cli.summary",
        "cli.help",
        "cli.version",
        "cli.qt",
        "cli.environment",
        "cli.env.origins",
        "cli.env.appkey",
        "cli.env.cabundle",
        "cli.env.resourcedir",
        "cli.unknown",
        "cli.unexpected",
        "cli.tryhelp",
        "start.origins",
        "panel.state.offline",
        "instance.activatefailed",
        "instance.nobus",
        "instance.noanswer",
        "instance.otherhost",
        "instance.nolock",
        "panel.paused.interrupted",
        "panel.paused.user",
        "transfer.over.session",
        "transfer.over.local",
        "transfer.over.changed",
        "transfer.over.kept",
        "panel.state.over",
        "panel.state.paused",
        "panel.state.pausedwhy",
        "panel.pause",
        "panel.resume",
        "panel.discard",
        "panel.pauseall",
        "panel.resumeall",
        "transfer.lost",
        "transfer.lost.one",
        "quit.pause",
    };
    return keys;
}

// Here the message text is itself the id, so an entry has to match the client's wording character
// for character; after a change on one side, the lookup misses and the Japanese text is shown as
// it came. Entries hold just the fixed head, without ": " and what follows, because WFMessageText
// cuts there before looking up.
const QList<const char *> &WFClientMessageKeys() {
    // The service client's fixed texts: one per result code, the stand-in for
    // a message that held a secret, and the transfer messages (some of which
    // the client follows with ": " and the system's error text).
    static const QList<const char *> keys = {
        "成功",
        "ネットワークに接続できません（または通信が途中で切れました）",
        "通信がタイムアウトしました",
        "安全な接続を確立できません（証明書またはTLSのエラー）",
        "要求が不正です（アプリの不具合の可能性）",
        "認証が無効または期限切れです。再接続が必要です",
        "この操作の権限がありません",
        "Dropbox側で操作を完了できませんでした",
        "要求が多すぎます。しばらく待ってから再試行してください",
        "Dropboxのサーバでエラーが発生しました",
        "サーバの応答が不正です",
        "中止しました",
        "ファイルの読み書きに失敗しました",
        "内容の検証に失敗しました（content_hash 不一致）",
        "同じ名前のファイルがあります（上書きしません）",
        "ファイルが大きすぎます（上限は約 2 TiB）",
        "送信結果を確認できませんでした。Dropbox上の状態を確認してください",
        "内部エラー（メモリ不足など）",
        "この操作の権限がまだありません。再接続すると新しい権限が付与されます",
        "不明なエラー",
        "(秘密情報を含むため省略)",
        "ファイルではありません",
        "保存できないファイル名です",
        "保存先のパスが長すぎます",
        "フォルダなど、入れ替えられない項目です",
        "保存先フォルダを確認できません",
        "保存先の空き容量が足りません",
        "一時ファイルを作れません",
        "一時ファイルに書き込めません",
        "応答に検証用の情報がありません",
        "ディスクへの書き込みを完了できません",
        "正式な名前で保存できません",
        "送信するファイルを開けません",
        "通常のファイルではありません（フォルダやパッケージは送れません）",
        "送信先のパスが不正です",
        "Dropbox の空き容量が足りません",
        "送信中にファイルが変更されました",
        "サービスがファイルの別の部分を送ってきました",
        "受信したデータが通知されたファイルサイズを超えています",
        "項目の名前が空です",
        "項目の大きさが不正です",
        "空のページが続いたため一覧の取得を打ち切りました",
        "同じ項目が繰り返し返されたため一覧の取得を打ち切りました",
        "同じ結果が繰り返し返されたため検索を打ち切りました",
        "新しい結果のないページが続いたため検索を打ち切りました",
        "送信中にファイルが短くなりました",
        "送信するファイルを読み込めません",
        "フォルダをそれ自身の中へは移動できません",
        "一覧の取得後にファイルが変更されました",
        "内容のハッシュを計算できませんでした",
        "ファイル名がこのコンピュータのファイルシステムには長すぎます",
    };
    return keys;
}
