// The queue with a journal of transfers: rows recorded as they go, paused
// and resumed from what was left (in the same run and after a restart of
// queue and journal), each case that starts a transfer over, a commit that
// went through before the restart, other accounts' entries, and nothing
// left behind.
#include "tests/worker/worker_queue_fixture.h"

#include "model/WFText.h"
#include "worker/WFReachability.h"
#include "worker/WFTransferJournal.h"

#include <QFile>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

// Bytes that differ from block to block, so that a range placed or hashed
// at the wrong offset shows.
QByteArray patterned(qsizetype size, quint32 seed = 2463534242u) {
    QByteArray bytes(size, '\0');
    quint32 x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

constexpr qsizetype kBigDownload = (72 << 20) + 5; // in parts on 3 lanes: 3 ranges
constexpr qsizetype kBigUpload = (40 << 20) + 7;   // a concurrent session: 16 + 16 + 8 MiB

std::string str(const QByteArray &b) {
    return std::string(b.constData(), size_t(b.size()));
}

class ResumeTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        m_account = QString::fromStdString(m_emu->account_id());
        openJournal();
        m_queue->setJournal(m_journal.get());
        EXPECT_EQ(m_queue->setAccount(m_account), 0);
    }
    void TearDown() override {
        m_queue.reset();
        m_journal.reset();
        QueueTest::TearDown();
    }
    void openJournal() {
        ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("state"))));
        WFTransferJournal::Options o;
        o.folder = local(QStringLiteral("state"));
        m_journal = std::make_unique<WFTransferJournal>(o);
        m_journal->open();
    }
    // Quits as "Pause and Quit" does and starts again: a new journal read
    // from the disk and a new queue over it; answers the paused rows.
    int restart() {
        m_queue->shutdownPaused();
        m_queue.reset();
        QCoreApplication::processEvents();
        m_journal.reset();
        openJournal();
        m_delegate = std::make_unique<TransferDelegate>();
        m_queue = std::make_unique<WFTransferQueue>(m_delegate.get(), m_questions.get(),
                                                    m_worker->credentials(),
                                                    QString::fromStdString(ca()), 3);
        m_questions->queue = m_queue.get();
        m_queue->setJournal(m_journal.get());
        return m_queue->setAccount(m_account);
    }
    int entries() const {
        const WFJournalEntries e = m_journal->load(m_account);
        return int(e.downloads.size() + e.uploads.size());
    }
    // Waits until the journal's entry of the one transfer holds `enough`.
    bool waitRecorded(const std::function<bool(const WFJournalEntries &)> &enough) {
        return waitFor([&] { return enough(m_journal->load(m_account)); }, 60000);
    }
    size_t requests(const std::string &route) const { return m_emu->log_for(route).size(); }
    // The stall that holds every call of `route` from the nth on.
    void stallFrom(const std::string &route, int nth) {
        Fault stall = Fault::make(route, FaultAction::stall);
        stall.nth = nth;
        stall.count = -1;
        m_emu->add_fault(stall);
    }
    bool finishedClean(int batches) {
        return waitFinished(batches, 120000) && m_delegate->finished.back().failures.isEmpty();
    }

    QString m_account;
    std::unique_ptr<WFTransferJournal> m_journal;
};

bool oneRangeVerified(const WFJournalEntries &e) {
    return e.downloads.size() == 1 && !e.downloads[0].temporaryFile.isEmpty() &&
           e.downloads[0].verifiedBytes() > 0;
}

bool onePieceAcknowledged(const WFJournalEntries &e) {
    return e.uploads.size() == 1 && e.uploads[0].acknowledgedPieces.size() == 1;
}

// A big download stopped after its first range: paused in this run, or by
// quitting and starting again. Only the ranges not written are fetched, and
// the file is whole.
TEST_F(ResumeTest, ABigDownloadGoesOnFromTheRangesWritten) {
    const QByteArray bytes = patterned(kBigDownload);
    for (const bool restarting : {false, true}) {
        SCOPED_TRACE(restarting ? "restart" : "pause");
        const std::string path = restarting ? "/again.bin" : "/big.bin";
        const QString name = QString::fromStdString(path.substr(1));
        m_emu->put_file(path, str(bytes));
        m_emu->clear_faults();
        stallFrom("/2/files/download", 2);
        const QString down = local(QStringLiteral("down"));
        m_queue->download({entryOf(*m_emu->metadata(path))}, down);
        ASSERT_TRUE(waitRecorded(oneRangeVerified));
        const WFJournalDownload d = m_journal->load(m_account).downloads.at(0);
        EXPECT_EQ(d.remotePath, QString::fromStdString(path));
        EXPECT_EQ(d.destination, down + u'/' + name);
        EXPECT_EQ(d.size, kBigDownload);
        if (restarting) {
            ASSERT_EQ(restart(), 1);
        } else {
            m_queue->pause({idOf(name)});
            ASSERT_TRUE(waitFor([&] { return stateOf(name) == WFTransferState::Paused; }));
        }
        EXPECT_TRUE(QFileInfo::exists(d.temporaryFile));
        EXPECT_EQ(entries(), 1);
        m_emu->clear_faults();
        m_emu->clear_log();
        m_queue->resumeAll();
        ASSERT_TRUE(finishedClean(restarting ? 1 : 2));
        EXPECT_EQ(readLocal(down + u'/' + name), bytes);
        EXPECT_EQ(requests("/2/files/download"), 2u); // the two ranges not written
        EXPECT_EQ(partFiles(root()), 0);
        EXPECT_EQ(entries(), 0);
        EXPECT_EQ(stateOf(name), WFTransferState::Done);
        EXPECT_TRUE(row(name)->startedOver.isEmpty());
    }
}

// A file of a folder download goes on after a restart below the folder the
// user chose, each folder under it opened without following a link as the
// first run did: into its own folder, or, with a link swapped in for that
// folder meanwhile, nowhere (the row fails and nothing lands where the link
// points).
TEST_F(ResumeTest, AFolderDownloadGoesOnBelowItsChosenFolderWithoutFollowingALink) {
    const QByteArray bytes = patterned(kBigDownload, 5);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link swapped in" : "as it was");
        const std::string folder = linked ? "/L" : "/F";
        m_emu->put_file(folder + "/sub/big.bin", str(bytes));
        m_emu->clear_faults();
        stallFrom("/2/files/download", 2);
        const QString down = local(QStringLiteral("down"));
        m_queue->download({entryOf(*m_emu->metadata(folder))}, down);
        ASSERT_TRUE(waitRecorded(oneRangeVerified));
        const WFJournalDownload d = m_journal->load(m_account).downloads.at(0);
        const QString sub = down + QString::fromStdString(folder) + QStringLiteral("/sub");
        EXPECT_EQ(d.treeRoot, down);
        EXPECT_EQ(d.treeFolder, QString::fromStdString(folder.substr(1)) + QStringLiteral("/sub"));
        ASSERT_EQ(restart(), 1);
        const QString elsewhere = local(QStringLiteral("elsewhere"));
        if (linked) {
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            ASSERT_TRUE(QDir().rename(sub, sub + QStringLiteral("-moved")));
            ASSERT_TRUE(QFile::link(elsewhere, sub));
        }
        m_emu->clear_faults();
        m_queue->resumeAll();
        ASSERT_TRUE(waitFinished(1, 120000)); // the restarted queue's first
        if (linked) {
            EXPECT_EQ(stateOf(QStringLiteral("big.bin")), WFTransferState::Failed);
            EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot));
        } else {
            EXPECT_EQ(stateOf(QStringLiteral("big.bin")), WFTransferState::Done);
            EXPECT_EQ(readLocal(sub + QStringLiteral("/big.bin")), bytes);
            EXPECT_EQ(partFiles(root()), 0);
        }
        m_queue->rows()->removeFinished();
    }
}

// An upload's content at the service when the program quit: a big file's
// concurrent session gets only the pieces not acknowledged; a small file's
// closed session is committed as it is, without sending it again.
TEST_F(ResumeTest, AnUploadGoesOnWithItsSessionAfterARestart) {
    struct Case {
        const char *name;
        qsizetype size;
        const char *stalled; // the route held at the quit
        int nth;
        size_t appends; // after the restart
    };
    const Case cases[] = {
        // Pieces of 16, 16 and 8 MiB, and the closing 7 bytes.
        {"big.bin", kBigUpload, "/2/files/upload_session/append_v2", 2, 3},
        {"small.txt", 5000, "/2/files/upload_session/finish_batch_v2", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patterned(c.size, quint32(c.size));
        const QString file = local(QStringLiteral("up/") + QLatin1String(c.name));
        ASSERT_TRUE(writeLocal(file, bytes));
        m_emu->clear_faults();
        stallFrom(c.stalled, c.nth);
        m_queue->upload({file}, QStringLiteral("/Up"));
        ASSERT_TRUE(waitRecorded([&](const WFJournalEntries &e) {
            return e.uploads.size() == 1 && !e.uploads[0].sessionIds.isEmpty() &&
                   (c.size < kBigUpload || e.uploads[0].acknowledgedPieces.size() == 1);
        }));
        if (c.size < kBigUpload) { // the batch is waiting for its commit
            ASSERT_TRUE(waitFor([&] { return requests(c.stalled) == 1; }));
        }
        ASSERT_EQ(restart(), 1);
        EXPECT_EQ(stateOf(QLatin1String(c.name)), WFTransferState::Paused);
        m_emu->clear_faults();
        m_emu->clear_log();
        m_queue->resumeAll();
        ASSERT_TRUE(finishedClean(1));
        EXPECT_EQ(m_emu->read_file(std::string("/Up/") + c.name).value_or(""), str(bytes));
        EXPECT_EQ(requests("/2/files/upload_session/start"), 0u);
        EXPECT_EQ(requests("/2/files/upload_session/append_v2"), c.appends);
        EXPECT_EQ(entries(), 0);
    }
}

// What an earlier run left no longer holds: the transfer starts over, and
// its row says why.
TEST_F(ResumeTest, WhatNoLongerHoldsStartsOverAndTheRowSaysWhy) {
    enum class Change { Revision, KeptBytes, LocalFile, Session };
    struct Case {
        const char *label;
        Change change;
        const char *why;
    };
    const Case cases[] = {
        {"another revision", Change::Revision, "transfer.over.changed"},
        {"kept bytes damaged", Change::KeptBytes, "transfer.over.kept"},
        {"local file changed", Change::LocalFile, "transfer.over.local"},
        {"session gone", Change::Session, "transfer.over.session"},
    };
    int batches = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const bool upload = c.change == Change::LocalFile || c.change == Change::Session;
        const QString name = QStringLiteral("f%1.bin").arg(batches);
        m_emu->clear_faults();
        QByteArray bytes = patterned(upload ? kBigUpload : kBigDownload, quint32(batches + 7));
        const QString file = local(QStringLiteral("up/") + name);
        if (upload) {
            ASSERT_TRUE(writeLocal(file, bytes));
            stallFrom("/2/files/upload_session/append_v2", 2);
            m_queue->upload({file}, QStringLiteral("/Up"));
            ASSERT_TRUE(waitRecorded(onePieceAcknowledged));
        } else {
            m_emu->put_file("/" + name.toStdString(), str(bytes));
            stallFrom("/2/files/download", 2);
            m_queue->download({entryOf(*m_emu->metadata("/" + name.toStdString()))},
                              local(QStringLiteral("down")));
            ASSERT_TRUE(waitRecorded(oneRangeVerified));
        }
        const WFJournalEntries before = m_journal->load(m_account);
        m_queue->pause({idOf(name)});
        ASSERT_TRUE(waitFor([&] { return stateOf(name) == WFTransferState::Paused; }));
        m_emu->clear_faults();
        ++batches;
        switch (c.change) {
        case Change::Revision:
            bytes = patterned(kBigDownload + 9, 99);
            m_emu->put_file("/" + name.toStdString(), str(bytes));
            break;
        case Change::KeptBytes: {
            QFile tmp(before.downloads[0].temporaryFile);
            ASSERT_TRUE(tmp.open(QIODevice::ReadWrite));
            ASSERT_TRUE(tmp.seek(before.downloads[0].verified[0].offset + 1000));
            ASSERT_EQ(tmp.write("!", 1), 1);
            break;
        }
        case Change::LocalFile:
            bytes[3] = char(bytes[3] ^ 1);
            ASSERT_TRUE(writeLocal(file, bytes));
            break;
        case Change::Session:
            m_emu->forget_upload_sessions();
            break;
        }
        m_queue->resume({idOf(name)});
        ASSERT_TRUE(finishedClean(batches + 1))
            << m_delegate->finished.back().failures.join(u'\n').toStdString();
        ++batches;
        if (upload)
            EXPECT_EQ(m_emu->read_file("/Up/" + name.toStdString()).value_or(""), str(bytes));
        else
            EXPECT_EQ(readLocal(local(QStringLiteral("down/")) + name), bytes);
        EXPECT_EQ(row(name)->startedOver, WFText(c.why));
        EXPECT_EQ(stateOf(name), WFTransferState::Done);
        EXPECT_EQ(partFiles(root()), 0);
        EXPECT_EQ(entries(), 0);
        m_queue->rows()->removeFinished();
    }
}

// A commit that went through just before the quit (its answer lost): the
// lookup of the path and the content hash settles it, and no second copy is
// made, for a small file's batch and a big file's session alike.
TEST_F(ResumeTest, ACommitThatWentThroughBeforeTheRestartIsSettledByALookup) {
    for (const qsizetype size : {qsizetype(5000), kBigUpload}) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("done-%1.bin").arg(size);
        const std::string remote = "/Up/" + name.toStdString();
        const QByteArray bytes = patterned(size, quint32(size + 1));
        const QString file = local(QStringLiteral("up/") + name);
        ASSERT_TRUE(writeLocal(file, bytes));
        m_emu->clear_faults();
        if (size > 5000)
            stallFrom("/2/files/upload_session/append_v2", 2);
        else
            stallFrom("/2/files/upload_session/finish_batch_v2", 1);
        m_queue->upload({file}, QStringLiteral("/Up"));
        ASSERT_TRUE(waitRecorded([](const WFJournalEntries &e) {
            return e.uploads.size() == 1 && !e.uploads[0].sessionIds.isEmpty();
        }));
        ASSERT_EQ(restart(), 1);
        // The commit the restart interrupted went through at the service.
        const auto put = m_emu->put_file(remote, str(bytes));
        ASSERT_TRUE(put);
        m_emu->forget_upload_sessions();
        m_emu->clear_faults();
        m_emu->clear_log();
        m_queue->resumeAll();
        ASSERT_TRUE(finishedClean(1));
        EXPECT_EQ(m_emu->metadata(remote)->rev, put->rev); // not committed again
        EXPECT_EQ(m_emu->list("/Up").size(), size_t(size > 5000 ? 2 : 1));
        // The big file's session is found gone by its next piece.
        EXPECT_EQ(requests("/2/files/upload_session/append_v2"), size > 5000 ? 1u : 0u);
        EXPECT_EQ(requests("/2/files/upload_session/start"), 0u);
        EXPECT_EQ(entries(), 0);
    }
}

// Discard and Stop take the entry and the temporary file along; entries of
// another account are neither shown nor touched.
TEST_F(ResumeTest, DiscardAndStopLeaveNothingAndOtherAccountsWait) {
    WFJournalUpload theirs;
    theirs.accountId = QStringLiteral("dbid:AAAother-account-of-this-computer-000");
    theirs.localPath = local(QStringLiteral("theirs.txt"));
    theirs.commitPath = QStringLiteral("/theirs.txt");
    theirs.commitMode = QStringLiteral("add");
    ASSERT_FALSE(m_journal->add(theirs).isEmpty());

    const QByteArray bytes = patterned(kBigDownload);
    m_emu->put_file("/big.bin", str(bytes));
    for (const bool discarding : {true, false}) {
        SCOPED_TRACE(discarding ? "discard" : "stop");
        stallFrom("/2/files/download", 2);
        m_queue->download({entryOf(*m_emu->metadata("/big.bin"))}, local(QStringLiteral("down")));
        ASSERT_TRUE(waitRecorded(oneRangeVerified));
        const QString tmp = m_journal->load(m_account).downloads.at(0).temporaryFile;
        if (discarding) {
            ASSERT_EQ(restart(), 1);
            EXPECT_TRUE(QFileInfo::exists(tmp));
            ASSERT_EQ(m_queue->rows()->count(), 1); // not the other account's
            m_queue->discard({idOf(QStringLiteral("big.bin"))});
        } else {
            m_queue->stop({idOf(QStringLiteral("big.bin"))});
            ASSERT_TRUE(waitFinished(1));
        }
        EXPECT_EQ(stateOf(QStringLiteral("big.bin")), WFTransferState::Stopped);
        EXPECT_FALSE(QFileInfo::exists(tmp));
        EXPECT_EQ(entries(), 0);
        EXPECT_EQ(m_journal->load(theirs.accountId).uploads.size(), 1u);
        m_emu->clear_faults();
        m_queue->rows()->removeFinished();
    }
}

// Signed in to another account since: the paused rows of the first one wait
// for it and are not sent under the other's session.
TEST_F(ResumeTest, PausedRowsWaitForTheirOwnAccount) {
    const QString file = local(QStringLiteral("up/mine.txt"));
    ASSERT_TRUE(writeLocal(file, "mine"));
    stallFrom("/2/files/upload_session/finish_batch_v2", 1);
    m_queue->upload({file}, QStringLiteral("/Up"));
    ASSERT_TRUE(waitFor([&] { return requests("/2/files/upload_session/finish_batch_v2") == 1; }));
    ASSERT_EQ(restart(), 1);
    m_emu->clear_faults();
    EXPECT_EQ(m_queue->setAccount(QStringLiteral("dbid:AAAother-account-of-this-computer-000")), 0);
    m_queue->resumeAll();
    EXPECT_EQ(stateOf(QStringLiteral("mine.txt")), WFTransferState::Paused);
    EXPECT_FALSE(m_queue->active());
    EXPECT_EQ(m_queue->setAccount(m_account), 0); // the row is there already
    m_queue->resumeAll();
    ASSERT_TRUE(finishedClean(1));
    EXPECT_EQ(m_emu->read_file("/Up/mine.txt").value_or(""), "mine");
    EXPECT_EQ(entries(), 0);
}

// A network gone: the rows under way pause with the reason instead of
// failing after their retries, and go on from where they were once the
// service can be reached; an origin on loopback never pauses them. The
// reachability's probe and wait are answered here: nothing is probed.
TEST_F(ResumeTest, RowsPauseWhileTheServiceCannotBeReached) {
    for (const bool loopback : {false, true}) {
        SCOPED_TRACE(loopback ? "loopback" : "elsewhere");
        int probes = 0;
        bool connects = false;
        std::vector<std::function<void()>> waits;
        WFReachability::Options o;
        o.origin = QUrl(loopback ? QStringLiteral("https://127.0.0.1:9")
                                 : QStringLiteral("https://service.invalid"));
        o.backends = {};
        o.probe = [&](const QString &, quint16, WFReachability::ProbeDone done) {
            ++probes;
            done(connects);
        };
        o.wait = [&](std::chrono::milliseconds, std::function<void()> then) {
            waits.push_back(std::move(then));
        };
        WFReachability reachability(o);
        m_queue->setReachability(&reachability);

        const std::string path = loopback ? "/near.bin" : "/far.bin";
        const QString name = QString::fromStdString(path.substr(1));
        const QByteArray bytes = patterned(kBigDownload, loopback ? 3 : 4);
        m_emu->put_file(path, str(bytes));
        // The first range comes whole; every other one breaks off (after a
        // few bytes, which earns it a new set of tries, while the network
        // is "there"; at once on loopback, which fails it in the end).
        Fault broken = Fault::make("/2/files/download", FaultAction::drop_after_bytes);
        broken.nth = 2;
        broken.count = -1;
        broken.bytes = loopback ? 0 : 10;
        m_emu->add_fault(broken);
        connects = true;
        m_queue->download({entryOf(*m_emu->metadata(path))}, local(QStringLiteral("down")));
        if (!loopback) {
            ASSERT_TRUE(waitRecorded(oneRangeVerified));
            // The network goes: the probe that follows a broken request fails.
            ASSERT_TRUE(waitFor([&] { return !waits.empty(); }));
            connects = false;
            waits.back()();
        }
        ASSERT_TRUE(waitFor(
            [&] {
                const WFTransferState s = stateOf(name);
                return s == WFTransferState::Paused || s == WFTransferState::Failed;
            },
            60000));
        if (loopback) {
            EXPECT_EQ(stateOf(name), WFTransferState::Failed);
            EXPECT_EQ(probes, 0);
            EXPECT_EQ(entries(), 0);
            m_queue->setReachability(nullptr);
            break;
        }
        EXPECT_EQ(stateOf(name), WFTransferState::Paused);
        EXPECT_EQ(row(name)->reason, WFNetworkGoneText());
        EXPECT_GE(probes, 1);
        EXPECT_EQ(entries(), 1);
        EXPECT_EQ(partFiles(root()), 1);
        // The network is back: the next probe connects and the row goes on.
        m_emu->clear_faults();
        m_emu->clear_log();
        connects = true;
        ASSERT_FALSE(waits.empty());
        waits.back()();
        ASSERT_TRUE(finishedClean(2));
        EXPECT_EQ(readLocal(local(QStringLiteral("down/")) + name), bytes);
        EXPECT_EQ(requests("/2/files/download"), 2u); // not the range that came whole
        EXPECT_EQ(partFiles(root()), 0);
        EXPECT_EQ(entries(), 0);
        m_queue->setReachability(nullptr);
        m_queue->rows()->removeFinished();
    }
}

} // namespace
} // namespace wftest
