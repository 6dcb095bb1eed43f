/*
 * Turns journal summaries and transfer records into checksummed text lines and back. For writing,
 * a summary or record becomes compact JSON, which WFJournalLine frames with a tag and a hash.
 * Reading goes the other way: WFJournalCheckLine proves the line intact and hands back its
 * payload, then WFJournalReadSummary or WFJournalReadRecord parses it and checks the fields
 * against each other. The readers return nothing when a check fails, so a caller gets no
 * half-filled summary or record. The key names are repeated as literals in the writers and the
 * readers, so a change to one side needs the same change on the other.
 */
#include "worker/WFJournalFormat.h"

#include "worker/WFLeftoverCleaner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr qsizetype kHashHex = 64; // SHA-256

// The tag is hashed along with the payload, so an entry line whose tag was altered to that of a
// summary fails the check too.
QByteArray lineHash(char tag, QByteArrayView payload) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Not null-terminated, hence the explicit length of 2 below.
    const char head[2] = {tag, ' '};
    hash.addData(QByteArrayView(head, 2));
    hash.addData(payload);
    return hash.result().toHex();
}

// A missing key yields an undefined value and fails like a wrong type; an empty string passes.
// `out` is written only on success.
bool text(const QJsonObject &o, const char *key, QString *out) {
    const QJsonValue v = o.value(QLatin1StringView(key));
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

// Accepts whole numbers from 0 up. toInteger falls back to -1 for a fraction or a number outside
// qint64, so 1.5 fails the same test as -3.
bool integer(const QJsonObject &o, const char *key, qint64 *out) {
    const QJsonValue v = o.value(QLatin1StringView(key));
    constexpr qint64 kNone = -1;
    if (!v.isDouble() || v.toInteger(kNone) < 0)
        return false;
    *out = v.toInteger();
    return true;
}

// 64-bit unsigned numbers (inodes, devices) go as decimal text: a JSON
// number would pass through a double.
bool unsignedText(const QJsonObject &o, const char *key, quint64 *out) {
    QString s;
    bool ok = false;
    if (!text(o, key, &s))
        return false;
    *out = s.toULongLong(&ok);
    // False for empty text, a stray character or a number above 64 bits, although `out` has been
    // overwritten by then.
    return ok;
}

// Appends as it goes: on failure `out` may hold the items before the bad one, so callers must drop
// it.
bool textList(const QJsonValue &v, QStringList *out) {
    if (!v.isArray())
        return false;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return false;
        out->append(item.toString());
    }
    return true;
}

bool absolute(const QString &path) {
    return path.startsWith(u'/');
}

// Names of folders joined by "/" that stay below the folder they start from.
bool isFolderBelow(const QString &folders) {
    if (folders.isEmpty())
        return true;
    const QStringList names = folders.split(u'/');
    // Each part is tested by itself: "a/b" passes only if both "a" and "b" are sound names. A
    // leading or doubled slash gives an empty part, which is tested as well.
    return std::all_of(names.begin(), names.end(), WFIsLocalName);
}

// Each verified range is written as a pair, so 100 bytes from the start become [0,100]; readRanges
// expects exactly this shape.
QJsonObject downloadObject(const WFJournalDownload &d) {
    QJsonArray verified;
    for (const WFByteRange &r : d.verified)
        verified.append(QJsonArray{r.offset, r.length});
    return {{QStringLiteral("kind"), QStringLiteral("download")},
            {QStringLiteral("id"), d.id},
            {QStringLiteral("account"), d.accountId},
            {QStringLiteral("remotePath"), d.remotePath},
            {QStringLiteral("remoteId"), d.remoteId},
            {QStringLiteral("revision"), d.revision},
            {QStringLiteral("size"), d.size},
            {QStringLiteral("contentHash"), d.contentHash},
            {QStringLiteral("destination"), d.destination},
            {QStringLiteral("treeRoot"), d.treeRoot},
            {QStringLiteral("treeFolder"), d.treeFolder},
            {QStringLiteral("temporaryFile"), d.temporaryFile},
            {QStringLiteral("verified"), verified}};
}

QJsonObject uploadObject(const WFJournalUpload &u) {
    QJsonArray pieces;
    for (qint64 offset : u.acknowledgedPieces)
        pieces.append(offset);
    return {{QStringLiteral("kind"), QStringLiteral("upload")},
            {QStringLiteral("id"), u.id},
            {QStringLiteral("account"), u.accountId},
            {QStringLiteral("localPath"), u.localPath},
            {QStringLiteral("localSize"), u.localSize},
            {QStringLiteral("localModifiedNs"), u.localModifiedNs},
            {QStringLiteral("localInode"), QString::number(u.localInode)},
            {QStringLiteral("localDevice"), QString::number(u.localDevice)},
            {QStringLiteral("sessions"), QJsonArray::fromStringList(u.sessionIds)},
            {QStringLiteral("concurrent"), u.concurrent},
            {QStringLiteral("acknowledgedOffset"), u.acknowledgedOffset},
            {QStringLiteral("pieceSize"), u.pieceSize},
            {QStringLiteral("acknowledgedPieces"), pieces},
            {QStringLiteral("commitPath"), u.commitPath},
            {QStringLiteral("commitMode"), u.commitMode},
            {QStringLiteral("commitRevision"), u.commitRevision},
            {QStringLiteral("sessionStartedMs"), u.sessionStartedMs}};
}

// Sorted, not touching or overlapping, inside [0, size).
bool readRanges(const QJsonValue &v, qint64 size, QList<WFByteRange> *out) {
    if (!v.isArray())
        return false;
    // Below any valid offset, so that a first range starting at 0 passes the `<= end` test.
    qint64 end = -1;
    for (const QJsonValue &item : v.toArray()) {
        const QJsonArray pair = item.toArray();
        constexpr qint64 kNone = -1;
        if (pair.size() != 2)
            return false;
        const WFByteRange r{pair[0].toInteger(kNone), pair[1].toInteger(kNone)};
        // After [0,100] the next range must start at 101 or later, since one at 100 would touch
        // and belong in the first. The upper bound is tested by subtraction because offset +
        // length could overflow. With size 150, [101,49] fits (101 is not above 101) and [101,50]
        // does not. With size 0 no range passes.
        if (r.offset <= end || r.length <= 0 || r.offset > size - r.length)
            return false;
        end = r.offset + r.length;
        out->append(r);
    }
    return true;
}

std::optional<WFJournalDownload> readDownload(const QJsonObject &o) {
    WFJournalDownload d;
    QString tmp;
    // The order matters: readRanges needs d.size, which the chain has already read and found not
    // negative.
    if (!text(o, "id", &d.id) || !text(o, "account", &d.accountId) ||
        !text(o, "remotePath", &d.remotePath) || !text(o, "remoteId", &d.remoteId) ||
        !text(o, "revision", &d.revision) || !integer(o, "size", &d.size) ||
        !text(o, "contentHash", &d.contentHash) || !text(o, "destination", &d.destination) ||
        !text(o, "temporaryFile", &tmp) ||
        !readRanges(o.value(QLatin1StringView("verified")), d.size, &d.verified))
        return std::nullopt;
    d.temporaryFile = tmp;
    // Written by every version that records folder downloads; missing, the
    // file goes to its destination as a plain download.
    if (o.contains(QLatin1StringView("treeRoot")) &&
        (!text(o, "treeRoot", &d.treeRoot) || !text(o, "treeFolder", &d.treeFolder) ||
         (!d.treeRoot.isEmpty() && (!absolute(d.treeRoot) || !isFolderBelow(d.treeFolder)))))
        return std::nullopt;
    // A temporary file of another name would never be one of ours.
    const bool tmpOk = tmp.isEmpty() || (absolute(tmp) && WFIsTemporaryName(QDir(tmp).dirName()));
    // An empty temporary file is accepted, but one that is given must be an absolute path with a
    // temporary name. The remote path, id, revision and content hash may be empty here; they only
    // have to be present as text.
    if (d.id.isEmpty() || d.accountId.isEmpty() || !absolute(d.destination) || !tmpOk)
        return std::nullopt;
    return d;
}

// Reads the start offsets of acknowledged pieces, strictly ascending, so a duplicate is refused.
// u.localSize must be filled in before the call.
bool readPieces(const QJsonValue &v, const WFJournalUpload &u, QList<qint64> *out) {
    if (!v.isArray())
        return false;
    qint64 last = -1;
    for (const QJsonValue &item : v.toArray()) {
        constexpr qint64 kNone = -1;
        const qint64 offset = item.toInteger(kNone);
        // A piece has to start before the end of the file: with 10 bytes, 0, 4 and 8 pass and 10
        // does not. Offset 0 is the exception, as an empty file can still have one piece.
        if (offset <= last || (offset >= u.localSize && offset != 0))
            return false;
        last = offset;
        out->append(offset);
    }
    return true;
}

std::optional<WFJournalUpload> readUpload(const QJsonObject &o) {
    WFJournalUpload u;
    // Kept as a JSON value so that the chain below can refuse a missing or non-boolean one; toBool
    // alone would quietly turn it into false.
    const QJsonValue concurrent = o.value(QLatin1StringView("concurrent"));
    if (!text(o, "id", &u.id) || !text(o, "account", &u.accountId) ||
        !text(o, "localPath", &u.localPath) || !integer(o, "localSize", &u.localSize) ||
        !integer(o, "localModifiedNs", &u.localModifiedNs) ||
        !unsignedText(o, "localInode", &u.localInode) ||
        !unsignedText(o, "localDevice", &u.localDevice) ||
        !textList(o.value(QLatin1StringView("sessions")), &u.sessionIds) || !concurrent.isBool() ||
        !integer(o, "acknowledgedOffset", &u.acknowledgedOffset) ||
        !integer(o, "pieceSize", &u.pieceSize) || !text(o, "commitPath", &u.commitPath) ||
        !text(o, "commitMode", &u.commitMode) || !text(o, "commitRevision", &u.commitRevision) ||
        !integer(o, "sessionStartedMs", &u.sessionStartedMs))
        return std::nullopt;
    u.concurrent = concurrent.toBool();
    // Comes after the chain because the offsets are checked against u.localSize.
    if (!readPieces(o.value(QLatin1StringView("acknowledgedPieces")), u, &u.acknowledgedPieces))
        return std::nullopt;
    static const QStringList kModes = {QStringLiteral("add"), QStringLiteral("overwrite"),
                                       QStringLiteral("update")};
    // An acknowledged offset equal to the size is valid: every byte has arrived but the commit may
    // be outstanding. The mode is compared exactly, including case.
    if (u.id.isEmpty() || u.accountId.isEmpty() || !absolute(u.localPath) ||
        u.acknowledgedOffset > u.localSize || !kModes.contains(u.commitMode))
        return std::nullopt;
    return u;
}

} // namespace

QByteArray WFJournalLine(char tag, const QByteArray &payload) {
    QByteArray line;
    // The 4 are the tag, two spaces and the newline.
    line.reserve(payload.size() + kHashHex + 4);
    line += tag;
    line += ' ';
    line += lineHash(tag, payload);
    line += ' ';
    line += payload;
    line += '\n';
    return line;
}

std::optional<QByteArray> WFJournalCheckLine(QByteArrayView line, char *tag) {
    // 67 bytes, with the second space at index 66 and the payload from index 67.
    constexpr qsizetype kHead = 2 + kHashHex + 1; // "T " hash " "
    // The length test must come first, as it makes the indexing after it valid. It also refuses a
    // line with an empty payload.
    if (line.size() <= kHead || line[1] != ' ' || line[kHead - 1] != ' ')
        return std::nullopt;
    const QByteArrayView payload = line.sliced(kHead);
    // The hash is compared as lower-case hex text, just as it was written. `tag` stays untouched
    // unless this matches.
    if (lineHash(line[0], payload) != line.sliced(2, kHashHex))
        return std::nullopt;
    *tag = line[0];
    // A copy, so the result outlives the buffer that `line` views.
    return payload.toByteArray();
}

QByteArray WFJournalSummaryPayload(const WFJournalSummary &summary) {
    const QJsonObject o{{QStringLiteral("format"), kJournalFormat},
                        {QStringLiteral("entries"), summary.entries},
                        {QStringLiteral("folders"), QJsonArray::fromStringList(summary.folders)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<WFJournalSummary> WFJournalReadSummary(const QByteArray &payload) {
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    WFJournalSummary s;
    qint64 entries = 0;
    constexpr qint64 kNone = -1;
    // Broken JSON needs no test of its own: it gives an empty object, whose missing format reads
    // as -1 and differs from kJournalFormat. The INT_MAX bound keeps the narrowing to int below
    // from changing the count.
    if (o.value(QLatin1StringView("format")).toInteger(kNone) != kJournalFormat ||
        !integer(o, "entries", &entries) || entries > INT_MAX ||
        !textList(o.value(QLatin1StringView("folders")), &s.folders))
        return std::nullopt;
    s.entries = int(entries);
    return s;
}

QByteArray WFJournalRecordPayload(const WFJournalRecord &record) {
    // The record has two alternatives, so whatever is not a download is an upload.
    const QJsonObject o = std::holds_alternative<WFJournalDownload>(record)
                              ? downloadObject(std::get<WFJournalDownload>(record))
                              : uploadObject(std::get<WFJournalUpload>(record));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<WFJournalRecord> WFJournalReadRecord(const QByteArray &payload) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString kind = o.value(QLatin1StringView("kind")).toString();
    if (kind == QLatin1StringView("download")) {
        if (auto d = readDownload(o))
            return WFJournalRecord(*d);
    } else if (kind == QLatin1StringView("upload")) {
        if (auto u = readUpload(o))
            return WFJournalRecord(*u);
    }
    // Reached for an unknown kind as well as for a record whose fields were refused; the caller
    // cannot tell the two apart.
    return std::nullopt;
}
