// The transfer queue's rules without widgets: a queue over the real lanes of
// a signed-in worker, against the worker fixture's emulator, with a recorded
// delegate and a scripted receiver of its questions, and a local folder
// "down" per test.
#pragma once

#include "tests/support/emulator_entry.h"
#include "tests/support/transfer_delegate.h"
#include "tests/ui/local_files.h"
#include "tests/worker/worker_fixture.h"

#include "worker/WFTransferQueue.h"

#include <QMetaObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wftest {

using wfwin::partFiles;
using wfwin::readLocal;
using wfwin::treeOf;
using wfwin::writeLocal;

// Takes the queue's questions as a script says: every question and every
// withdrawal is recorded; with an answer set, each question gets it on the
// next turn of the event loop, as from a user; without one the test answers.
class ScriptedQuestions final : public QObject, public WFTransferQuestions {
public:
    struct Answer {
        WFConflictChoice choice = WFConflictChoice::Stop;
        bool toAll = false;
    };
    std::vector<WFConflict> asked;
    std::vector<WFTransferId> withdrawn;
    std::optional<Answer> answer;
    bool hold = false; // "another sheet is up": no question may come
    WFTransferQueue *queue = nullptr;

    void askConflict(const WFConflict &conflict) override {
        asked.push_back(conflict);
        if (!answer)
            return;
        const Answer a = *answer;
        const WFTransferId id = conflict.id;
        QMetaObject::invokeMethod(
            this, [this, a, id] { queue->answer(id, a.choice, a.toAll); }, Qt::QueuedConnection);
    }
    void withdrawConflict(WFTransferId id) override { withdrawn.push_back(id); }
    bool mayAsk() const override { return !hold; }
};

class QueueTest : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        signIn();
        ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("down"))));
        m_delegate = std::make_unique<TransferDelegate>();
        m_questions = std::make_unique<ScriptedQuestions>();
        m_queue = std::make_unique<WFTransferQueue>(m_delegate.get(), m_questions.get(),
                                                    m_worker->credentials(),
                                                    QString::fromStdString(ca()), 3);
        m_questions->queue = m_queue.get();
    }
    void TearDown() override {
        m_queue.reset();
        QCoreApplication::processEvents(); // drop what the lanes still posted
        m_questions.reset();
        m_delegate.reset();
        WorkerTest::TearDown();
    }

    WFEntry put(const std::string &path, const std::string &bytes = "hello") {
        const auto m = m_emu->put_file(path, bytes);
        return m ? entryOf(*m) : WFEntry();
    }
    WFEntry folder(const std::string &path) {
        const auto m = m_emu->put_folder(path);
        return m ? entryOf(*m) : WFEntry();
    }
    QString local(const QString &name) const {
        return QString::fromStdString(m_tmp.file(name.toStdString()));
    }
    QString root() const { return QString::fromStdString(m_tmp.path()); }
    // The first row of that name, or null.
    const WFTransferRecord *row(const QString &name) const {
        const WFTransferRows *rows = m_queue->rows();
        for (int i = 0; i < rows->count(); ++i)
            if (rows->at(i)->name == name)
                return rows->at(i);
        return nullptr;
    }
    WFTransferId idOf(const QString &name) const {
        const WFTransferRecord *r = row(name);
        EXPECT_TRUE(r) << name.toStdString();
        return r ? r->id : 0;
    }
    WFTransferState stateOf(const QString &name) const {
        const WFTransferRecord *r = row(name);
        return r ? r->state : WFTransferState(-1);
    }
    int rowsIn(WFTransferState state) const {
        int n = 0;
        for (int i = 0; i < m_queue->rows()->count(); ++i)
            n += m_queue->rows()->at(i)->state == state ? 1 : 0;
        return n;
    }
    // Runs the event loop until `count` batches have ended; false when more
    // did, or fewer in time.
    bool waitFinished(int count, int ms = 60000) {
        return waitFor([&] { return m_delegate->finished.size() >= count; }, ms) &&
               m_delegate->finished.size() == count;
    }

    std::unique_ptr<TransferDelegate> m_delegate;
    std::unique_ptr<ScriptedQuestions> m_questions;
    std::unique_ptr<WFTransferQueue> m_queue;
};

} // namespace wftest
