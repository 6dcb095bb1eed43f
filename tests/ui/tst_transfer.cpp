// The transfer queue with the real worker against the service emulator on
// loopback: positions and megabyte texts, the name-conflict question and its
// four answers, stopping failures, refused credentials and cancelling.
#include "ui/WFTransfer.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "emulator/emulator.h"
#include "model/WFText.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Status {
    QString text;
    double fraction;
};

struct Finished {
    bool upload = false;
    qint32 done = -1;
    bool cancelled = false;
    QStringList failures;
};

// Records every delegate message in order.
struct Delegate : WFTransferDelegate {
    QList<Status> statuses;
    QStringList waiting;
    QList<Finished> finished;
    QStringList events; // "status", "waiting", "finished", "reconnect"
    std::function<void(const Status &)> onStatus;

    void transferStatus(const QString &status, double fraction) override {
        statuses.append({status, fraction});
        events.append(QStringLiteral("status"));
        if (onStatus)
            onStatus(statuses.last());
    }
    void transferWaiting(const QString &status) override {
        waiting.append(status);
        events.append(QStringLiteral("waiting"));
    }
    void transferFinishedUpload(bool upload, qint32 done, bool cancelled,
                                const QStringList &failures) override {
        finished.append({upload, done, cancelled, failures});
        events.append(QStringLiteral("finished"));
    }
    void transferNeedsReconnect() override { events.append(QStringLiteral("reconnect")); }
};

struct WorkerDelegate : WFWorkerDelegate {
    QList<QVariantMap> loads;
    void workerDidLoadSession(const QVariantMap &r) override { loads.append(r); }
    void workerDidLogin(const QVariantMap &) override {}
    void workerDidLogout(const QVariantMap &) override {}
    void workerListCount(quint32) override {}
    void workerDidList(const QVariantMap &) override {}
    void workerDidCreateFolder(const QVariantMap &) override {}
    void workerDeleteProgress(quint32) override {}
    void workerDidDelete(const QVariantMap &) override {}
};

std::atomic<int> sleeps{0};
void recordSleep(double, void *) {
    sleeps.fetch_add(1);
}

std::atomic<long> ticks{0};
double steppingClock() {
    return 1.0e9 + double(ticks.fetch_add(1));
}

WFEntry fileEntry(const wfemu::Metadata &m) {
    const QByteArray name = QByteArray::fromStdString(m.name);
    const QByteArray path = QByteArray::fromStdString(m.path_display);
    const QByteArray rev = QByteArray::fromStdString(m.rev);
    WFEntryRecord rec;
    rec.name = name.constData();
    rec.pathDisplay = path.constData();
    rec.size = double(m.size);
    rec.rev = rev.constData();
    return WFEntry::fromRecord(rec);
}

QString mb(double done, double total) {
    return QString::asprintf("  %.1f / %.1f MB", done / 1048576.0, total / 1048576.0);
}

} // namespace

// The run's one finish message, within the emulator's patience.
#define WAIT_FINISHED()                                                                            \
    do {                                                                                           \
        QTRY_COMPARE_WITH_TIMEOUT(delegate->finished.size(), 1, 60000);                            \
        QVERIFY(!transfer->active());                                                              \
    } while (0)

class TestTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void beginIgnoredWhenActiveOrEmpty();
    void oneItemHasNoPosition();
    void positionsAdvancePastFailures();
    void zeroByteFileHasNoMegabytes();
    void megabytesAndFraction();
    void uploadRun();
    void conflictQuestion();
    void conflictSkip();
    void conflictKeepBoth();
    void conflictReplaceUpload();
    void conflictStop();
    void conflictEscapeStops();
    void waitingBeforeRetry();
    void networkFailureOnSecondOfFour();
    void refusedCredentialsOnLast();
    void cancelWhileAtWorker();
    void cancelAfterItemFinished();

private:
    WFEntryList putFiles(const QStringList &names, const std::string &bytes = "hello");
    QString local(const QString &name) const;
    QAbstractButton *questionButton(const char *key);

    std::unique_ptr<wfemu::Emulator> emu;
    token_store_memory mem{};
    token_store_backend backend{};
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<QObject> context;
    std::unique_ptr<WorkerDelegate> workerDelegate;
    std::unique_ptr<WFWorker> worker;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Delegate> delegate;
    std::unique_ptr<WFTransfer> transfer;
    int attention = 0;
};

void TestTransfer::initTestCase() {
    QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
    emu = std::make_unique<wfemu::Emulator>();
    std::string error;
    QVERIFY2(emu->start(&error), error.c_str());
    // Origins and the application key are read once, at first use.
    qputenv("WF_API_ORIGIN", QByteArray::fromStdString(emu->api_origin()));
    qputenv("WF_CONTENT_ORIGIN", QByteArray::fromStdString(emu->content_origin()));
    qputenv("WF_AUTH_ORIGIN", QByteArray::fromStdString(emu->auth_origin()));
    qputenv("WF_APP_KEY", QByteArray::fromStdString(emu->app_key()));
    dbx_test_set_origins(emu->api_origin().c_str(), emu->content_origin().c_str(),
                         emu->auth_origin().c_str());
    // Retry waits are recorded, not slept.
    dbx_set_sleep_fn(recordSleep, nullptr);
    token_store_memory_backend(&mem, &backend);
    token_store_set_backend(&backend);
}

void TestTransfer::cleanupTestCase() {
    token_store_set_backend(nullptr);
    token_store_memory_reset(&mem);
    dbx_set_sleep_fn(nullptr, nullptr);
    emu.reset();
}

void TestTransfer::init() {
    emu->clear_faults();
    for (const auto &m : emu->list(""))
        emu->remove(m.path_display);
    emu->clear_log();
    token_store_memory_reset(&mem);
    const std::string refresh = emu->mint_refresh_token();
    mem.data = strdup(refresh.c_str());
    mem.len = refresh.size();

    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    QDir().mkpath(local(QStringLiteral("down")));
    context = std::make_unique<QObject>();
    workerDelegate = std::make_unique<WorkerDelegate>();
    WFWorkerOptions options;
    options.caPath = QString::fromStdString(emu->ca_path());
    options.settingsFile = local(QStringLiteral("settings.ini"));
    worker = std::make_unique<WFWorker>(workerDelegate.get(), context.get(), options);
    worker->loadSession();
    QTRY_COMPARE(workerDelegate->loads.size(), 1);
    QVERIFY(!workerDelegate->loads.first().contains(WFErrorKey));

    window = std::make_unique<QWidget>();
    window->resize(640, 480);
    window->show();
    delegate = std::make_unique<Delegate>();
    transfer = std::make_unique<WFTransfer>(delegate.get(), worker.get(), window.get());
    attention = 0;
    transfer->setAttentionRequester([this] { ++attention; });
}

void TestTransfer::cleanup() {
    transfer.reset();
    delegate.reset();
    window.reset();
    if (worker)
        worker->stopAndJoin();
    worker.reset();
    workerDelegate.reset();
    context.reset();
    tmp.reset();
}

QString TestTransfer::local(const QString &name) const {
    return tmp->filePath(name);
}

WFEntryList TestTransfer::putFiles(const QStringList &names, const std::string &bytes) {
    WFEntryList entries;
    for (const QString &n : names) {
        const auto m = emu->put_file("/Docs/" + n.toStdString(), bytes);
        if (m)
            entries.append(fileEntry(*m));
    }
    return entries;
}

QAbstractButton *TestTransfer::questionButton(const char *key) {
    QMessageBox *box = transfer->existsQuestion();
    if (!box)
        return nullptr;
    for (QAbstractButton *b : box->buttons())
        if (b->text() == WFText(key))
            return b;
    return nullptr;
}

void TestTransfer::beginIgnoredWhenActiveOrEmpty() {
    transfer->begin({}, false);
    transfer->download({}, local(QStringLiteral("down")));
    transfer->upload({}, QString());
    QVERIFY(!transfer->active());
    QVERIFY(delegate->events.isEmpty());

    const WFEntryList entries = putFiles({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    transfer->download(entries.mid(0, 1), local(QStringLiteral("down")));
    QVERIFY(transfer->active());
    const int before = int(delegate->events.size());
    transfer->download(entries, local(QStringLiteral("down")));
    QCOMPARE(int(delegate->events.size()), before);
    QCOMPARE(transfer->pendingItems().size(), 1);
    WAIT_FINISHED();
    QCOMPARE(delegate->finished[0].done, 1);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/b.txt"))));
}

void TestTransfer::oneItemHasNoPosition() {
    const WFEntryList entries = putFiles({QStringLiteral("only.txt")});
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    QVERIFY(!delegate->statuses.isEmpty());
    QCOMPARE(delegate->statuses[0].text, WFText("transfer.down").arg(QStringLiteral("only.txt")));
    QCOMPARE(delegate->statuses[0].fraction, -1.0);
    const QString nth1 = WFText("transfer.nth").arg(1).arg(1);
    for (const Status &s : delegate->statuses)
        QVERIFY2(!s.text.contains(nth1), qPrintable(s.text));
    const Finished &f = delegate->finished[0];
    QCOMPARE(f.upload, false);
    QCOMPARE(f.done, 1);
    QVERIFY(!f.cancelled);
    QVERIFY(f.failures.isEmpty());
    QCOMPARE(QFile(local(QStringLiteral("down/only.txt"))).size(), 5);
}

void TestTransfer::positionsAdvancePastFailures() {
    WFEntryList entries = putFiles(
        {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
    // The second is gone at the service by the time it is fetched: a failure
    // of that file alone, and the run goes on.
    emu->remove("/Docs/two.txt");
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    const QStringList names = {QStringLiteral("one.txt"), QStringLiteral("two.txt"),
                               QStringLiteral("three.txt")};
    QStringList firsts;
    for (const Status &s : delegate->statuses)
        if (s.fraction == -1.0)
            firsts.append(s.text);
    QCOMPARE(firsts.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(firsts[i],
                 WFText("transfer.down").arg(names[i]) + WFText("transfer.nth").arg(i + 1).arg(3));
    const Finished &f = delegate->finished[0];
    QCOMPARE(f.done, 2);
    QVERIFY(!f.cancelled);
    QCOMPARE(f.failures.size(), 1);
    QVERIFY2(f.failures[0].startsWith(QStringLiteral("two.txt: ")), qPrintable(f.failures[0]));
    QVERIFY(QFile::exists(local(QStringLiteral("down/three.txt"))));
}

void TestTransfer::zeroByteFileHasNoMegabytes() {
    const WFEntryList entries = putFiles({QStringLiteral("empty.bin")}, std::string());
    QDir().mkpath(local(QStringLiteral("up")));
    QFile f(local(QStringLiteral("up/empty-up.bin")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    QCOMPARE(delegate->finished[0].done, 1);
    QCOMPARE(QFile(local(QStringLiteral("down/empty.bin"))).size(), 0);

    transfer->upload({local(QStringLiteral("up/empty-up.bin"))}, QStringLiteral("/Docs"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->finished.size(), 2, 60000);
    QCOMPARE(delegate->finished[1].done, 1);
    QVERIFY(emu->exists("/Docs/empty-up.bin"));
    for (const Status &s : delegate->statuses) {
        QCOMPARE(s.fraction, -1.0);
        QVERIFY2(!s.text.contains(QStringLiteral(" MB")), qPrintable(s.text));
    }
}

void TestTransfer::megabytesAndFraction() {
    const std::string bytes(3 * 1048576, 'z');
    const WFEntryList entries = putFiles({QStringLiteral("big.bin")}, bytes);
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    QCOMPARE(delegate->finished[0].done, 1);
    QVERIFY(delegate->statuses.size() >= 2);
    bool sawMegabytes = false;
    for (const Status &s : delegate->statuses.mid(1)) {
        QVERIFY(s.fraction >= 0 && s.fraction <= 1);
        QVERIFY2(s.text.startsWith(WFText("transfer.down").arg(QStringLiteral("big.bin"))),
                 qPrintable(s.text));
        QVERIFY2(s.text.endsWith(QStringLiteral(" / 3.0 MB")), qPrintable(s.text));
        const double done = s.fraction * 3 * 1048576;
        QVERIFY2(s.text.endsWith(mb(done, 3 * 1048576.0)), qPrintable(s.text));
        sawMegabytes = true;
    }
    QVERIFY(sawMegabytes);
}

void TestTransfer::uploadRun() {
    QDir().mkpath(local(QStringLiteral("up")));
    QStringList paths;
    for (const char *n : {"u1.txt", "u2.txt"}) {
        QFile f(local(QStringLiteral("up/") + QLatin1String(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(n);
        paths.append(f.fileName());
    }
    // A folder among the files fails alone; the run goes on.
    QVERIFY(QDir().mkpath(local(QStringLiteral("up/sub"))));
    paths.insert(1, local(QStringLiteral("up/sub")));
    transfer->upload(paths, QString()); // the root
    QCOMPARE(transfer->pendingItems().first().value(QStringLiteral("dst")).toString(),
             QStringLiteral("/"));
    WAIT_FINISHED();
    const Finished &f = delegate->finished[0];
    QCOMPARE(f.upload, true);
    QCOMPARE(f.done, 2);
    QVERIFY(!f.cancelled);
    QCOMPARE(f.failures, QStringList{QStringLiteral("sub: ") + WFText("transfer.nofolder")});
    QVERIFY(!emu->exists("/sub"));
    QCOMPARE(emu->read_file("/u1.txt").value_or(""), std::string("u1.txt"));
    QCOMPARE(emu->read_file("/u2.txt").value_or(""), std::string("u2.txt"));
    QCOMPARE(delegate->statuses[0].text, WFText("transfer.up").arg(QStringLiteral("u1.txt")) +
                                             WFText("transfer.nth").arg(1).arg(3));
}

void TestTransfer::conflictQuestion() {
    const WFEntryList entries = putFiles({QStringLiteral("taken.txt")});
    QFile f(local(QStringLiteral("down/taken.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(transfer->existsQuestion() != nullptr, 30000);
    QMessageBox *box = transfer->existsQuestion();
    QCOMPARE(attention, 1);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), window.get());
    QCOMPARE(box->text(), WFText("exists.title").arg(QStringLiteral("taken.txt")));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->informativeText(), WFText("exists.info.down"));
    // Four buttons, left to right in this order; the first is the default.
    const char *keys[] = {"exists.keepboth", "exists.skip", "exists.replace", "exists.stop"};
    int lastX = -1;
    for (const char *key : keys) {
        QAbstractButton *b = questionButton(key);
        QVERIFY2(b, key);
        const int x = b->mapTo(box, QPoint(0, 0)).x();
        QVERIFY2(x > lastX, key);
        lastX = x;
    }
    QCOMPARE(box->buttons().size(), 4);
    QCOMPARE(box->defaultButton(), questionButton("exists.keepboth"));
    QCOMPARE(box->escapeButton(), questionButton("exists.stop"));
    // The run waits for the answer; progress of the item is not reported.
    QVERIFY(transfer->active());
    QTest::mouseClick(questionButton("exists.skip"), Qt::LeftButton);
    WAIT_FINISHED();
    QCOMPARE(QFile(local(QStringLiteral("down/taken.txt"))).size(), 4);
}

void TestTransfer::conflictSkip() {
    const QStringList names = {QStringLiteral("d1.txt"), QStringLiteral("d2.txt"),
                               QStringLiteral("d3.txt"), QStringLiteral("d4.txt")};
    const WFEntryList entries = putFiles(names);
    QFile f(local(QStringLiteral("down/d2.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("local");
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(questionButton("exists.skip"), 30000);
    QCOMPARE(transfer->doneCount(), 1);
    QTest::mouseClick(questionButton("exists.skip"), Qt::LeftButton);
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 3);
    QVERIFY(fin.failures.isEmpty());
    QVERIFY(!fin.cancelled);
    QCOMPARE(QFile(local(QStringLiteral("down/d2.txt"))).size(), 5); // "local" kept
    QVERIFY(QFile::exists(local(QStringLiteral("down/d4.txt"))));
    QCOMPARE(attention, 1);
    // The position still advanced past the skipped item.
    QCOMPARE(delegate->statuses.last().text.contains(WFText("transfer.nth").arg(4).arg(4)), true);
}

void TestTransfer::conflictKeepBoth() {
    const QStringList names = {QStringLiteral("k1.txt"), QStringLiteral("k2.txt"),
                               QStringLiteral("k3.txt"), QStringLiteral("k4.txt")};
    const WFEntryList entries = putFiles(names);
    QFile f(local(QStringLiteral("down/k2.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("local");
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(questionButton("exists.keepboth"), 30000);
    QTest::mouseClick(questionButton("exists.keepboth"), Qt::LeftButton);
    // The same item goes out again, now with keep-both.
    QTRY_COMPARE(transfer->pendingItems().isEmpty()
                     ? -1
                     : transfer->pendingItems().first().value(QStringLiteral("conflict")).toInt(),
                 1);
    QCOMPARE(transfer->pendingItems().first().value(QStringLiteral("name")).toString(),
             QStringLiteral("k2.txt"));
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 4);
    QVERIFY(fin.failures.isEmpty());
    QVERIFY(!fin.cancelled);
    QCOMPARE(QFile(local(QStringLiteral("down/k2.txt"))).size(), 5);
    // Five files: the four downloaded, one of them under a new name, and ours.
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 5);
}

void TestTransfer::conflictReplaceUpload() {
    QDir().mkpath(local(QStringLiteral("up")));
    QStringList paths;
    for (const char *n : {"r1.txt", "r2.txt", "r3.txt", "r4.txt"}) {
        QFile f(local(QStringLiteral("up/") + QLatin1String(n)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("new content");
        paths.append(f.fileName());
    }
    emu->put_file("/Docs/r2.txt", "old");
    transfer->upload(paths, QStringLiteral("/Docs"));
    QTRY_VERIFY_WITH_TIMEOUT(questionButton("exists.replace"), 30000);
    QCOMPARE(transfer->existsQuestion()->informativeText(), WFText("exists.info.up"));
    QTest::mouseClick(questionButton("exists.replace"), Qt::LeftButton);
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.upload, true);
    QCOMPARE(fin.done, 4);
    QVERIFY(fin.failures.isEmpty());
    QCOMPARE(emu->read_file("/Docs/r2.txt").value_or(""), std::string("new content"));
    QCOMPARE(emu->list("/Docs").size(), size_t(4));
}

void TestTransfer::conflictStop() {
    const QStringList names = {QStringLiteral("s1.txt"), QStringLiteral("s2.txt"),
                               QStringLiteral("s3.txt"), QStringLiteral("s4.txt")};
    const WFEntryList entries = putFiles(names);
    QFile f(local(QStringLiteral("down/s2.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(questionButton("exists.stop"), 30000);
    QTest::mouseClick(questionButton("exists.stop"), Qt::LeftButton);
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QVERIFY(fin.cancelled);
    QVERIFY(fin.failures.isEmpty());
    QVERIFY(!QFile::exists(local(QStringLiteral("down/s3.txt"))));
    QVERIFY(transfer->isCancelled()); // kept until the next run
}

void TestTransfer::conflictEscapeStops() {
    const WFEntryList entries = putFiles({QStringLiteral("e1.txt"), QStringLiteral("e2.txt")});
    QFile f(local(QStringLiteral("down/e1.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(transfer->existsQuestion(), 30000);
    QTRY_VERIFY(transfer->existsQuestion()->isVisible());
    QTest::keyClick(transfer->existsQuestion(), Qt::Key_Escape);
    WAIT_FINISHED();
    QCOMPARE(delegate->finished[0].done, 0);
    QVERIFY(delegate->finished[0].cancelled);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/e2.txt"))));
}

void TestTransfer::waitingBeforeRetry() {
    const WFEntryList entries = putFiles({QStringLiteral("w1.bin"), QStringLiteral("w2.bin")},
                                         std::string(256 * 1024, 'w'));
    // The first download breaks after some bytes: the client waits (recorded,
    // not slept) and resumes, and the queue shows the wait. A clock that runs
    // a second per reading lets every progress call through the throttle.
    wfemu::Fault cut =
        wfemu::Fault::make("/2/files/download", wfemu::FaultAction::drop_after_bytes);
    cut.bytes = 1000;
    emu->add_fault(cut);
    WFWorker::setClockForTesting(steppingClock);
    sleeps.store(0);
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    WFWorker::setClockForTesting(nullptr);
    QVERIFY(sleeps.load() > 0);
    QVERIFY(!delegate->waiting.isEmpty());
    QCOMPARE(delegate->waiting.first(), WFText("transfer.waiting"));
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 2);
    QVERIFY(fin.failures.isEmpty());
    QCOMPARE(QFile(local(QStringLiteral("down/w1.bin"))).size(), 256 * 1024);
}

void TestTransfer::networkFailureOnSecondOfFour() {
    const QStringList names = {QStringLiteral("n1.txt"), QStringLiteral("n2.txt"),
                               QStringLiteral("n3.txt"), QStringLiteral("n4.txt")};
    const WFEntryList entries = putFiles(names);
    // From the second download on, every connection is dropped unanswered.
    wfemu::Fault drop = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::drop_before);
    drop.nth = 2;
    drop.count = -1;
    emu->add_fault(drop);
    transfer->download(entries, local(QStringLiteral("down")));
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QVERIFY(!fin.cancelled);
    QCOMPARE(fin.failures.size(), 2);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("n2.txt: ")), qPrintable(fin.failures[0]));
    QCOMPARE(fin.failures[1], WFCountText(QStringLiteral("transfer.remaining"), 2));
    QVERIFY(!delegate->events.contains(QStringLiteral("reconnect")));
    QVERIFY(!QFile::exists(local(QStringLiteral("down/n3.txt"))));
    QCOMPARE(int(emu->log_for("/2/files/download").size()) >= 2, true);
}

void TestTransfer::refusedCredentialsOnLast() {
    const QStringList names = {QStringLiteral("c1.txt"), QStringLiteral("c2.txt"),
                               QStringLiteral("c3.txt"), QStringLiteral("c4.txt")};
    const WFEntryList entries = putFiles(names);
    transfer->download(entries.mid(0, 3), local(QStringLiteral("down")));
    WAIT_FINISHED();
    QCOMPARE(delegate->finished[0].done, 3);
    // The grant is withdrawn before the last file: the access token and the
    // refresh token are both refused from now on.
    emu->revoke_all();
    delegate->finished.clear();
    delegate->events.clear();
    transfer->download(entries.mid(3), local(QStringLiteral("down")));
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QCOMPARE(fin.done, 0);
    QVERIFY(!fin.cancelled);
    QCOMPARE(fin.failures.size(), 1);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("c4.txt: ")), qPrintable(fin.failures[0]));
    // Reconnect comes once, after the finish message.
    QCOMPARE(delegate->events.count(QStringLiteral("reconnect")), 1);
    QCOMPARE(delegate->events.last(), QStringLiteral("reconnect"));
    QCOMPARE(delegate->events.at(delegate->events.size() - 2), QStringLiteral("finished"));
}

void TestTransfer::cancelWhileAtWorker() {
    const WFEntryList entries = putFiles({QStringLiteral("slow.bin"), QStringLiteral("next.bin")});
    // The first download hangs at the service until the client gives up.
    emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(emu->log_for("/2/files/download").size() == 1, 30000);
    delegate->statuses.clear();
    transfer->cancel();
    QCOMPARE(delegate->statuses.size(), 1);
    QCOMPARE(delegate->statuses[0].text, WFText("transfer.cancelling"));
    QCOMPARE(delegate->statuses[0].fraction, -1.0);
    QVERIFY(transfer->active());
    // Late progress from the worker is ignored.
    transfer->transferProgress(10, 100);
    transfer->transferProgress(0, -1);
    QCOMPARE(delegate->statuses.size(), 1);
    QVERIFY(delegate->waiting.isEmpty());
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QVERIFY(fin.cancelled);
    QCOMPARE(fin.done, 0);
    QVERIFY(fin.failures.isEmpty());
    QVERIFY(!QFile::exists(local(QStringLiteral("down/next.bin"))));
    // A cancel with no run does nothing.
    const int events = int(delegate->events.size());
    transfer->cancel();
    QCOMPARE(int(delegate->events.size()), events);
}

void TestTransfer::cancelAfterItemFinished() {
    const WFEntryList entries = putFiles({QStringLiteral("f1.txt"), QStringLiteral("f2.txt")});
    transfer->download(entries, local(QStringLiteral("down")));
    // Without running the event loop, wait until the worker has put the first
    // file in place: its success is then already on its way here.
    const QString first = local(QStringLiteral("down/f1.txt"));
    for (int i = 0; i < 3000 && !QFile::exists(first); ++i)
        QThread::msleep(5);
    QVERIFY(QFile::exists(first));
    transfer->cancel();
    WAIT_FINISHED();
    const Finished &fin = delegate->finished[0];
    QVERIFY(fin.cancelled);
    QCOMPARE(fin.done, 1);
    QVERIFY(fin.failures.isEmpty());
    QVERIFY(!QFile::exists(local(QStringLiteral("down/f2.txt"))));
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
