// The journal of transfers on its own: records, accounts, the crash and
// damage rules, coalesced writes and the temporary files it gives up.
#include "worker/WFJournalFormat.h"
#include "worker/WFTransferJournal.h"

#include "tests/support/temp_dir.h"
#include "tests/worker/resume_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <random>

namespace wftest {
namespace {

// Two accounts, so the tests can check that one never sees or changes the entries of the other.
const QString kAlice = QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc");
const QString kBob = QStringLiteral("dbid:AABbobbobbobbobbobbobbobbobbobbobbo");

// A file that cannot be opened reads as empty, so callers check for content where that matters.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed assertion here ends only this helper; the test that called it is marked as failed but
// runs on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The journal lies directly in the temporary folder and downloads go to `files` below it, which a
// test creates itself when it needs real files there. A second journal() on the same folder plays
// the next start of the program.
class JournalTest : public TempDirTest {
protected:
    QString folder() const { return qs(m_tmp.path()); }
    QString files() const { return qs(m_tmp.file("files")); }

    // The folder in the given options is always replaced by the fixture's own. The journal is
    // handed over without open(), which a test calls when it wants what an earlier journal left on
    // disk.
    std::unique_ptr<WFTransferJournal> journal(WFTransferJournal::Options o = {}) const {
        o.folder = folder();
        auto j = std::make_unique<WFTransferJournal>(std::move(o));
        return j;
    }

    // Two accounts' entries, written; the ids in the order added.
    QStringList fill(WFTransferJournal &j) {
        // Alice gets one download and two uploads, Bob one of each. Bob's download goes to a
        // subfolder, so the two downloads can be told apart by folder as well.
        QStringList ids;
        ids << j.add(sampleDownload(kAlice, files(), 1));
        ids << j.add(sampleUpload(kAlice, false, 2));
        ids << j.add(sampleUpload(kBob, true, 3));
        ids << j.add(sampleDownload(kBob, files() + QStringLiteral("/sub"), 4));
        ids << j.add(sampleUpload(kAlice, true, 5));
        EXPECT_TRUE(j.flush());
        return ids;
    }

    // Every entry of both accounts, by id.
    static QMap<QString, std::variant<WFJournalDownload, WFJournalUpload>>
    everything(const WFTransferJournal &j) {
        // The value holds the kind as well as the fields, so comparing two of these maps also
        // notices an upload that came back as a download.
        QMap<QString, std::variant<WFJournalDownload, WFJournalUpload>> all;
        for (const QString &account : {kAlice, kBob}) {
            const WFJournalEntries e = j.load(account);
            for (const auto &d : e.downloads)
                all.insert(d.id, d);
            for (const auto &u : e.uploads)
                all.insert(u.id, u);
        }
        return all;
    }
};

TEST_F(JournalTest, EntriesComeBackForTheirAccountOnly) {
    auto j = journal();
    const WFJournalDownload d = sampleDownload(kAlice, files(), 1);
    const WFJournalUpload u = sampleUpload(kAlice, true, 2);
    const WFJournalUpload other = sampleUpload(kBob, false, 3);
    const QString dId = j->add(d);
    const QString uId = j->add(u);
    j->add(other);
    // The second journal sees only what is on disk, so the write must be over before it opens.
    ASSERT_TRUE(j->flush());

    auto again = journal();
    const WFJournalOpened opened = again->open();
    EXPECT_FALSE(opened.damaged);
    EXPECT_EQ(opened.lost, 0);
    const WFJournalEntries alice = again->load(kAlice);
    ASSERT_EQ(alice.downloads.size(), 1);
    ASSERT_EQ(alice.uploads.size(), 1);
    // add() gives the id as its result and leaves the caller's entry as it was, so the expected
    // copies get theirs by hand.
    WFJournalDownload wantD = d;
    wantD.id = dId;
    WFJournalUpload wantU = u;
    wantU.id = uId;
    EXPECT_EQ(alice.downloads[0], wantD);
    EXPECT_EQ(alice.uploads[0], wantU);
    EXPECT_EQ(alice.uploads[0].localInode, u.localInode); // 64 bits survive
    const WFJournalEntries bob = again->load(kBob);
    EXPECT_TRUE(bob.downloads.isEmpty());
    ASSERT_EQ(bob.uploads.size(), 1);
    EXPECT_EQ(bob.uploads[0].sessionIds, other.sessionIds);
    EXPECT_TRUE(again->load(QStringLiteral("dbid:nobody")).uploads.isEmpty());
    // Qt keeps the permissions of group and others in the two lowest hex digits, so 0x0077 covers
    // reading, writing and executing for both.
    EXPECT_EQ(QFileInfo(again->path()).permissions() & 0x0077, 0) << "group or others can read it";
}

TEST_F(JournalTest, OtherAccountsEntriesAreKeptByteForByte) {
    // Bob's entry as a newer program might have written it, with a field
    // this one does not know.
    WFJournalUpload bob = sampleUpload(kBob, true, 3);
    bob.id = QStringLiteral("bob-entry");
    QByteArray payload = WFJournalRecordPayload(bob);
    // Position 1 is just behind the opening brace, and the trailing comma joins the new field to
    // those that follow. The line is built afterwards, so its checksum covers the added field.
    payload.insert(1, "\"future\":{\"x\":[1,2]},");
    const QByteArray bobLine = WFJournalLine(kJournalEntryTag, payload);
    const QByteArray summary = WFJournalLine(kJournalSummaryTag, WFJournalSummaryPayload({1, {}}));
    writeAll(QDir(folder()).filePath(QStringLiteral("transfers.journal")),
             summary + bobLine + summary);

    auto j = journal();
    EXPECT_FALSE(j->open().damaged);
    // Adding and changing an entry of Alice makes the journal write its file anew, which is when
    // Bob's line could lose the unknown field.
    const QString id = j->add(sampleDownload(kAlice, files(), 1));
    WFJournalDownload d = j->load(kAlice).downloads.at(0);
    // Offset and length: this marks the second 4 MiB of the file as verified.
    d.markVerified(4194304, 4194304);
    EXPECT_TRUE(j->update(d));
    ASSERT_TRUE(j->flush());
    // Compared as bytes, because parsing the line and writing it again would drop the field
    // unnoticed.
    EXPECT_TRUE(readAll(j->path()).contains(bobLine));
    EXPECT_EQ(j->load(kBob).uploads.size(), 1);

    // Bob's entry is not Alice's to change.
    WFJournalUpload taken = j->load(kBob).uploads.at(0);
    taken.accountId = kAlice;
    EXPECT_FALSE(j->update(taken));
    // This one has the right account and a known id, but the id belongs to a download.
    WFJournalUpload asDownloadId = sampleUpload(kAlice, false, 9);
    asDownloadId.id = id;
    EXPECT_FALSE(j->update(asDownloadId)) << "an upload replaced a download";
    EXPECT_TRUE(j->add(sampleUpload(QString(), false, 1)).isEmpty()) << "an entry of no account";
    // Nor is anything written that could not be read back.
    WFJournalDownload relative = sampleDownload(kAlice, QStringLiteral("files"), 1);
    EXPECT_TRUE(j->add(relative).isEmpty());
    // The range starts at the size of the file, so its one byte lies just past the end.
    d.verified.append({d.size, 1});
    EXPECT_FALSE(j->update(d));
    EXPECT_EQ(j->load(kAlice).downloads.size(), 1);
}

// A write cut short after each of its steps leaves the old journal or the
// new one, never anything else, and the next open tidies up.
TEST_F(JournalTest, ACrashAtAnyStepLeavesTheOldOrTheNewJournal) {
    using Step = WFTransferJournal::WriteStep;
    // `isNew` tells which journal the next start must find. It turns true only with the rename,
    // the step that puts the new file in the old one's place.
    const struct {
        Step step;
        bool isNew;
    } cases[] = {{Step::Opened, false},
                 {Step::HalfWritten, false},
                 {Step::Written, false},
                 {Step::Synced, false},
                 {Step::Renamed, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.step));
        // Each case starts without a journal, or it would load the entries of the case before.
        QDir(folder()).remove(QStringLiteral("transfers.journal"));
        Step stopAt = c.step;
        bool armed = false;
        WFTransferJournal::Options o;
        // Returning false cuts the write short at that step. The hook stays harmless until `armed`
        // is set, so the first flush below completes and leaves an old journal to fall back on.
        o.afterStep = [&](Step s) { return !(armed && s == stopAt); };
        auto j = journal(o);
        j->open();
        const QString id = j->add(sampleDownload(kAlice, files(), 1));
        ASSERT_TRUE(j->flush());
        // This is what the file holds now; `after` below is taken from memory once the changes
        // have failed to be written.
        const auto before = everything(*j);
        WFJournalDownload d = j->load(kAlice).downloads.at(0);
        d.markVerified(4194304, 4194304);
        // One changed and one added entry wait together, so a mix of old and new would show up in
        // the comparison.
        ASSERT_TRUE(j->update(d));
        j->add(sampleUpload(kAlice, true, 2));
        armed = true;
        // Even after the rename the cut write counts as failed, although the next start then reads
        // the new entries.
        EXPECT_FALSE(j->flush());
        const auto after = everything(*j);
        j.reset(); // its last flush dies at the same step

        auto reread = journal();
        const WFJournalOpened opened = reread->open();
        EXPECT_FALSE(opened.damaged);
        EXPECT_EQ(everything(*reread), c.isNew ? after : before);
        // The unfinished file of a cut write must be gone once the journal has been opened again.
        EXPECT_FALSE(
            QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("transfers.journal.new"))));
        EXPECT_EQ(reread->load(kAlice).downloads.at(0).id, id);
    }
}

// Garbage at any byte is found: what is read is exactly what was written,
// the rest is counted as lost, and the folders are still known.
TEST_F(JournalTest, AChangedByteIsNeverMisread) {
    ASSERT_TRUE(QDir().mkpath(files()));
    auto j = journal();
    fill(*j);
    const auto written = everything(*j);
    const WFLeftoverScope scope = j->leftoverScope();
    // Closed before the file is read and damaged, so this journal cannot write over it later.
    j.reset();
    const QString path = QDir(folder()).filePath(QStringLiteral("transfers.journal"));
    const QByteArray original = readAll(path);
    ASSERT_FALSE(original.isEmpty());

    std::mt19937 random(20270103); // fixed: every run tries the same bytes
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        // The remainder keeps the position inside the file, whatever its length.
        const qsizetype at = qsizetype(random() % quint32(bytes.size()));
        // The mask lies between 1 and 255 and is never 0, so the byte always changes: 0x41 with
        // mask 1 becomes 0x40.
        const char garbage = char(bytes[at] ^ char(1 + random() % 255));
        bytes[at] = garbage;
        writeAll(path, bytes);
        SCOPED_TRACE(testing::Message() << "byte " << at);

        auto damaged = journal();
        const WFJournalOpened opened = damaged->open();
        EXPECT_TRUE(opened.damaged);
        const auto read = everything(*damaged);
        // Whatever is read must be among the entries written and equal to them in every field;
        // fewer entries are allowed here, altered ones are not.
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            EXPECT_TRUE(written.contains(it.key()) && written.value(it.key()) == it.value());
        // No entry may vanish silently. Of the five written, four read means one reported as lost,
        // and damage outside the entries leaves five and none.
        EXPECT_EQ(read.size() + opened.lost, written.size());
        // The folder of a lost entry must still be known, or its temporary file could not be found
        // for cleaning.
        EXPECT_EQ(damaged->leftoverScope().folders, scope.folders);

        // Written again without what was lost: the next start is clean.
        auto next = journal();
        // `damaged` is still alive and was never flushed, so its open() must have put the repaired
        // file on disk by itself.
        EXPECT_FALSE(next->open().damaged);
        EXPECT_EQ(everything(*next), read);
    }
}

TEST_F(JournalTest, AJournalCutShortIsNeverMisread) {
    auto j = journal();
    fill(*j);
    const auto written = everything(*j);
    j.reset();
    const QString path = QDir(folder()).filePath(QStringLiteral("transfers.journal"));
    const QByteArray original = readAll(path);
    // Tries the lengths 0, 37, 74 and so on. An empty file counts as damaged too, while the full
    // length is left out because it is intact.
    for (qsizetype cut = 0; cut < original.size(); cut += 37) {
        writeAll(path, original.left(cut));
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        auto damaged = journal();
        EXPECT_TRUE(damaged->open().damaged);
        const auto read = everything(*damaged);
        // A shorter file may hold fewer entries, but each one that is read must equal what was
        // written.
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            EXPECT_TRUE(written.value(it.key()) == it.value());
    }
}

// A download whose line is damaged is lost, and its temporary file goes
// with the leftovers; the files of intact entries (of any account) stay.
TEST_F(JournalTest, ALostEntrysTemporaryFileIsCleanedAway) {
    // Creates `files` as well as the subfolder, where the two temporary files are put below.
    ASSERT_TRUE(QDir().mkpath(files() + QStringLiteral("/sub")));
    auto j = journal();
    const QStringList ids = fill(*j);
    // Each account has a single download from fill(), so the first is the one meant.
    const WFJournalDownload lost = j->load(kAlice).downloads.at(0);
    const WFJournalDownload kept = j->load(kBob).downloads.at(0);
    j.reset();
    writeAll(lost.temporaryFile, "partial");
    writeAll(kept.temporaryFile, "partial");
    const QString path = QDir(folder()).filePath(QStringLiteral("transfers.journal"));
    QByteArray bytes = readAll(path);
    // The remote id stands as plain text in the line of its entry. Changing one byte of it breaks
    // that line's checksum and leaves the other lines intact.
    const qsizetype at = bytes.indexOf(lost.remoteId.toUtf8());
    // A text that is not found gives -1, which must not be used as a position.
    ASSERT_GT(at, 0);
    bytes[at] = 'X';
    writeAll(path, bytes);

    auto damaged = journal();
    const WFJournalOpened opened = damaged->open();
    EXPECT_TRUE(opened.damaged);
    EXPECT_EQ(opened.lost, 1);
    EXPECT_TRUE(damaged->load(kAlice).downloads.isEmpty());
    // The entry itself is gone, so its folder can only come from what the journal notes apart from
    // the entries.
    const WFLeftoverScope scope = damaged->leftoverScope();
    EXPECT_TRUE(scope.folders.contains(files())) << "the lost entry's folder is still named";
    const WFLeftoverReport report = WFRemoveLeftovers(scope);
    // The whole list is compared, so removing any further file would fail as well.
    EXPECT_EQ(report.removed, QStringList{lost.temporaryFile});
    EXPECT_TRUE(QFileInfo::exists(kept.temporaryFile));

    // Once cleaned, a folder no entry uses is no longer named.
    damaged->leftoversCleaned();
    ASSERT_TRUE(damaged->flush());
    auto next = journal();
    next->open();
    EXPECT_FALSE(next->leftoverScope().folders.contains(files()));
    // Bob's download still uses the subfolder, so that one must stay named after the cleaning.
    EXPECT_TRUE(next->leftoverScope().folders.contains(files() + QStringLiteral("/sub")));
}

TEST_F(JournalTest, TemporaryFilesGoWhenTheJournalNoLongerNeedsThem) {
    ASSERT_TRUE(QDir().mkpath(files()));
    auto j = journal();
    WFJournalDownload d = sampleDownload(kAlice, files(), 1);
    // The file must really exist, or its later absence would prove nothing.
    writeAll(d.temporaryFile, "old part");
    const QString id = j->add(d);
    // update() finds the entry by its id, which the local copy does not have yet.
    d.id = id;

    // Started over under a new name: the old part goes.
    const QString first = d.temporaryFile;
    d.temporaryFile = files() + QStringLiteral("/.wfdpart-new111");
    writeAll(d.temporaryFile, "new part");
    // The update brings a new temporary file name, and the journal deletes the file under the old
    // one.
    ASSERT_TRUE(j->update(d));
    EXPECT_FALSE(QFileInfo::exists(first));

    // Done: the part has become the file; removing the entry touches nothing.
    ASSERT_TRUE(j->remove(id));
    EXPECT_TRUE(QFileInfo::exists(d.temporaryFile));

    // Discarded: its part goes, unless another entry owns the same file.
    WFJournalDownload a = sampleDownload(kAlice, files(), 2);
    // Both entries name the same file, so discarding the first must leave it for the second.
    a.temporaryFile = d.temporaryFile;
    WFJournalDownload b = a;
    const QString aId = j->add(a);
    const QString bId = j->add(b);
    ASSERT_TRUE(j->discard(aId));
    EXPECT_TRUE(QFileInfo::exists(d.temporaryFile));
    ASSERT_TRUE(j->discard(bId));
    EXPECT_FALSE(QFileInfo::exists(d.temporaryFile));
    // The entry is already gone, so a second discard finds nothing and says so.
    EXPECT_FALSE(j->discard(bId));
}

TEST_F(JournalTest, ChangesAreCoalescedAndFlushIsImmediate) {
    WFTransferJournal::Options o;
    // A full second makes the wait between two writes long enough to be seen by the checks below.
    o.coalesce = std::chrono::milliseconds(1000);
    auto j = journal(o);
    j->open();
    const QString id = j->add(sampleDownload(kAlice, files(), 1));
    WFJournalDownload d = j->load(kAlice).downloads.at(0);
    // The two passes mark the ranges at 4 MiB and 8 MiB. Together with the add() that makes three
    // changes, which must end up in one write.
    for (int i = 1; i < 3; ++i) {
        d.markVerified(qint64(i) * 4194304, 4194304);
        ASSERT_TRUE(j->update(d));
    }
    EXPECT_EQ(j->writeCount(), 0) << "written before the event loop ran";
    EXPECT_TRUE(j->pending());
    // Waiting runs the event loop, and the collected changes are written from there.
    EXPECT_TRUE(waitUntil([&] { return j->writeCount() == 1; }));
    EXPECT_FALSE(j->pending());

    // Right after a write, the next change waits for the interval ...
    d.revision = QStringLiteral("changed");
    ASSERT_TRUE(j->update(d));
    // One pass of the loop ends well within the second, so the new change has to be waiting still.
    QCoreApplication::processEvents();
    EXPECT_EQ(j->writeCount(), 1);
    // ... unless it must be durable now.
    ASSERT_TRUE(j->flush());
    EXPECT_EQ(j->writeCount(), 2);
    // A separate journal reads the file, which shows that the change is on disk and not only in
    // memory.
    auto reader = journal();
    reader->open();
    EXPECT_EQ(reader->load(kAlice).downloads.at(0).revision, QStringLiteral("changed"));
    EXPECT_EQ(reader->load(kAlice).downloads.at(0).id, id);
    EXPECT_TRUE(j->flush()) << "nothing pending";
    // A flush without changes succeeds and writes nothing, so the count stays at 2.
    EXPECT_EQ(j->writeCount(), 2);
}

TEST_F(JournalTest, AFailedWriteIsReportedAndKeptForTheNextFlush) {
    WFTransferJournal::Options o;
    // This folder does not exist yet, so the write must fail. The journal is built directly
    // because journal() would put in the fixture's folder.
    o.folder = qs(m_tmp.file("not-yet"));
    WFTransferJournal j(o);
    QStringList failures;
    QObject::connect(&j, &WFTransferJournal::writeFailed, &j,
                     [&](const QString &why) { failures << why; });
    j.add(sampleDownload(kAlice, files(), 1));
    EXPECT_FALSE(j.flush());
    // The signal arrives during flush(), so the reason is here without running the event loop.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].isEmpty());
    EXPECT_TRUE(j.pending());
    // Once the folder exists, the same entry is written without being added again.
    ASSERT_TRUE(QDir().mkpath(o.folder));
    EXPECT_TRUE(j.flush());
    EXPECT_TRUE(QFileInfo::exists(j.path()));
}

TEST_F(JournalTest, AJournalThatIsALinkIsNeitherReadNorWrittenThrough) {
    const QString elsewhere = qs(m_tmp.write("elsewhere", "not ours"));
    const QString path = QDir(folder()).filePath(QStringLiteral("transfers.journal"));
    // The link stands where the journal should be and points at a file of someone else.
    ASSERT_TRUE(QFile::link(elsewhere, path));
    auto j = journal();
    EXPECT_TRUE(j->open().damaged);
    // Checked after open(), which puts a fresh journal in place: writing through the link would
    // have changed this file.
    EXPECT_EQ(readAll(elsewhere), QByteArray("not ours"));
    EXPECT_FALSE(QFileInfo(path).isSymLink()) << "the journal took the link's place";
}

TEST(JournalRecords, VerifiedPartsMerge) {
    // Each row gives marks as offset and length, and the sorted, joined ranges expected. In the
    // bridging row {5, 30} covers 5 to 35, which meets both 0 to 10 and 30 to 40 and leaves one
    // range from 0 to 40.
    const struct {
        QList<WFByteRange> marks;
        QList<WFByteRange> want;
    } cases[] = {
        {{{0, 10}, {20, 10}}, {{0, 10}, {20, 10}}},
        {{{20, 10}, {0, 10}}, {{0, 10}, {20, 10}}},
        {{{0, 10}, {10, 10}}, {{0, 20}}},                    // touching
        {{{0, 10}, {30, 10}, {5, 30}}, {{0, 40}}},           // bridging two
        {{{10, 10}, {12, 3}}, {{10, 10}}},                   // inside
        {{{0, 0}, {-1, 5}, {95, 10}, {90, 10}}, {{90, 10}}}, // empty, before, beyond the size
    };
    for (const auto &c : cases) {
        WFJournalDownload d;
        // The size sets the limit for the last row: {95, 10} would end at 105 and is dropped whole
        // rather than cut, while {90, 10} ends exactly at 100 and counts.
        d.size = 100;
        for (const WFByteRange &r : c.marks)
            d.markVerified(r.offset, r.length);
        EXPECT_EQ(d.verified, c.want);
    }
    WFJournalUpload u;
    // Given out of order and with 8 twice; the list must come out sorted and without the repeat.
    for (qint64 offset : {8, 0, 4, 8})
        u.markPieceAcknowledged(offset);
    EXPECT_EQ(u.acknowledgedPieces, (QList<qint64>{0, 4, 8}));
}

// A line whose checksum holds but whose content is inconsistent is refused
// all the same: such a record could only be a damaged one.
TEST(JournalRecords, InconsistentRecordsAreRefused) {
    // The record is never added to a journal, so its id is set by hand.
    WFJournalDownload d = sampleDownload(kAlice, QStringLiteral("/tmp/x"), 1);
    d.id = QStringLiteral("x");
    // The unspoiled record must be accepted first, or the refusals below could have another cause.
    ASSERT_TRUE(WFJournalReadRecord(WFJournalRecordPayload(d)).has_value());
    const std::vector<std::function<void(WFJournalDownload &)>> spoil = {
        [](WFJournalDownload &r) {
            // Starts at the last byte and is two long, so it ends one past the size.
            r.verified.append({r.size - 1, 2});
        },
        [](WFJournalDownload &r) {
            // Ranges out of order that also overlap, which markVerified() never leaves behind.
            r.verified = {{10, 5}, {0, 20}};
        },
        [](WFJournalDownload &r) { r.temporaryFile = QStringLiteral("/tmp/x/important.doc"); },
        [](WFJournalDownload &r) { r.destination = QStringLiteral("relative/path"); },
        [](WFJournalDownload &r) { r.accountId.clear(); },
        [](WFJournalDownload &r) { r.size = -1; },
        // A folder download's folders must stay below the folder chosen.
        [](WFJournalDownload &r) {
            // The folder alone would be fine; the root is refused because it is not absolute.
            r.treeRoot = QStringLiteral("relative");
            r.treeFolder = QStringLiteral("F");
        },
        [](WFJournalDownload &r) {
            r.treeRoot = QStringLiteral("/home/me/Downloads");
            // One step down and three up ends two levels above the chosen folder.
            r.treeFolder = QStringLiteral("F/../../..");
        },
        [](WFJournalDownload &r) {
            r.treeRoot = QStringLiteral("/home/me/Downloads");
            // An absolute path would ignore the chosen folder altogether.
            r.treeFolder = QStringLiteral("/etc");
        },
        [](WFJournalDownload &r) {
            r.treeRoot = QStringLiteral("/home/me/Downloads");
            // The doubled slash leaves an empty name between the two folders.
            r.treeFolder = QStringLiteral("F//sub");
        },
    };
    // A proper folder below an absolute root is accepted and comes back unchanged, so the tree
    // cases are not refused merely for having these fields.
    WFJournalDownload tree = d;
    tree.treeRoot = QStringLiteral("/home/me/Downloads");
    tree.treeFolder = QStringLiteral("F/sub");
    const std::optional<WFJournalRecord> read = WFJournalReadRecord(WFJournalRecordPayload(tree));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::get<WFJournalDownload>(*read), tree);
    for (size_t i = 0; i < spoil.size(); ++i) {
        // Every case starts from a fresh copy of the good record, so only its own change can be
        // the reason.
        WFJournalDownload bad = d;
        spoil[i](bad);
        EXPECT_FALSE(WFJournalReadRecord(WFJournalRecordPayload(bad)).has_value()) << i;
    }
    WFJournalUpload u = sampleUpload(kAlice, false, 1);
    u.id = QStringLiteral("u");
    ASSERT_TRUE(WFJournalReadRecord(WFJournalRecordPayload(u)).has_value());
    // One byte more acknowledged than the local file has.
    u.acknowledgedOffset = u.localSize + 1;
    EXPECT_FALSE(WFJournalReadRecord(WFJournalRecordPayload(u)).has_value());
    // Put back to a valid value, so that only the commit mode is wrong in the last check.
    u.acknowledgedOffset = 0;
    u.commitMode = QStringLiteral("replace");
    EXPECT_FALSE(WFJournalReadRecord(WFJournalRecordPayload(u)).has_value());
}

} // namespace
} // namespace wftest
