// The transfer queue's rules over the real lanes against the emulator, with
// no widgets: rows and their states, batch outcomes, a changed file and its
// retry, names taken (one question at a time, waiting while another sheet is
// up, withdrawn when its row ends, Apply to all for a conflict that comes
// later, an answer the local disk cannot take), stopping and retrying a row,
// a failure that ends a batch, refused credentials, Stop All and shutdown
// with no temporary file left, the paths a delete must wait for, and a fetch
// outside any batch. Folders are in worker_queue_tree_test.cpp.
#include "tests/worker/worker_queue_fixture.h"

#include "model/WFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;

TEST_F(QueueTest, RowsAndOutcomeOfABatch) {
    const WFEntryList entries = {put("/Docs/one.txt", "1"), put("/Docs/two.txt", "22"),
                                 put("/Docs/three.txt", "333")};
    // The second is gone by the time it is fetched: a failure of that file
    // alone, and the batch goes on.
    m_emu->remove("/Docs/two.txt");
    m_queue->download(entries, local(QStringLiteral("down")));
    EXPECT_TRUE(m_queue->active());
    EXPECT_EQ(m_queue->rows()->count(), 3);
    // Sizes are known from the entries: the totals count them from the start.
    EXPECT_EQ(m_queue->totals().filesTotal, 3);
    EXPECT_EQ(m_queue->totals().bytesTotal, qint64(6));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_FALSE(fin.upload);
    EXPECT_EQ(fin.done, 2);
    EXPECT_EQ(fin.failed, 1);
    EXPECT_FALSE(fin.cancelled);
    ASSERT_EQ(fin.failures.size(), 1);
    EXPECT_TRUE(fin.failures[0].startsWith(QStringLiteral("two.txt: ")))
        << fin.failures[0].toStdString();
    EXPECT_EQ(stateOf(QStringLiteral("one.txt")), WFTransferState::Done);
    EXPECT_EQ(stateOf(QStringLiteral("two.txt")), WFTransferState::Failed);
    EXPECT_FALSE(row(QStringLiteral("two.txt"))->reason.isEmpty());
    EXPECT_EQ(row(QStringLiteral("three.txt"))->localFolder, local(QStringLiteral("down")));
    EXPECT_EQ(row(QStringLiteral("three.txt"))->bytesDone, qint64(3));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/three.txt"))), QByteArray("333"));
    EXPECT_FALSE(m_queue->active());
    // With no batch under way the totals are empty again.
    EXPECT_EQ(m_delegate->totals.last().filesTotal, 0);
    EXPECT_EQ(m_delegate->events, QStringList{QStringLiteral("finished")});
    // Files listed by the table go with their size and revision: one request each.
    EXPECT_EQ(m_emu->log_for("/2/files/get_metadata").size(), size_t(0));
    EXPECT_EQ(m_emu->log_for("/2/files/download").size(), size_t(3));
}

TEST_F(QueueTest, AChangedFileFailsAndRetryFetchesItAsItIsNow) {
    const WFEntry listed = put("/Docs/report.txt", "as listed");
    m_emu->put_file("/Docs/report.txt", "changed since"); // a new revision
    m_queue->download({listed}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(m_delegate->finished[0].failures,
              QStringList{QStringLiteral("report.txt: ") + WFText("transfer.changed")});
    EXPECT_EQ(stateOf(QStringLiteral("report.txt")), WFTransferState::Failed);
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("down/report.txt"))));
    // The retry no longer holds the old revision: it looks the file up and
    // fetches what is there now.
    m_queue->retry({idOf(QStringLiteral("report.txt"))});
    ASSERT_TRUE(waitFinished(2));
    EXPECT_TRUE(m_delegate->finished[1].failures.isEmpty());
    EXPECT_EQ(readLocal(local(QStringLiteral("down/report.txt"))), QByteArray("changed since"));
}

TEST_F(QueueTest, QuestionsComeOneAtATimeAndWaitWhileTheyMayNot) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/a.txt")), "old"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/b.txt")), "old"));
    // Another sheet is up: the names found taken wait, the other files go on.
    m_questions->hold = true;
    m_queue->download({put("/A/a.txt", "a"), put("/A/free1.txt", "1")},
                      local(QStringLiteral("down")));
    m_queue->download({put("/B/b.txt", "b"), put("/B/free2.txt", "2")},
                      local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] {
        return rowsIn(WFTransferState::Asking) == 2 && rowsIn(WFTransferState::Done) == 2;
    }));
    EXPECT_TRUE(m_questions->asked.empty());
    EXPECT_EQ(m_queue->asking(), WFTransferId(0));
    // Once it has gone, one question; the second only after its answer.
    m_questions->hold = false;
    m_queue->askNext();
    ASSERT_EQ(m_questions->asked.size(), 1u);
    const WFConflict first = m_questions->asked[0];
    EXPECT_EQ(m_queue->asking(), first.id);
    m_queue->askNext(); // one is up: nothing more
    EXPECT_EQ(m_questions->asked.size(), 1u);
    // The file being fetched, and the local one in its way.
    EXPECT_FALSE(first.upload);
    EXPECT_TRUE(first.applyAllOffered);
    ASSERT_TRUE(first.existing);
    EXPECT_EQ(first.existing->size(), 3.0);
    EXPECT_EQ(first.source.size(), 1.0);
    m_queue->answer(first.id, WFConflictChoice::KeepBoth, false);
    ASSERT_TRUE(waitFor([&] { return m_questions->asked.size() == 2; }));
    EXPECT_NE(m_questions->asked[1].name, first.name);
    m_queue->answer(m_questions->asked[1].id, WFConflictChoice::KeepBoth, false);
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(m_delegate->finished[0].done + m_delegate->finished[1].done, 4);
    EXPECT_EQ(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 6);
    EXPECT_TRUE(m_questions->withdrawn.empty());
}

TEST_F(QueueTest, AQuestionWhoseRowStopsIsWithdrawnAndTheNextComes) {
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/a.txt")), "old"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/b.txt")), "old"));
    m_queue->download({put("/A/a.txt", "a")}, local(QStringLiteral("down")));
    m_queue->download({put("/B/b.txt", "b")}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] { return rowsIn(WFTransferState::Asking) == 2; }));
    ASSERT_EQ(m_questions->asked.size(), 1u);
    const WFTransferId up = m_questions->asked[0].id;
    EXPECT_FALSE(m_questions->asked[0].applyAllOffered); // a batch of one file
    m_queue->stop({up});
    EXPECT_EQ(m_questions->withdrawn, std::vector<WFTransferId>{up});
    EXPECT_EQ(m_queue->rows()->byId(up)->state, WFTransferState::Stopped);
    // A late answer to it does nothing; the other file is asked about next.
    m_queue->answer(up, WFConflictChoice::Replace, true);
    ASSERT_TRUE(waitFor([&] { return m_questions->asked.size() == 2; }));
    EXPECT_NE(m_questions->asked[1].id, up);
    m_queue->answer(m_questions->asked[1].id, WFConflictChoice::Skip, false);
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(rowsIn(WFTransferState::Skipped), 1);
    EXPECT_EQ(readLocal(local(QStringLiteral("down/a.txt"))), QByteArray("old"));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/b.txt"))), QByteArray("old"));
}

TEST_F(QueueTest, ApplyToAllAnswersAConflictThatComesLater) {
    // One lane, so the files go in order: late.txt is taken only after the
    // answer, because held.txt (between them) hangs at the service until it
    // is stopped.
    m_queue->setLaneCount(1);
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/early.txt")), "old"));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/late.txt")), "old"));
    m_queue->download({put("/Docs/early.txt", "new"), put("/Docs/held.txt", "held"),
                       put("/Docs/late.txt", "new")},
                      local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] { return m_questions->asked.size() == 1; }));
    EXPECT_EQ(m_questions->asked[0].name, QStringLiteral("early.txt"));
    ASSERT_TRUE(waitFor([&] { return m_emu->log_for("/2/files/download").size() == 1; }));
    EXPECT_EQ(stateOf(QStringLiteral("late.txt")), WFTransferState::Queued);
    m_queue->answer(m_questions->asked[0].id, WFConflictChoice::Replace, true);
    EXPECT_EQ(m_queue->asking(), WFTransferId(0));
    // Now the lane goes on to late.txt, whose name is taken: the answer
    // given holds for it too.
    m_queue->stop({idOf(QStringLiteral("held.txt"))});
    ASSERT_TRUE(waitFor([&] { return m_delegate->finished.size() == 1 || m_queue->asking(); }));
    EXPECT_EQ(m_queue->asking(), WFTransferId(0));
    EXPECT_EQ(m_questions->asked.size(), 1u); // one question for the batch
    EXPECT_EQ(stateOf(QStringLiteral("held.txt")), WFTransferState::Stopped);
    for (const char *n : {"early.txt", "late.txt"}) {
        EXPECT_EQ(stateOf(QLatin1String(n)), WFTransferState::Done) << n;
        EXPECT_EQ(readLocal(local(QStringLiteral("down/") + QLatin1String(n))), QByteArray("new"))
            << n;
    }
}

TEST_F(QueueTest, KeepBothKeepsTheFilesPlaceInTheQueue) {
    // One lane, so the files go in order: taken.txt is found taken at once,
    // then held.txt hangs at the service while the answer comes.
    m_queue->setLaneCount(1);
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/taken.txt")), "old"));
    m_queue->download({put("/Docs/taken.txt", "new"), put("/Docs/held.txt", "held"),
                       put("/Docs/after.txt", "after")},
                      local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] { return m_questions->asked.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return m_emu->log_for("/2/files/download").size() == 1; }));
    m_queue->answer(m_questions->asked[0].id, WFConflictChoice::KeepBoth, false);
    // The row stays where it was, and its file goes before after.txt, which
    // was queued behind it: not to the end of the queue.
    EXPECT_EQ(m_queue->rows()->positionOf(idOf(QStringLiteral("taken.txt"))), 0);
    m_queue->stop({idOf(QStringLiteral("held.txt"))});
    ASSERT_TRUE(waitFinished(1));
    const auto downloads = m_emu->log_for("/2/files/download");
    ASSERT_EQ(downloads.size(), size_t(3));
    EXPECT_NE(downloads[1].arg.find("taken.txt"), std::string::npos) << downloads[1].arg;
    EXPECT_NE(downloads[2].arg.find("after.txt"), std::string::npos) << downloads[2].arg;
    EXPECT_EQ(readLocal(local(QStringLiteral("down/taken (1).txt"))), QByteArray("new"));
    EXPECT_EQ(readLocal(local(QStringLiteral("down/taken.txt"))), QByteArray("old"));
}

TEST_F(QueueTest, ANameTooLongForThisComputerSaysSo) {
    // The service's longest name fits here, but not with " (1)" after it.
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    ASSERT_TRUE(writeLocal(local(QStringLiteral("down/") + name), "mine"));
    const WFEntry entry = put("/Docs/" + name.toStdString(), "theirs");
    m_questions->answer = ScriptedQuestions::Answer{WFConflictChoice::KeepBoth, false};
    m_queue->download({entry}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(m_questions->asked.size(), 1u);
    EXPECT_EQ(stateOf(name), WFTransferState::Failed);
    EXPECT_EQ(row(name)->reason,
              QStringLiteral("%1 (%2)").arg(
                  WFText("err.12"),
                  WFText("ファイル名がこのコンピュータのファイルシステムには長すぎます")));
    EXPECT_EQ(partFiles(local(QStringLiteral("down"))), 0);
    EXPECT_EQ(readLocal(local(QStringLiteral("down/") + name)), QByteArray("mine"));
}

TEST_F(QueueTest, StopAndRetryOneRow) {
    // The first download to arrive hangs at the service until the client
    // leaves; which of the two that is, is up to the lanes.
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    m_queue->download({put("/Docs/one.txt", "one"), put("/Docs/two.txt", "two")},
                      local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] { return rowsIn(WFTransferState::Done) == 1; }));
    const QString held = stateOf(QStringLiteral("one.txt")) == WFTransferState::Done
                             ? QStringLiteral("two.txt")
                             : QStringLiteral("one.txt");
    EXPECT_EQ(stateOf(held), WFTransferState::Running);
    m_queue->stop({idOf(held)});
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(stateOf(held), WFTransferState::Stopped);
    // One row stopped is not the batch stopped.
    EXPECT_EQ(m_delegate->finished[0].done, 1);
    EXPECT_FALSE(m_delegate->finished[0].cancelled);
    EXPECT_TRUE(m_delegate->finished[0].failures.isEmpty());
    EXPECT_EQ(partFiles(local(QStringLiteral("down"))), 0);
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("down/")) + held));

    m_queue->retry({idOf(held)});
    EXPECT_TRUE(m_queue->active());
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(m_delegate->finished[1].done, 1);
    EXPECT_EQ(stateOf(held), WFTransferState::Done);
    EXPECT_EQ(readLocal(local(QStringLiteral("down/")) + held), held.left(3).toUtf8());
    // A row that is done cannot be retried.
    m_queue->retry({idOf(held)});
    EXPECT_FALSE(m_queue->active());
}

TEST_F(QueueTest, NetworkFailureEndsTheBatch) {
    m_queue->setLaneCount(1);
    WFEntryList entries;
    for (const char *n : {"n1.txt", "n2.txt", "n3.txt", "n4.txt"})
        entries << put(std::string("/Docs/") + n);
    // From the second download on, every connection is dropped unanswered.
    Fault drop = Fault::make("/2/files/download", FaultAction::drop_before);
    drop.nth = 2;
    drop.count = -1;
    m_emu->add_fault(drop);
    m_queue->download(entries, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    EXPECT_EQ(fin.done, 1);
    EXPECT_FALSE(fin.cancelled);
    ASSERT_EQ(fin.failures.size(), 2);
    EXPECT_TRUE(fin.failures[0].startsWith(QStringLiteral("n2.txt: ")))
        << fin.failures[0].toStdString();
    EXPECT_EQ(fin.failures[1], WFCountText(QStringLiteral("transfer.remaining"), 2));
    EXPECT_EQ(stateOf(QStringLiteral("n4.txt")), WFTransferState::Failed);
    EXPECT_EQ(row(QStringLiteral("n4.txt"))->reason, row(QStringLiteral("n2.txt"))->reason);
    EXPECT_FALSE(m_delegate->events.contains(QStringLiteral("reconnect")));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("down/n3.txt"))));
}

TEST_F(QueueTest, RefusedCredentialsAskForReconnect) {
    const WFEntry last = put("/Docs/c4.txt");
    // The grant is withdrawn: the access token and the refresh token are
    // both refused from now on.
    m_emu->revoke_all();
    m_queue->download({last}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(m_delegate->finished[0].done, 0);
    ASSERT_EQ(m_delegate->finished[0].failures.size(), 1);
    EXPECT_TRUE(m_delegate->finished[0].failures[0].startsWith(QStringLiteral("c4.txt: ")));
    // Reconnect comes once, after the finish message.
    EXPECT_EQ(m_delegate->events,
              (QStringList{QStringLiteral("finished"), QStringLiteral("reconnect")}));
}

class QueueStopTest : public QueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueStopTest, StopAllAndShutdownLeaveNoTemporaryFile) {
    const bool shutdown = GetParam();
    // Slow enough that both files are half way when the stop comes.
    m_emu->set_network({0, 64});
    const std::string body(1 << 20, 'b');
    m_queue->download({put("/Docs/big1.bin", body), put("/Docs/big2.bin", body)},
                      local(QStringLiteral("down")));
    ASSERT_TRUE(waitFor([&] {
        return partFiles(local(QStringLiteral("down"))) == 2 && m_queue->totals().bytesDone > 0;
    }));
    EXPECT_EQ(m_queue->totals().bytesTotal, qint64(2) << 20);
    if (shutdown) {
        m_queue->shutdown();
        // The lanes have ended and cleaned up before it returns.
        EXPECT_EQ(partFiles(local(QStringLiteral("down"))), 0);
    } else {
        m_queue->cancel();
    }
    ASSERT_TRUE(waitFinished(1, 15000));
    EXPECT_TRUE(m_delegate->finished[0].cancelled);
    EXPECT_EQ(m_delegate->finished[0].done, 0);
    EXPECT_TRUE(m_delegate->finished[0].failures.isEmpty());
    EXPECT_EQ(rowsIn(WFTransferState::Stopped), 2);
    EXPECT_EQ(partFiles(local(QStringLiteral("down"))), 0);
    EXPECT_TRUE(treeOf(local(QStringLiteral("down"))).isEmpty());
    // Later batches run on new lanes.
    m_emu->set_network({});
    m_queue->download({put("/Docs/after.txt", "after")}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(m_delegate->finished[1].done, 1);
}

INSTANTIATE_TEST_SUITE_P(StopAllAndShutdown, QueueStopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "shutdown" : "stopAll";
                         });

TEST_F(QueueTest, InvolvesTheRowsNotFinished) {
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    m_emu->add_fault(Fault::make("/2/files/list_folder", FaultAction::stall));
    ASSERT_TRUE(writeLocal(local(QStringLiteral("up/u.txt")), "u"));
    m_emu->add_fault(Fault::make("/2/files/upload_session/start", FaultAction::stall));
    m_queue->download({put("/Docs/Held.txt", "h")}, local(QStringLiteral("down")));
    m_queue->download({folder("/Tree")}, local(QStringLiteral("down")));
    m_queue->upload({local(QStringLiteral("up/u.txt"))}, QStringLiteral("/Up"));
    ASSERT_TRUE(waitFor([&] { return rowsIn(WFTransferState::Running) == 3; }));
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/docs/held.TXT")));
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/Tree/inside/x.txt")));
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/Up/u.txt")));
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/DOCS")));
    EXPECT_FALSE(m_queue->involves(QStringLiteral("/Docs/other.txt")));
    EXPECT_FALSE(m_queue->involves(QStringLiteral("/Do")));
    EXPECT_FALSE(m_queue->involves(QStringLiteral("/Treetop.txt")));
    m_queue->cancel();
    ASSERT_TRUE(waitFinished(3, 15000));
    EXPECT_FALSE(m_queue->involves(QStringLiteral("/Docs/Held.txt")));
}

TEST_F(QueueTest, FetchHasNoRow) {
    std::optional<WFDownloadResult> result;
    m_queue->fetch(put("/Docs/open.txt", "opened"), local(QStringLiteral("down")),
                   [&](const WFDownloadResult &r) { result = r; });
    EXPECT_FALSE(m_queue->active());
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->failure) << result->failure->text.toStdString();
    EXPECT_EQ(result->localPath, local(QStringLiteral("down/open.txt")));
    EXPECT_FALSE(result->contentHash.isEmpty());
    EXPECT_EQ(m_queue->rows()->count(), 0);
    EXPECT_TRUE(m_delegate->finished.isEmpty());

    // Cancelled, it still ends with a download's result.
    m_emu->add_fault(Fault::make("/2/files/download", FaultAction::stall));
    result.reset();
    const quint64 held =
        m_queue->fetch(put("/Docs/held.txt", "held"), local(QStringLiteral("down")),
                       [&](const WFDownloadResult &r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return m_emu->log_for("/2/files/download").size() == 2; }));
    m_queue->cancelFetch(held);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->failure);
    EXPECT_TRUE(result->failure->cancelled());
    EXPECT_EQ(partFiles(local(QStringLiteral("down"))), 0);
}

} // namespace
} // namespace wftest
