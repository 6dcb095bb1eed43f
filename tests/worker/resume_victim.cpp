// The program the crash tests kill: a signed-in worker and a transfer queue
// with its journal in a state folder, as the window has them. "start" queues
// one folder transfer and runs until killed (or until it ends); "resume"
// removes the leftover temporary files, takes the journal's paused rows, resumes them all and exits
// 0 once none is left, 1 when one fails, 2 when it cannot start. "start" prints "queued" once FILES
// file rows are under way (the folder laid out). Only ever pointed at an emulator on loopback.
//
//   resume_victim start|resume STATE CA API CONTENT AUTH APPKEY REFRESH ACCOUNT
//                 download|upload SOURCE DESTINATION FILES
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "worker/WFLeftoverCleaner.h"
#include "worker/WFSettings.h"
#include "worker/WFTransferJournal.h"
#include "worker/WFTransferQueue.h"
#include "worker/WFWorker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Session final : WFWorkerDelegate {
    bool loaded = false;
    bool ok = false;
    void workerDidLoadSession(const WFSessionResult &r) override {
        loaded = true;
        ok = !r.failure;
    }
    void workerDidLogin(const WFSessionResult &) override {}
    void workerDidLogout(const WFSessionResult &) override {}
    void workerListCount(quint32) override {}
    void workerDidList(const WFListing &) override {}
    void workerDidCreateFolder(const WFFolderCreated &) override {}
    void workerDeleteProgress(quint32) override {}
    void workerDidDelete(const WFDeleteResult &) override {}
};

struct Outcomes final : WFTransferDelegate {
    int failed = 0;
    QStringList failures;
    void transferTotals(const WFTransferTotals &) override {}
    void transferFinished(const WFBatchOutcome &o) override {
        failed += o.failed;
        failures += o.failures;
    }
    void transferNeedsReconnect() override {}
};

struct NoQuestions final : WFTransferQuestions {
    WFTransferQueue *queue = nullptr;
    void askConflict(const WFConflict &c) override {
        queue->answer(c.id, WFConflictChoice::Stop, true);
    }
    void withdrawConflict(WFTransferId) override {}
};

WFEntry folderEntry(const QString &path) {
    const QByteArray display = path.toUtf8();
    const QByteArray lower = path.toLower().toUtf8();
    const QByteArray name = path.section(u'/', -1).toUtf8();
    WFEntryRecord r;
    r.folder = true;
    r.name = name.constData();
    r.pathDisplay = display.constData();
    r.pathLower = lower.constData();
    return WFEntry::fromRecord(r);
}

bool anyPaused(const WFTransferRows *rows) {
    for (int i = 0; i < rows->count(); ++i)
        if (rows->at(i)->state == WFTransferState::Paused)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 14)
        return 2;
    const int files = QByteArray(argv[13]).toInt();
    const bool resuming = std::strcmp(argv[1], "resume") == 0;
    const QString state = QString::fromLocal8Bit(argv[2]);
    const QString ca = QString::fromLocal8Bit(argv[3]);
    dbx_test_set_origins(argv[4], argv[5], argv[6]);
    const QString appKey = QString::fromLocal8Bit(argv[7]);
    const QString account = QString::fromLocal8Bit(argv[9]);
    const bool upload = std::strcmp(argv[10], "upload") == 0;
    const QString source = QString::fromLocal8Bit(argv[11]);
    const QString destination = QString::fromLocal8Bit(argv[12]);

    token_store_memory memory{};
    token_store_backend backend{};
    token_store_memory_backend(&memory, &backend);
    token_store_set_backend(&backend);
    memory.len = std::strlen(argv[8]);
    memory.data = static_cast<char *>(std::malloc(memory.len + 1));
    std::memcpy(memory.data, argv[8], memory.len + 1);

    Session session;
    WFWorkerOptions o;
    o.caPath = ca;
    o.settings = std::make_shared<WFSettings>(state + QStringLiteral("/settings.ini"));
    o.appKey = appKey;
    o.stateFolder = state;
    WFWorker worker(&session, &app, o);
    worker.loadSession();
    while (!session.loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!session.ok) {
        token_store_memory_reset(&memory);
        return 2;
    }

    WFTransferJournal::Options jo;
    jo.folder = state;
    WFTransferJournal journal(jo);
    const WFJournalOpened opened = journal.open();
    // As the program does when it holds the instance lock.
    WFRemoveLeftovers(journal.leftoverScope());
    journal.leftoversCleaned();
    Outcomes outcomes;
    NoQuestions questions;
    // Two requests at once: a big file's ranges and pieces go in waves, so
    // that a kill finds some of them done and others under way.
    WFTransferQueue queue(&outcomes, &questions, worker.credentials(), ca, 2);
    questions.queue = &queue;
    queue.setJournal(&journal);
    const int restored = queue.setAccount(account);
    if (resuming) {
        std::printf("restored %d lost %d\n", restored, opened.lost);
        queue.resumeAll();
    } else if (upload) {
        queue.upload({source}, destination);
    } else {
        queue.download({folderEntry(source)}, destination);
    }
    (void)std::fflush(stdout); // read by the test as lines come
    QTimer poll;
    bool told = false;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        int rows = 0;
        for (int i = 0; i < queue.rows()->count(); ++i)
            rows += queue.rows()->at(i)->folder ? 0 : 1;
        if (!told && rows >= files) {
            told = true;
            std::printf("queued\n");
            (void)std::fflush(stdout);
        }
        if (!queue.active() && !anyPaused(queue.rows()))
            app.exit(outcomes.failed == 0 ? 0 : 1);
    });
    poll.start(50);
    const int rc = app.exec();
    for (const QString &line : std::as_const(outcomes.failures))
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    journal.flush();
    worker.stopAndJoin();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&memory);
    return rc;
}
