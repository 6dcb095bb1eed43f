/*
 * Keeps the records of transfers in memory and mirrors them in one file that is replaced as a
 * whole. open() fills the memory from the file; add, update, remove and discard change it and call
 * changed(), which starts a timer so that several changes share one write; flush() serializes
 * everything and writeFile() swaps the new file in. The file has the same summary line at both
 * ends and a line per record between them, so that open() can tell damage and count what is lost.
 * open(), flush() and the changes of entries belong on the object's own thread.
 */
#include "worker/WFTransferJournal.h"

#include "worker/WFJournalFormat.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("transfers.journal");
// In the same folder as the journal, so that the rename stays within one file system and replaces
// the old file in one step.
const QString kNewFileName = QStringLiteral("transfers.journal.new");
// Far beyond any real journal; a larger file is not read into memory.
constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

// Whole-file read that follows no link: the journal is a regular file of
// ours or nothing. nullopt when it is missing.
std::optional<QByteArray> readFile(const QString &path, bool *unreadable) {
    *unreadable = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file counts as no journal. A link in its place or a denied access is
    // unreadable, which open() reports as damage.
    if (fd < 0) {
        *unreadable = errno != ENOENT;
        return std::nullopt;
    }
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
        *unreadable = true;
    } else {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // The file may end sooner than fstat said; only the bytes that came are kept, and parse()
        // notices when the closing summary is not among them.
        bytes.truncate(done);
    }
    (void)::close(fd); // read only
    if (*unreadable)
        return std::nullopt;
    return bytes;
}

// A write may take fewer bytes than offered, so it goes on from where the last one stopped. True
// only when all were taken, and at once for size 0.
bool writeAll(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Paths in records are absolute (checked when they are added), so the
// folder is all before the last slash; no file system call per entry.
QString folderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/d/a.bin" gives "/d"; "/a.bin", with its slash at 0, gives "/".
    return slash <= 0 ? QStringLiteral("/") : QDir::cleanPath(path.left(slash));
}

// The lambda's return type is spelled out: with a deduced one it would return a copy and the
// reference would dangle. The result lives as long as the record does.
const QString &idOf(const WFJournalRecord &r) {
    return std::visit([](const auto &x) -> const QString & { return x.id; }, r);
}

const QString &accountOf(const WFJournalRecord &r) {
    return std::visit([](const auto &x) -> const QString & { return x.accountId; }, r);
}

// Empty for an upload or a download without a part. The path is cleaned so that two spellings of
// one file compare equal.
QString temporaryOf(const WFJournalRecord &r) {
    const auto *d = std::get_if<WFJournalDownload>(&r);
    return d && !d->temporaryFile.isEmpty() ? QDir::cleanPath(d->temporaryFile) : QString();
}

// What the lines of a journal file held.
struct Parsed {
    std::optional<WFJournalSummary> summary;
    int summaries = 0;  // lines that checked out as a summary
    int badEntries = 0; // lines that did not check out, but for summaries
    bool bad = false;   // some line did not check out
    QList<std::pair<WFJournalRecord, QByteArray>> records; // with their line, kept as read
};

void parseLine(QByteArrayView line, Parsed *p, QSet<QString> *ids) {
    char tag = 0;
    const std::optional<QByteArray> payload = WFJournalCheckLine(line, &tag);
    std::optional<WFJournalRecord> record;
    if (payload && tag == kJournalSummaryTag) {
        if (const std::optional<WFJournalSummary> s = WFJournalReadSummary(*payload)) {
            if (!p->summary)
                p->summary = s;
            // Both summaries are written alike, so a difference means damage; the first one read
            // stays in use.
            p->bad =
                p->bad || p->summary->entries != s->entries || p->summary->folders != s->folders;
            ++p->summaries;
            return;
        }
    } else if (payload && tag == kJournalEntryTag) {
        record = WFJournalReadRecord(*payload);
    }
    // A repeated id never comes from a write of ours: neither copy is
    // trusted over the other.
    if (record && !ids->contains(idOf(*record))) {
        // The first line with an id is kept; a later one with the same id falls through to the bad
        // lines.
        ids->insert(idOf(*record));
        p->records.append({*record, line.toByteArray() + '\n'});
        return;
    }
    p->bad = true;
    // A line that begins like a summary is no lost entry. The others are counted, for open() to
    // report when no summary can be read.
    if (!line.startsWith("S "))
        ++p->badEntries;
}

Parsed parse(const QByteArray &bytes) {
    Parsed p;
    QSet<QString> ids;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) // the last line lost its end
            end = bytes.size();
        parseLine(QByteArrayView(bytes).sliced(start, end - start), &p, &ids);
        start = end + 1;
    }
    // A file cut short lacks the closing summary even when each line before the cut checks out.
    if (p.summaries != 2)
        p.bad = true;
    return p;
}

} // namespace

// Keeps verified sorted, with no two ranges touching or overlapping. With 0 to 100 and 200 to 300
// verified, offset 100 and length 100 touch both: the first moves start to 0, the second moves end
// to 300, and one range of 300 bytes remains.
void WFJournalDownload::markVerified(qint64 offset, qint64 length) {
    // Compared by subtraction, since offset + length could overflow. With size 100 and length 20,
    // offset 80 is accepted and 81 refused.
    if (length <= 0 || offset < 0 || offset > size - length)
        return;
    qint64 start = offset;
    qint64 end = offset + length;
    QList<WFByteRange> merged;
    bool placed = false;
    for (const WFByteRange &r : std::as_const(verified)) {
        if (r.offset + r.length < start) {
            merged.append(r);
        } else if (r.offset > end) {
            // The first range beyond the new one: as the list is sorted, nothing later can touch
            // it, so start and end are final and it goes in here, once.
            if (!placed)
                merged.append({start, end - start});
            placed = true;
            merged.append(r);
        } else { // touches or overlaps: one range
            start = std::min(start, r.offset);
            end = std::max(end, r.offset + r.length);
        }
    }
    // No range lies beyond the new one, or the list was empty: it goes last.
    if (!placed)
        merged.append({start, end - start});
    verified = merged;
}

// A plain sum is right because markVerified() leaves no overlaps, so no byte counts twice.
qint64 WFJournalDownload::verifiedBytes() const {
    qint64 total = 0;
    for (const WFByteRange &r : verified)
        total += r.length;
    return total;
}

void WFJournalUpload::markPieceAcknowledged(qint64 offset) {
    // The binary search needs the list sorted, which inserting at the place found preserves. A
    // piece acknowledged twice is kept once.
    const auto at = std::lower_bound(acknowledgedPieces.begin(), acknowledgedPieces.end(), offset);
    if (at == acknowledgedPieces.end() || *at != offset)
        acknowledgedPieces.insert(at, offset);
}

WFTransferJournal::WFTransferJournal(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { flush(); });
    // Runs from the start, so that changed() has a time to measure from before the first write.
    m_sinceWrite.start();
}

WFTransferJournal::~WFTransferJournal() {
    // A change still waiting for the timer would be lost otherwise.
    flush();
}

QString WFTransferJournal::path() const {
    return QDir(m_options.folder).filePath(kFileName);
}

WFJournalOpened WFTransferJournal::open() {
    Q_ASSERT(QThread::currentThread() == thread());
    m_entries.clear();
    m_order.clear();
    m_pendingFolders.clear();
    // Changes not yet flushed are dropped along with the entries: what the file holds replaces
    // them.
    m_dirty = false;
    m_timer->stop();
    // Half written by a write that a crash cut short; the journal itself is
    // whole.
    (void)::unlink(QFile::encodeName(QDir(m_options.folder).filePath(kNewFileName)).constData());

    WFJournalOpened opened;
    bool unreadable = false;
    const std::optional<QByteArray> bytes = readFile(path(), &unreadable);
    if (!bytes) {
        opened.damaged = unreadable;
        // A missing file is a plain first start with nothing to write. An unreadable one is
        // replaced at once by an empty journal.
        m_dirty = unreadable;
    } else {
        const Parsed p = parse(*bytes);
        for (const auto &[record, line] : p.records) {
            // Both containers must get the same number, so m_next is raised only by the second
            // line.
            m_order.insert(idOf(record), m_next);
            m_entries.emplace(m_next++, Entry{record, line});
        }
        // These include the folders of entries that are lost now, whose parts may still lie there.
        // They stay pending, and are written again with each summary, until leftoversCleaned().
        if (p.summary)
            m_pendingFolders = QSet<QString>(p.summary->folders.begin(), p.summary->folders.end());
        opened.damaged = p.bad;
        // A summary of 5 entries with 3 records read gives 2 lost. Without a summary the bad lines
        // are the best count there is.
        opened.lost =
            p.summary ? std::max(0, p.summary->entries - int(p.records.size())) : p.badEntries;
        // Written anew at once, with a summary that counts only what was read, so that the same
        // loss is not reported at the next start too.
        m_dirty = p.bad;
    }
    if (m_dirty)
        flush();
    return opened;
}

// Returns copies: a change to one reaches the journal only through update(). Entries of other
// accounts stay in memory and in the file.
WFJournalEntries WFTransferJournal::load(const QString &accountId) const {
    WFJournalEntries out;
    for (const auto &[key, e] : m_entries) {
        if (accountOf(e.record) != accountId)
            continue;
        if (const auto *d = std::get_if<WFJournalDownload>(&e.record))
            out.downloads.append(*d);
        else
            out.uploads.append(std::get<WFJournalUpload>(e.record));
    }
    return out;
}

QSet<QString> WFTransferJournal::entryFolders() const {
    QSet<QString> folders;
    for (const auto &[key, e] : m_entries) {
        const auto *d = std::get_if<WFJournalDownload>(&e.record);
        if (!d)
            continue;
        folders.insert(folderOf(d->destination));
        if (!d->temporaryFile.isEmpty())
            folders.insert(folderOf(d->temporaryFile));
    }
    return folders;
}

WFLeftoverScope WFTransferJournal::leftoverScope() const {
    WFLeftoverScope scope;
    // Covers the entries of all accounts, unlike load(), so that a part belonging to another
    // account is listed as owned too.
    const QSet<QString> folders = entryFolders() | m_pendingFolders;
    scope.folders = QStringList(folders.begin(), folders.end());
    scope.folders.sort();
    for (const auto &[key, e] : m_entries)
        if (const QString t = temporaryOf(e.record); !t.isEmpty())
            scope.owned.insert(t);
    return scope;
}

void WFTransferJournal::leftoversCleaned() {
    if (m_pendingFolders.isEmpty())
        return;
    // Folders of present entries are still written, as entryFolders() finds them anew each time.
    // To be called only after the cleaning, since the others are forgotten here.
    m_pendingFolders.clear();
    changed();
}

QString WFTransferJournal::add(const WFJournalDownload &download) {
    return changeEntry(download, true);
}

QString WFTransferJournal::add(const WFJournalUpload &upload) {
    return changeEntry(upload, true);
}

bool WFTransferJournal::update(const WFJournalDownload &download) {
    return !changeEntry(download, false).isEmpty();
}

bool WFTransferJournal::update(const WFJournalUpload &upload) {
    return !changeEntry(upload, false).isEmpty();
}

WFTransferJournal::Entry *WFTransferJournal::find(const QString &id) {
    const auto key = m_order.constFind(id);
    return key == m_order.cend() ? nullptr : &m_entries.at(*key);
}

// temporaryFile must be in the cleaned form that temporaryOf() gives, or an equal path may not
// match.
bool WFTransferJournal::ownedByAnother(const QString &temporaryFile, const QString &id) const {
    for (const auto &[key, e] : m_entries)
        if (idOf(e.record) != id && temporaryOf(e.record) == temporaryFile)
            return true;
    return false;
}

QString WFTransferJournal::changeEntry(Record record, bool adding) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (adding)
        std::visit([](auto &x) { x.id = QUuid::createUuid().toString(QUuid::WithoutBraces); },
                   record);
    const QString id = idOf(record);
    // Only what a later open() will read back is written: a record it would
    // refuse (no account, a relative path, parts beyond the size) would be
    // lost there without a trace.
    const QByteArray payload = WFJournalRecordPayload(record);
    if (!WFJournalReadRecord(payload))
        return QString();
    Entry entry{record, WFJournalLine(kJournalEntryTag, payload)};
    if (adding) {
        m_order.insert(id, m_next);
        m_entries.emplace(m_next++, std::move(entry));
        changed();
        return id;
    }
    Entry *e = find(id);
    // An update may not turn a download into an upload or move an entry to another account. The
    // empty string makes update() return false.
    if (!e || e->record.index() != record.index() || accountOf(e->record) != accountOf(record))
        return QString();
    // Taken before the entry is overwritten, as the old path is known nowhere else.
    const QString before = temporaryOf(e->record);
    *e = std::move(entry);
    if (!before.isEmpty() && before != temporaryOf(record) && !ownedByAnother(before, id))
        (void)WFRemoveTemporaryFile(before); // started over: the old part is of no use
    changed();
    return id;
}

bool WFTransferJournal::remove(const QString &id) {
    const auto key = m_order.constFind(id);
    if (key == m_order.cend())
        return false;
    // Erased first, since the number is read through key, which the next line ends. The temporary
    // file is left alone; discard() removes it too.
    m_entries.erase(*key);
    m_order.erase(key);
    changed();
    return true;
}

bool WFTransferJournal::discard(const QString &id) {
    const Entry *e = find(id);
    if (!e)
        return false;
    // Copied now, because remove() destroys the entry e points to.
    const QString temporary = temporaryOf(e->record);
    remove(id);
    if (!temporary.isEmpty() && !ownedByAnother(temporary, id))
        (void)WFRemoveTemporaryFile(temporary); // a leftover at the next start otherwise
    return true;
}

void WFTransferJournal::changed() {
    m_dirty = true;
    // A running timer is not started again, so a steady stream of changes cannot put the write
    // off.
    if (m_timer->isActive())
        return;
    // With a coalesce time of 1000 ms and the last write 300 ms ago, it waits 700 ms; after 1500
    // ms the difference is negative and the write comes with the next turn of the event loop.
    const qint64 wait = m_options.coalesce.count() - m_sinceWrite.elapsed();
    m_timer->start(int(std::max<qint64>(0, wait)));
}

QByteArray WFTransferJournal::serialize() const {
    QSet<QString> folderSet = entryFolders() | m_pendingFolders;
    WFJournalSummary summary{int(m_entries.size()),
                             QStringList(folderSet.begin(), folderSet.end())};
    summary.folders.sort();
    const QByteArray summaryLine =
        WFJournalLine(kJournalSummaryTag, WFJournalSummaryPayload(summary));
    qsizetype size = 2 * summaryLine.size();
    for (const auto &[key, e] : m_entries)
        size += e.line.size();
    QByteArray bytes;
    bytes.reserve(size);
    bytes += summaryLine;
    for (const auto &[key, e] : m_entries)
        bytes += e.line;
    // The same line again: if one end of the file is damaged, the other still tells the number of
    // entries and their folders.
    bytes += summaryLine;
    return bytes;
}

bool WFTransferJournal::flush() {
    Q_ASSERT(QThread::currentThread() == thread());
    m_timer->stop();
    if (!m_dirty)
        return true;
    QString error;
    if (!writeFile(serialize(), &error)) {
        emit writeFailed(error);
        // The journal stays dirty and no timer runs: the next change or the next flush() tries
        // again.
        return false;
    }
    m_dirty = false;
    ++m_writes;
    m_sinceWrite.restart();
    return true;
}

// The old journal stays whole under its name until the rename puts a complete, synced file there.
// A hook in afterStep can end the write after a step by returning false.
bool WFTransferJournal::writeFile(const QByteArray &bytes, QString *error) const {
    const auto step = [this](WriteStep s) {
        return !m_options.afterStep || m_options.afterStep(s);
    };
    const QByteArray target = QFile::encodeName(path());
    const QByteArray fresh = QFile::encodeName(QDir(m_options.folder).filePath(kNewFileName));
    // O_TRUNC empties what an earlier failed attempt left under this name.
    const int fd =
        ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    // Split only so that a step can fall in the middle: 7 bytes go as 3 and 4.
    const qsizetype half = bytes.size() / 2;
    // The chain stops at the first failure. The fsync must come before the rename, or a crash
    // could leave the real name on a file whose bytes never reached the disk.
    bool ok = step(WriteStep::Opened) && writeAll(fd, bytes.constData(), half) &&
              step(WriteStep::HalfWritten) &&
              writeAll(fd, bytes.constData() + half, bytes.size() - half) &&
              step(WriteStep::Written) && ::fsync(fd) == 0 && step(WriteStep::Synced);
    // Saved because close() may change errno.
    const int saved = errno;
    // A close can still report a failed write. An error from before it takes precedence.
    if (::close(fd) != 0 && ok) {
        *error = qt_error_string(errno);
        return false;
    }
    if (!ok) {
        *error = qt_error_string(saved);
        return false;
    }
    if (::rename(fresh.constData(), target.constData()) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    if (!step(WriteStep::Renamed))
        return false;
    // The rename itself lasts only once the folder is on disk.
    const int dir =
        ::open(QFile::encodeName(m_options.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0;
    const int dirError = errno;
    if (dir >= 0)
        (void)::close(dir); // read only
    // The new journal already has its name here, yet the failure keeps flush() dirty, so that it
    // is written and synced again.
    if (!ok)
        *error = qt_error_string(dirError);
    return ok;
}
