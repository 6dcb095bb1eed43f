// The transfer queue's update rows over the real lanes against the emulator:
// an upload as the next revision of a given one (the request log shows the
// mode), the conflicted copy the service keeps when that revision is no
// longer the file's, and a failed update that Retry sends again as the same
// update, each end told to the row's owner.
#include "tests/worker/worker_queue_fixture.h"

#include "emulator/emulator.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wftest {
namespace {

// The revision each upload request named as the one it updates ("" for
// none), in order.
QStringList updatesSent(wfemu::Emulator &emu) {
    QStringList revs;
    for (const wfemu::LoggedRequest &r : emu.log_for("/2/files/upload")) {
        const QJsonObject mode = QJsonDocument::fromJson(QByteArray::fromStdString(r.arg))
                                     .object()
                                     .value(QStringLiteral("mode"))
                                     .toObject();
        revs.append(mode.value(QStringLiteral(".tag")).toString() == QLatin1String("update")
                        ? mode.value(QStringLiteral("update")).toString()
                        : QString());
    }
    return revs;
}

class QueueUpdateTest : public QueueTest {
protected:
    // Queues an update of `remote` from the local file `name` (written with
    // `bytes`) as the next revision of `rev`; its ends are kept in m_ends.
    WFTransferId update(const QString &name, const QByteArray &bytes, const QString &remote,
                        const QString &rev) {
        EXPECT_TRUE(writeLocal(local(name), bytes));
        return m_queue->update(local(name), remote, rev,
                               [this](WFTransferId row, const WFUploadResult &result) {
                                   m_ends.push_back({row, result});
                               });
    }
    std::vector<std::pair<WFTransferId, WFUploadResult>> m_ends;
};

TEST_F(QueueUpdateTest, AnUpdateNamesTheRevisionItReplaces) {
    const WFEntry listed = put("/Docs/a.txt", "first");
    const WFTransferId id =
        update(QStringLiteral("copy.txt"), "second", QStringLiteral("/Docs/a.txt"), listed.rev());
    // A row of the file's own name, an upload, while the file is involved.
    const WFTransferRecord *r = m_queue->rows()->byId(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, QStringLiteral("a.txt"));
    EXPECT_TRUE(r->isUpload());
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/docs/A.TXT")));
    EXPECT_TRUE(m_queue->involves(QStringLiteral("/Docs")));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_FALSE(m_queue->involves(QStringLiteral("/Docs/a.txt")));
    EXPECT_EQ(updatesSent(*m_emu), QStringList{listed.rev()});
    ASSERT_EQ(m_ends.size(), 1u);
    const WFUploadResult &result = m_ends[0].second;
    EXPECT_EQ(m_ends[0].first, id);
    EXPECT_FALSE(result.failure);
    const auto now = m_emu->metadata("/Docs/a.txt");
    ASSERT_TRUE(now);
    EXPECT_EQ(result.entry.pathLower(), QStringLiteral("/docs/a.txt"));
    EXPECT_EQ(result.entry.rev(), QString::fromStdString(now->rev));
    EXPECT_EQ(result.contentHash, QString::fromStdString(now->content_hash));
    EXPECT_EQ(m_emu->read_file("/Docs/a.txt").value_or(""), "second");
    EXPECT_EQ(m_delegate->finished[0].done, 1);
    EXPECT_EQ(m_delegate->finished[0].arrived.size(), 1);
    EXPECT_EQ(stateOf(QStringLiteral("a.txt")), WFTransferState::Done);
}

TEST_F(QueueUpdateTest, AFileChangedMeanwhileGetsAConflictedCopy) {
    const WFEntry listed = put("/a.txt", "first");
    m_emu->put_file("/a.txt", "theirs");
    update(QStringLiteral("copy.txt"), "mine", QStringLiteral("/a.txt"), listed.rev());
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(m_ends.size(), 1u);
    const WFUploadResult &result = m_ends[0].second;
    EXPECT_FALSE(result.failure);
    // The answer names another path: the caller tells the outcomes apart so.
    EXPECT_NE(result.entry.pathLower(), QStringLiteral("/a.txt"));
    EXPECT_EQ(m_emu->read_file("/a.txt").value_or(""), "theirs");
    EXPECT_EQ(m_emu->read_file(result.entry.path().toStdString()).value_or(""), "mine");
}

TEST_F(QueueUpdateTest, RetryOfAFailedUpdateIsTheSameUpdate) {
    const WFEntry listed = put("/a.txt", "a");
    wfemu::SpaceAllocation full;
    full.allocated = 1;
    m_emu->set_allocation(full);
    const WFTransferId id =
        update(QStringLiteral("copy.txt"), "longer", QStringLiteral("/a.txt"), listed.rev());
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(m_ends.size(), 1u);
    EXPECT_TRUE(m_ends[0].second.failure);
    EXPECT_EQ(m_queue->rows()->byId(id)->state, WFTransferState::Failed);
    m_emu->set_allocation(wfemu::SpaceAllocation());
    m_queue->retry({id});
    ASSERT_TRUE(waitFinished(2));
    ASSERT_EQ(m_ends.size(), 2u);
    EXPECT_EQ(m_ends[1].first, id);
    EXPECT_FALSE(m_ends[1].second.failure);
    EXPECT_EQ(updatesSent(*m_emu), (QStringList{listed.rev(), listed.rev()}));
    EXPECT_EQ(m_emu->read_file("/a.txt").value_or(""), "longer");
    EXPECT_EQ(m_queue->rows()->count(), 1);
}

} // namespace
} // namespace wftest
