// The queue over the busy engine: a name taken inside a batch of uploads is
// asked about and the answer is committed in a later batch without sending
// the content again, and a file that moves in parts is one row.
#include "tests/worker/worker_lanes_fixture.h" // occurrences
#include "tests/worker/worker_queue_fixture.h"

namespace wftest {
namespace {

TEST_F(QueueTest, ANameTakenInABatchIsAskedAboutAndTheAnswerGoesInALaterBatch) {
    const struct {
        const char *label;
        WFConflictChoice choice;
        const char *mode; // of the answer's commit, "" when none is sent
        std::vector<std::pair<std::string, std::string>> after; // files at the service
        qint32 done;
        WFTransferState state;
    } cases[] = {
        {"replace",
         WFConflictChoice::Replace,
         "overwrite",
         {{"b.txt", "new b"}},
         3,
         WFTransferState::Done},
        {"keep both",
         WFConflictChoice::KeepBoth,
         "add",
         {{"b.txt", "old b"}, {"b (1).txt", "new b"}},
         3,
         WFTransferState::Done},
        {"skip", WFConflictChoice::Skip, "", {{"b.txt", "old b"}}, 2, WFTransferState::Skipped},
    };
    int batches = 0;
    for (const auto &c : cases) {
        // A folder of each case's own: the request log may still take the
        // last answer of the case before after it has ended.
        const std::string folder = "/Up" + std::to_string(++batches);
        m_emu->clear_log();
        put(folder + "/b.txt", "old b");
        const QString dir = local(QStringLiteral("up-%1").arg(batches));
        QStringList files;
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            const QString path = dir + u'/' + QLatin1String(name);
            ASSERT_TRUE(writeLocal(path, QByteArray("new ") + name[0]));
            files << path;
        }
        m_questions->asked.clear();
        m_questions->answer = ScriptedQuestions::Answer{c.choice, false};
        m_queue->upload(files, QString::fromStdString(folder));
        ASSERT_TRUE(waitFinished(batches)) << c.label;
        const WFBatchOutcome &fin = m_delegate->finished.back();
        EXPECT_EQ(fin.done, c.done) << c.label;
        EXPECT_TRUE(fin.failures.isEmpty()) << c.label << fin.failures.join(u'\n').toStdString();
        ASSERT_EQ(m_questions->asked.size(), 1u) << c.label;
        EXPECT_EQ(m_questions->asked[0].name, QStringLiteral("b.txt"));
        ASSERT_TRUE(m_questions->asked[0].existing) << c.label;
        EXPECT_EQ(qint64(m_questions->asked[0].existing->size()), 5) << c.label;
        for (const auto &[name, bytes] : c.after)
            EXPECT_EQ(m_emu->read_file(folder + "/" + name).value_or("(none)"), bytes)
                << c.label << name;

        // Three contents sent once each; the answer is a commit of its own.
        EXPECT_EQ(m_emu->log_for("/2/files/upload_session/start").size(), 3u) << c.label;
        std::vector<wfemu::LoggedRequest> commits;
        for (const auto &req : m_emu->log_for("/2/files/upload_session/finish_batch_v2"))
            if (req.arg.find(folder + "/") != std::string::npos)
                commits.push_back(req);
        ASSERT_EQ(commits.size(), *c.mode ? 2u : 1u) << c.label;
        EXPECT_EQ(occurrences(commits[0].arg, "\"session_id\""), 3u) << c.label;
        if (*c.mode) {
            EXPECT_EQ(occurrences(commits[1].arg, "\"session_id\""), 1u) << c.label;
            EXPECT_NE(commits[1].arg.find("b.txt"), std::string::npos) << commits[1].arg;
            EXPECT_NE(commits[1].arg.find(std::string("\"") + c.mode + "\""), std::string::npos)
                << c.label << ": " << commits[1].arg;
        }
        EXPECT_EQ(stateOf(QStringLiteral("b.txt")), c.state) << c.label;
        m_queue->rows()->removeFinished();
    }
}

TEST_F(QueueTest, AFileThatMovesInPartsIsOneRow) {
    const size_t size = (72u << 20) + 5;
    m_emu->put_zero_file("/Docs/big.bin", size);
    const auto meta = m_emu->metadata("/Docs/big.bin");
    ASSERT_TRUE(meta);
    m_queue->download({entryOf(*meta)}, local(QStringLiteral("down")));
    ASSERT_TRUE(waitFinished(1, 120000));
    EXPECT_EQ(m_delegate->finished[0].done, 1);
    ASSERT_EQ(m_queue->rows()->count(), 1);
    const WFTransferRecord *r = m_queue->rows()->at(0);
    EXPECT_EQ(r->state, WFTransferState::Done);
    EXPECT_EQ(r->bytesTotal, qint64(size));
    EXPECT_EQ(r->bytesDone, qint64(size));
    EXPECT_GT(m_emu->log_for("/2/files/download").size(), 1u) << "it went in parts";
    EXPECT_EQ(QFileInfo(local(QStringLiteral("down/big.bin"))).size(), qint64(size));
}

} // namespace
} // namespace wftest
