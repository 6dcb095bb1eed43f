// The transfer queue over the real lanes against the service emulator on
// loopback: rows and their states, batch outcomes, folders both ways (merged
// into, refused when something is in the way, names that must not become
// local paths), the name-conflict question with both sides and Apply to all,
// one question at a time, stopping and retrying a row, a failure that ends a
// batch, refused credentials, Stop All and shutdown with no temporary file
// left, and the paths a delete must wait for.
#include "ui/WFTransfer.h"
#include "tests/ui/local_files.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "emulator/emulator.h"
#include "model/WFText.h"
#include "worker/WFWorker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

using wfwin::partFiles;
using wfwin::readLocal;
using wfwin::writeLocal;

namespace {

// Keeps what the transfer reports. The finish and the reconnect request also go into one common
// list, because refusedCredentialsAskForReconnect checks which of them came first.
struct Delegate final : WFTransferDelegate {
    QList<WFBatchOutcome> finished;
    QList<WFTransferTotals> totals;
    QStringList events; // "finished", "reconnect"

    void transferTotals(const WFTransferTotals &t) override { totals.append(t); }
    void transferFinished(const WFBatchOutcome &outcome) override {
        finished.append(outcome);
        events.append(QStringLiteral("finished"));
    }
    void transferNeedsReconnect() override { events.append(QStringLiteral("reconnect")); }
};

// The tests need the worker just for its session and credentials, so the answer to loadSession is
// the one that is kept.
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

// Atomic, so that the count stays right if several threads of the client wait at the same time.
std::atomic<int> sleeps{0};
void recordSleep(double, void *) {
    sleeps.fetch_add(1);
}

WFEntry entryOf(const wfemu::Metadata &m) {
    // These byte arrays own the text that the record points to, and they have to stay until
    // fromRecord has returned.
    const QByteArray name = QByteArray::fromStdString(m.name);
    const QByteArray path = QByteArray::fromStdString(m.path_display);
    const QByteArray rev = QByteArray::fromStdString(m.rev);
    const QByteArray modified = QByteArray::fromStdString(m.server_modified);
    WFEntryRecord rec;
    rec.folder = m.folder;
    rec.name = name.constData();
    rec.pathDisplay = path.constData();
    rec.size = double(m.size);
    // A folder has neither a revision nor a date, and null says so; an empty string would be a
    // value.
    rec.rev = m.folder ? nullptr : rev.constData();
    rec.serverModified = m.folder ? nullptr : modified.constData();
    return WFEntry::fromRecord(rec);
}

// Every path under `root`, relative to it, folders marked with a final "/".
QStringList treeOf(const QString &root) {
    QStringList out;
    // Hidden entries are included so that a leftover with a dot name shows up too, and "." and
    // ".." are left out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out << QDir(root).relativeFilePath(p) +
                   (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order. Sorting makes two trees comparable with ==, as the test of
    // bad names does before and after its download.
    out.sort();
    return out;
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowsAndOutcomeOfABatch();
    void aChangedFileFailsAndRetryFetchesItAsItIsNow();
    void uploadOfFilesAndAFolder();
    void folderDownloadMergesAndRefusesWhatIsInTheWay();
    void namesThatWouldLeaveTheFolderAreRefused();
    void uploadOfAFolderThatAFileBlocks();
    void questionShowsBothSidesAndSkips();
    void applyToAllAnswersTheRestOfTheBatch();
    void questionsComeOneAtATime();
    void stopAndRetryOneRow();
    void networkFailureEndsTheBatch();
    void refusedCredentialsAskForReconnect();
    void stopAllAndShutdownLeaveNoTemporaryFile_data();
    void stopAllAndShutdownLeaveNoTemporaryFile();
    void involvesTheRowsNotFinished();
    void fetchHasNoRow();

private:
    WFEntry put(const std::string &path, const std::string &bytes = "hello");
    WFEntry folder(const std::string &path);
    QString local(const QString &name) const { return m_tmp->filePath(name); }
    // Null when no row has the name; with two rows of one name the first is found.
    const WFTransferRow *row(const QString &name) const;
    WFTransferState stateOf(const QString &name) const;
    int rowsIn(WFTransferState state) const;
    QAbstractButton *button(const char *key) const;
    bool waitFinished(int count, int ms = 60000);

    // The emulator runs through all the tests, while the objects from m_tmp down to m_transfer are
    // made anew in init. What a test leaves in the emulator has to be cleared there as well.
    std::unique_ptr<wfemu::Emulator> m_emu;
    token_store_memory m_mem{};
    token_store_backend m_backend{};
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<WorkerDelegate> m_workerDelegate;
    std::unique_ptr<WFWorker> m_worker;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Delegate> m_delegate;
    std::unique_ptr<WFTransfer> m_transfer;
    // How often the transfer asked for the user's attention, which happens when a question
    // appears.
    int m_attention = 0;
};

void TestTransfer::initTestCase() {
    QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
    m_emu = std::make_unique<wfemu::Emulator>();
    std::string error;
    QVERIFY2(m_emu->start(&error), error.c_str());
    // The client's settings have to be in place before init makes the first worker: the emulator's
    // app key, its addresses, and a token store in memory in place of the system's.
    qputenv("WF_APP_KEY", QByteArray::fromStdString(m_emu->app_key()));
    dbx_test_set_origins(m_emu->api_origin().c_str(), m_emu->content_origin().c_str(),
                         m_emu->auth_origin().c_str());
    // Retry waits are recorded, not slept.
    dbx_set_sleep_fn(recordSleep, nullptr);
    token_store_memory_backend(&m_mem, &m_backend);
    token_store_set_backend(&m_backend);
}

void TestTransfer::cleanupTestCase() {
    // The store is withdrawn before its memory is reset, and the emulator goes last, when no
    // client uses it any more.
    token_store_set_backend(nullptr);
    token_store_memory_reset(&m_mem);
    dbx_set_sleep_fn(nullptr, nullptr);
    m_emu.reset();
}

void TestTransfer::init() {
    // Faults come off first. Some tests add faults with a count of -1, which don't run out by
    // themselves and would spoil the next test.
    m_emu->clear_faults();
    m_emu->set_network({});
    for (const auto &m : m_emu->list(""))
        m_emu->remove(m.path_display);
    // Cleared after the clean-up above, because the tests count requests in this log and expect to
    // start from none.
    m_emu->clear_log();
    token_store_memory_reset(&m_mem);
    // Every test gets a refresh token of its own, since refusedCredentialsAskForReconnect revokes
    // all that exist.
    const std::string refresh = m_emu->mint_refresh_token();
    // The store needs a copy that outlives this function; refresh ends with it. The length is set
    // without the closing zero.
    m_mem.data = strdup(refresh.c_str());
    m_mem.len = refresh.size();

    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir().mkpath(local(QStringLiteral("down"))));
    m_context = std::make_unique<QObject>();
    m_workerDelegate = std::make_unique<WorkerDelegate>();
    WFWorkerOptions options;
    options.caPath = QString::fromStdString(m_emu->ca_path());
    options.settingsFile = local(QStringLiteral("settings.ini"));
    m_worker = std::make_unique<WFWorker>(m_workerDelegate.get(), m_context.get(), options);
    m_worker->loadSession();
    // The session loads in the background. Its answer has to be in before credentials() is handed
    // to the transfer further down.
    QTRY_COMPARE(m_workerDelegate->loads.size(), 1);
    QVERIFY(!m_workerDelegate->loads.first().contains(WFErrorKey));

    // The parent of the question boxes, which are modal to it, so it has to be a real window on
    // screen.
    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 480);
    m_window->show();
    m_delegate = std::make_unique<Delegate>();
    m_transfer = std::make_unique<WFTransfer>(m_delegate.get(), m_worker->credentials(),
                                              options.caPath, 3, m_window.get());
    m_attention = 0;
    // Stands in for the platform's way of calling the user to the window, so the tests can count
    // the calls.
    m_transfer->setAttentionRequester([this] { ++m_attention; });
}

void TestTransfer::cleanup() {
    // The transfer goes first because it uses the three that follow it here: the delegate, the
    // window and the worker's credentials.
    m_transfer.reset();
    m_delegate.reset();
    m_window.reset();
    // init can end at one of its first checks, before it has made a worker.
    if (m_worker)
        m_worker->stopAndJoin();
    // Joined before it is destroyed, and destroyed before the delegate and the context object that
    // it was given.
    m_worker.reset();
    m_workerDelegate.reset();
    m_context.reset();
    m_tmp.reset();
}

WFEntry TestTransfer::put(const std::string &path, const std::string &bytes) {
    const auto m = m_emu->put_file(path, bytes);
    // An empty entry if the emulator would not store the file; the checks on rows and outcome then
    // fail.
    return m ? entryOf(*m) : WFEntry();
}

WFEntry TestTransfer::folder(const std::string &path) {
    const auto m = m_emu->put_folder(path);
    return m ? entryOf(*m) : WFEntry();
}

const WFTransferRow *TestTransfer::row(const QString &name) const {
    for (const WFTransferRow &r : m_transfer->model()->rows())
        if (r.name == name)
            return &r;
    return nullptr;
}

// A missing row gives -1 instead of a null pointer to follow, so the comparison in the test fails
// with a message.
WFTransferState TestTransfer::stateOf(const QString &name) const {
    const WFTransferRow *r = row(name);
    return r ? r->state : WFTransferState(-1);
}

int TestTransfer::rowsIn(WFTransferState state) const {
    int n = 0;
    for (const WFTransferRow &r : m_transfer->model()->rows())
        n += r.state == state ? 1 : 0;
    return n;
}

// Finds the button by its label from the string table. It gives null while no question is up, so a
// test can poll it to wait for one.
QAbstractButton *TestTransfer::button(const char *key) const {
    QMessageBox *box = m_transfer->existsQuestion();
    if (!box)
        return nullptr;
    for (QAbstractButton *b : box->buttons())
        if (b->text() == WFText(key))
            return b;
    return nullptr;
}

bool TestTransfer::waitFinished(int count, int ms) {
    // Waits for at least count outcomes and then demands exactly that many, so a batch that
    // reports its end twice fails. The count runs from the start of the test: a second batch waits
    // for 2.
    return QTest::qWaitFor([&] { return m_delegate->finished.size() >= count; }, ms) &&
           m_delegate->finished.size() == count;
}

void TestTransfer::rowsAndOutcomeOfABatch() {
    const WFEntryList entries = {put("/Docs/one.txt", "1"), put("/Docs/two.txt", "22"),
                                 put("/Docs/three.txt", "333")};
    // The second is gone by the time it is fetched: a failure of that file
    // alone, and the batch goes on.
    m_emu->remove("/Docs/two.txt");
    m_transfer->download(entries, local(QStringLiteral("down")));
    QVERIFY(m_transfer->active());
    // The rows exist as soon as download returns, before anything has been fetched.
    QCOMPARE(m_transfer->model()->rowCount(), 3);
    // Sizes are known from the entries: the totals count them from the start.
    QCOMPARE(m_transfer->totals().filesTotal, 3);
    // 1 + 2 + 3 bytes; two.txt counts in full, since its removal isn't known yet.
    QCOMPARE(m_transfer->totals().bytesTotal, qint64(6));
    QVERIFY(waitFinished(1));
    // A reference into the delegate's list, good until another outcome is added. Tests that start
    // a second batch finish with this one first.
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.upload, false);
    QCOMPARE(fin.done, 2);
    QCOMPARE(fin.failed, 1);
    QVERIFY(!fin.cancelled);
    QCOMPARE(fin.failures.size(), 1);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("two.txt: ")), qPrintable(fin.failures[0]));
    QCOMPARE(stateOf(QStringLiteral("one.txt")), WFTransferState::Done);
    QCOMPARE(stateOf(QStringLiteral("two.txt")), WFTransferState::Failed);
    QVERIFY(!row(QStringLiteral("two.txt"))->reason.isEmpty());
    QCOMPARE(row(QStringLiteral("three.txt"))->localFolder, local(QStringLiteral("down")));
    QCOMPARE(row(QStringLiteral("three.txt"))->bytesDone, qint64(3));
    QCOMPARE(readLocal(local(QStringLiteral("down/three.txt"))), QByteArray("333"));
    QVERIFY(!m_transfer->active());
    // With no batch under way the totals are empty again.
    QCOMPARE(m_delegate->totals.last().filesTotal, 0);
    QCOMPARE(m_delegate->events, QStringList{QStringLiteral("finished")});
    // Files listed by the table go with their size and revision: one request each.
    QCOMPARE(m_emu->log_for("/2/files/get_metadata").size(), size_t(0));
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(3));
}

void TestTransfer::aChangedFileFailsAndRetryFetchesItAsItIsNow() {
    // This entry keeps the first revision, while the service holds the second by the time of the
    // download.
    const WFEntry listed = put("/Docs/report.txt", "as listed");
    m_emu->put_file("/Docs/report.txt", "changed since"); // a new revision
    m_transfer->download({listed}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    // The file at the service is readable, but its content isn't what the user picked from the
    // list, so it is reported as changed and nothing is saved.
    QCOMPARE(m_delegate->finished[0].failures,
             QStringList{QStringLiteral("report.txt: ") + WFText("transfer.changed")});
    QCOMPARE(stateOf(QStringLiteral("report.txt")), WFTransferState::Failed);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/report.txt"))));
    // The retry no longer holds the old revision: it looks the file up and
    // fetches what is there now.
    m_transfer->retry({row(QStringLiteral("report.txt"))->id});
    // A retry is a batch of its own with its own outcome, hence 2.
    QVERIFY(waitFinished(2));
    QVERIFY(m_delegate->finished[1].failures.isEmpty());
    QCOMPARE(readLocal(local(QStringLiteral("down/report.txt"))), QByteArray("changed since"));
}

void TestTransfer::uploadOfFilesAndAFolder() {
    QVERIFY(writeLocal(local(QStringLiteral("up/a.txt")), "alpha"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/p1.jpg")), "p1"));
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/2024/p2.jpg")), "p2"));
    // Hidden files belong to the folder and are sent like the others.
    QVERIFY(writeLocal(local(QStringLiteral("up/Album/.hidden")), "h"));
    // An empty folder has no file whose upload would create it, so it has to be created by a
    // request of its own.
    QVERIFY(QDir().mkpath(local(QStringLiteral("up/Album/Empty"))));
    folder("/Docs");
    m_transfer->upload({local(QStringLiteral("up/a.txt")), local(QStringLiteral("up/Album"))},
                       QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QVERIFY2(fin.failures.isEmpty(), qPrintable(fin.failures.join(u'\n')));
    QCOMPARE(fin.upload, true);
    // a.txt, p1.jpg, p2.jpg and .hidden; folders are counted apart.
    QCOMPARE(fin.done, 4);
    QCOMPARE(fin.folders, 3); // Album, Album/2024, Album/Empty
    QCOMPARE(stateOf(QStringLiteral("Album")), WFTransferState::Done);
    QVERIFY(row(QStringLiteral("Album"))->folder);
    // A missing file reads as an empty string here, which fails the comparison instead of reading
    // an empty optional.
    QCOMPARE(m_emu->read_file("/Docs/Album/2024/p2.jpg").value_or(""), std::string("p2"));
    QCOMPARE(m_emu->read_file("/Docs/Album/.hidden").value_or(""), std::string("h"));
    QVERIFY(m_emu->metadata("/Docs/Album/Empty") && m_emu->metadata("/Docs/Album/Empty")->folder);
    QCOMPARE(m_emu->read_file("/Docs/a.txt").value_or(""), std::string("alpha"));
}

void TestTransfer::folderDownloadMergesAndRefusesWhatIsInTheWay() {
    const WFEntry tree = folder("/T");
    put("/T/a.txt", "a");
    put("/T/Sub/b.txt", "bb");
    folder("/T/Empty");
    put("/T/Blocked/c.txt", "c");
    // Already here: the folder (merged into, its own file kept) and a file
    // where the service has a folder.
    QVERIFY(writeLocal(local(QStringLiteral("down/T/mine.txt")), "mine"));
    // A plain file named Blocked sits where the service has a folder. It can't be merged into and
    // must not be replaced.
    QVERIFY(writeLocal(local(QStringLiteral("down/T/Blocked")), "in the way"));
    m_transfer->download({tree}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    // a.txt and Sub/b.txt arrive: a blocked folder doesn't hold up its neighbours.
    QCOMPARE(fin.done, 2);
    // The refused folder gives one line, with its path from the chosen item on, and c.txt inside
    // it gives none.
    QCOMPARE(fin.failures,
             QStringList{QStringLiteral("T/Blocked: ") + WFText("transfer.localinway")});
    // One refused part is enough to mark the whole folder row as failed, and that is what makes it
    // available for a retry.
    QCOMPARE(stateOf(QStringLiteral("T")), WFTransferState::Failed);
    // T/Blocked has no final "/", so it is still the file, and T/Empty/ shows that empty folders
    // are created here too.
    QCOMPARE(treeOf(local(QStringLiteral("down"))).join(u' '),
             QStringLiteral("T/ T/Blocked T/Empty/ T/Sub/ T/Sub/b.txt T/a.txt T/mine.txt"));
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Blocked"))), QByteArray("in the way"));
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Sub/b.txt"))), QByteArray("bb"));
    QCOMPARE(row(QStringLiteral("b.txt"))->localFolder, local(QStringLiteral("down/T/Sub")));
    // Nothing was asked of the service for the file inside the refused folder.
    for (const auto &r : m_emu->log_for("/2/files/download"))
        QVERIFY2(r.arg.find("c.txt") == std::string::npos, r.arg.c_str());

    // Retry of the folder row once the way is clear sends only what is missing.
    QVERIFY(QFile::remove(local(QStringLiteral("down/T/Blocked"))));
    // Cleared so that the count at the end covers the retry alone.
    m_emu->clear_log();
    m_transfer->retry({row(QStringLiteral("T"))->id});
    QVERIFY(waitFinished(2));
    QVERIFY(m_delegate->finished[1].failures.isEmpty());
    // a.txt and b.txt are already there from the first run. They are neither fetched again nor
    // asked about, which leaves c.txt.
    QCOMPARE(m_delegate->finished[1].done, 1);
    QCOMPARE(readLocal(local(QStringLiteral("down/T/Blocked/c.txt"))), QByteArray("c"));
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(1));
}

void TestTransfer::namesThatWouldLeaveTheFolderAreRefused() {
    const WFEntry tree = folder("/Evil");
    put("/Evil/x.txt", "x");
    put("/Evil/In/y.txt", "y");
    // A service that names every listed item "..": the relative paths would
    // climb out of the chosen folder.
    wfemu::Fault dots = wfemu::Fault::make("/2/files/list_folder*", wfemu::FaultAction::set_field);
    // The fault rewrites the name in each listing reply. The value is JSON, so it carries its own
    // quotes, and a count of -1 keeps the fault in force for every reply.
    dots.field = "name";
    dots.value = "\"..\"";
    dots.count = -1;
    m_emu->add_fault(dots);
    // Chosen deep enough that even a climb stays inside the test's folder.
    QVERIFY(QDir().mkpath(local(QStringLiteral("down/a/b/c"))));
    // The whole temporary directory is recorded and not just the target, because a climbing path
    // would write above the target.
    const QStringList before = treeOf(m_tmp->path());
    m_transfer->download({tree}, local(QStringLiteral("down/a/b/c")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 0);
    QVERIFY(!fin.failures.isEmpty());
    // The files may each be reported, so the number of lines is left open, but the reason has to
    // be the bad name in every one.
    for (const QString &line : fin.failures)
        QVERIFY2(line.endsWith(WFText("transfer.badname")), qPrintable(line));
    // Nothing at all was created, not even a folder for Evil itself.
    QCOMPARE(treeOf(m_tmp->path()), before);
    // The names are refused before a download is requested, not after the data has come.
    QCOMPARE(m_emu->log_for("/2/files/download").size(), size_t(0));
}

void TestTransfer::uploadOfAFolderThatAFileBlocks() {
    QVERIFY(writeLocal(local(QStringLiteral("up/Photos/p.jpg")), "p"));
    // A file at the service holds the name that the folder needs.
    put("/Docs/Photos", "a file, not a folder");
    m_transfer->upload({local(QStringLiteral("up/Photos"))}, QStringLiteral("/Docs"));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 0);
    // The failure belongs to the folder. Its content is given up with it, so p.jpg gets no row and
    // no upload is tried.
    QCOMPARE(fin.failures.size(), 1);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("Photos: ")), qPrintable(fin.failures[0]));
    QCOMPARE(stateOf(QStringLiteral("Photos")), WFTransferState::Failed);
    QVERIFY(!row(QStringLiteral("p.jpg")));
    QCOMPARE(m_emu->log_for("/2/files/upload").size(), size_t(0));
    QCOMPARE(m_emu->read_file("/Docs/Photos").value_or(""), std::string("a file, not a folder"));
}

void TestTransfer::questionShowsBothSidesAndSkips() {
    // 2048 bytes, which the question shows as "2 KB"; the local file has 4 bytes and is shown in
    // bytes.
    const WFEntry taken = put("/Docs/taken.txt", std::string(2048, 't'));
    QVERIFY(writeLocal(local(QStringLiteral("down/taken.txt")), "mine"));
    m_transfer->download({taken}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion() != nullptr, 30000);
    QMessageBox *box = m_transfer->existsQuestion();
    QTRY_VERIFY(box->isVisible());
    // The user is called once for a question.
    QCOMPARE(m_attention, 1);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), WFText("exists.title").arg(QStringLiteral("taken.txt")));
    const QString info = box->informativeText();
    QVERIFY2(info.startsWith(WFText("exists.info.down")), qPrintable(info));
    // Written with the same locale and time zone rules as the question uses, so the comparison
    // holds on any machine.
    const QString remoteWhen =
        QLocale().toString(taken.modified().toLocalTime(), QLocale::ShortFormat);
    QVERIFY2(info.contains(WFText("exists.remote").arg(QStringLiteral("2 KB"), remoteWhen)),
             qPrintable(info));
    // Read from the file while the question is open, when the download has not touched it yet.
    const QString localWhen = QLocale().toString(
        QFileInfo(local(QStringLiteral("down/taken.txt"))).lastModified(), QLocale::ShortFormat);
    QVERIFY2(info.contains(WFText("exists.local").arg(WFText("size.bytes").arg(4), localWhen)),
             qPrintable(info));
    // Four buttons in this order, keep both the default, Escape the stop; no
    // "Apply to all" for a batch of one file.
    const char *keys[] = {"exists.keepboth", "exists.skip", "exists.replace", "exists.stop"};
    // Starts below zero so that a first button at position 0 passes; each later one has to lie
    // further to the right.
    int lastX = -1;
    for (const char *key : keys) {
        QAbstractButton *b = button(key);
        QVERIFY2(b, key);
        // Measured in the box's coordinates, since a button's own position is relative to its
        // parent widget.
        const int x = b->mapTo(box, QPoint(0, 0)).x();
        QVERIFY2(x > lastX, key);
        lastX = x;
    }
    QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), button("exists.keepboth"));
    QCOMPARE(box->escapeButton(), button("exists.stop"));
    QVERIFY(!box->checkBox());
    // The row waits in a state of its own while the user decides.
    QCOMPARE(stateOf(QStringLiteral("taken.txt")), WFTransferState::Asking);
    QTest::mouseClick(button("exists.skip"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    // A skipped file counts neither as done nor as failed, and skipping doesn't make the batch a
    // cancelled one.
    QCOMPARE(m_delegate->finished[0].done, 0);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    QVERIFY(!m_delegate->finished[0].cancelled);
    QCOMPARE(stateOf(QStringLiteral("taken.txt")), WFTransferState::Skipped);
    QCOMPARE(readLocal(local(QStringLiteral("down/taken.txt"))), QByteArray("mine"));
}

void TestTransfer::applyToAllAnswersTheRestOfTheBatch() {
    WFEntryList entries;
    for (const char *n : {"k1.txt", "k2.txt", "k3.txt", "k4.txt"}) {
        entries << put(std::string("/Docs/") + n, "new");
        // k4.txt has no local copy, so the batch mixes three conflicts with one plain download.
        if (std::strcmp(n, "k4.txt") != 0)
            QVERIFY(writeLocal(local(QStringLiteral("down/") + QLatin1String(n)), "old"));
    }
    m_transfer->download(entries, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.replace"), 30000);
    QCheckBox *all = m_transfer->existsQuestion()->checkBox();
    QVERIFY(all);
    QCOMPARE(all->objectName(), QStringLiteral("applyAll"));
    QCOMPARE(all->text(), WFText("exists.applyall"));
    // Ticked before the click, because the click on Replace closes the question and takes the
    // box's state with it.
    all->setChecked(true);
    QTest::mouseClick(button("exists.replace"), Qt::LeftButton);
    QVERIFY(waitFinished(1));
    // One question for the whole batch.
    QCOMPARE(m_attention, 1);
    QCOMPARE(m_delegate->finished[0].done, 4);
    for (const char *n : {"k1.txt", "k2.txt", "k3.txt", "k4.txt"})
        QCOMPARE(readLocal(local(QStringLiteral("down/") + QLatin1String(n))), QByteArray("new"));
    // Still four files: the old ones were replaced, and no second copy was saved beside them.
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 4);

    // The answer held for that batch only: the next one asks again.
    QVERIFY(writeLocal(local(QStringLiteral("down/k5.txt")), "old"));
    m_transfer->download({put("/Docs/k5.txt", "5")}, local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(button("exists.skip"), 30000);
    QTest::mouseClick(button("exists.skip"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
}

void TestTransfer::questionsComeOneAtATime() {
    QVERIFY(writeLocal(local(QStringLiteral("down/a.txt")), "old"));
    QVERIFY(writeLocal(local(QStringLiteral("down/b.txt")), "old"));
    // Two batches with one taken name and one free name each, so that two questions fall due
    // together.
    m_transfer->download({put("/A/a.txt", "a"), put("/A/free1.txt", "1")},
                         local(QStringLiteral("down")));
    m_transfer->download({put("/B/b.txt", "b"), put("/B/free2.txt", "2")},
                         local(QStringLiteral("down")));
    QTRY_VERIFY_WITH_TIMEOUT(m_transfer->existsQuestion(), 30000);
    // Both names are taken, but one question is up; the other files go on.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Asking), 2, 30000);
    // free1.txt and free2.txt finish while both taken names wait, so a waiting question doesn't
    // hold up the lanes for other files.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Done), 2, 30000);
    // Counted over all windows of the application, because existsQuestion() could not show a
    // second box.
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(boxes, 1);
    // The text names the file. It is kept before the click, since the box may be gone afterwards.
    const QString first = m_transfer->existsQuestion()->text();
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QTRY_VERIFY(m_transfer->existsQuestion() && m_transfer->existsQuestion()->isVisible());
    QVERIFY(m_transfer->existsQuestion()->text() != first);
    QTest::mouseClick(button("exists.keepboth"), Qt::LeftButton);
    QVERIFY(waitFinished(2));
    // Two files from each batch. The sum is compared because either batch may end first.
    QCOMPARE(m_delegate->finished[0].done + m_delegate->finished[1].done, 4);
    // a.txt and b.txt, a second copy of each under a new name, free1.txt and free2.txt.
    QCOMPARE(QDir(local(QStringLiteral("down"))).entryList(QDir::Files).size(), 6);
}

void TestTransfer::stopAndRetryOneRow() {
    // The first download to arrive hangs at the service until the client
    // leaves; which of the two that is, is up to the lanes.
    m_emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    m_transfer->download({put("/Docs/one.txt", "one"), put("/Docs/two.txt", "two")},
                         local(QStringLiteral("down")));
    // The file that gets through shows which one is held.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Done), 1, 30000);
    const QString held = stateOf(QStringLiteral("one.txt")) == WFTransferState::Done
                             ? QStringLiteral("two.txt")
                             : QStringLiteral("one.txt");
    QCOMPARE(stateOf(held), WFTransferState::Running);
    // Stops by row id and not by batch; the other file is already done, so the batch ends with
    // this row.
    m_transfer->stop({row(held)->id});
    QVERIFY(waitFinished(1));
    QCOMPARE(stateOf(held), WFTransferState::Stopped);
    // One row stopped is not the batch stopped.
    QCOMPARE(m_delegate->finished[0].done, 1);
    QVERIFY(!m_delegate->finished[0].cancelled);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    // The partial file of a stopped download is removed, and nothing is left under the final name
    // either.
    QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    QVERIFY(!QFile::exists(local(QStringLiteral("down/")) + held));

    m_transfer->retry({row(held)->id});
    QVERIFY(m_transfer->active());
    QVERIFY(waitFinished(2));
    QCOMPARE(m_delegate->finished[1].done, 1);
    QCOMPARE(stateOf(held), WFTransferState::Done);
    // The contents were chosen to match the names: the first three letters of "two.txt" are "two".
    QCOMPARE(readLocal(local(QStringLiteral("down/")) + held), held.left(3).toUtf8());
    // A row that is done cannot be retried.
    m_transfer->retry({row(held)->id});
    // The call is ignored for a finished row, and no batch starts.
    QVERIFY(!m_transfer->active());
}

void TestTransfer::networkFailureEndsTheBatch() {
    // With one lane the files go in list order, so the second download is certain to be n2.txt.
    m_transfer->setLaneCount(1);
    WFEntryList entries;
    for (const char *n : {"n1.txt", "n2.txt", "n3.txt", "n4.txt"})
        entries << put(std::string("/Docs/") + n);
    // From the second download on, every connection is dropped unanswered.
    wfemu::Fault drop = wfemu::Fault::make("/2/files/download", wfemu::FaultAction::drop_before);
    // Starts at the second request and never stops, so repeated attempts fail as well.
    drop.nth = 2;
    drop.count = -1;
    m_emu->add_fault(drop);
    m_transfer->download(entries, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    const WFBatchOutcome &fin = m_delegate->finished[0];
    QCOMPARE(fin.done, 1);
    QVERIFY(!fin.cancelled);
    // One line for n2.txt and one for the rest: n3.txt and n4.txt are gathered into a count of 2,
    // so that a dead connection doesn't list every file.
    QCOMPARE(fin.failures.size(), 2);
    QVERIFY2(fin.failures[0].startsWith(QStringLiteral("n2.txt: ")), qPrintable(fin.failures[0]));
    QCOMPARE(fin.failures[1], WFCountText(QStringLiteral("transfer.remaining"), 2));
    QCOMPARE(stateOf(QStringLiteral("n4.txt")), WFTransferState::Failed);
    // A file that was never tried takes over the reason of the one that ended the batch.
    QCOMPARE(row(QStringLiteral("n4.txt"))->reason, row(QStringLiteral("n2.txt"))->reason);
    // A lost connection says nothing about the credentials, so the user isn't asked to connect
    // again.
    QVERIFY(!m_delegate->events.contains(QStringLiteral("reconnect")));
    QVERIFY(!QFile::exists(local(QStringLiteral("down/n3.txt"))));
}

void TestTransfer::refusedCredentialsAskForReconnect() {
    // Stored while the service is still in order; the credentials are withdrawn afterwards.
    const WFEntry last = put("/Docs/c4.txt");
    // The grant is withdrawn: the access token and the refresh token are
    // both refused from now on.
    m_emu->revoke_all();
    m_transfer->download({last}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(1));
    QCOMPARE(m_delegate->finished[0].done, 0);
    // The file gets a line of its own in the outcome, in addition to the request to reconnect.
    QCOMPARE(m_delegate->finished[0].failures.size(), 1);
    QVERIFY(m_delegate->finished[0].failures[0].startsWith(QStringLiteral("c4.txt: ")));
    // Reconnect comes once, after the finish message.
    QCOMPARE(m_delegate->events,
             (QStringList{QStringLiteral("finished"), QStringLiteral("reconnect")}));
}

// The same checks run for both ways of ending. They differ in when the partial files are gone: for
// shutdown as soon as it returns, for cancel by the time the batch reports its end.
void TestTransfer::stopAllAndShutdownLeaveNoTemporaryFile_data() {
    QTest::addColumn<bool>("shutdown");
    QTest::newRow("stop all") << false;
    QTest::newRow("shutdown") << true;
}

void TestTransfer::stopAllAndShutdownLeaveNoTemporaryFile() {
    QFETCH(bool, shutdown);
    // Slow enough that both files are half way when the stop comes.
    m_emu->set_network({0, 64});
    // 1 << 20 is 1048576 bytes for each file, so the two together make the 2097152 expected as the
    // total.
    const std::string body(1 << 20, 'b');
    m_transfer->download({put("/Docs/big1.bin", body), put("/Docs/big2.bin", body)},
                         local(QStringLiteral("down")));
    // Two partial files show that both downloads have begun, and a count above zero shows that
    // data has arrived. A stop before that would prove nothing about cleaning up.
    QTRY_VERIFY_WITH_TIMEOUT(
        partFiles(local(QStringLiteral("down"))) == 2 && m_transfer->totals().bytesDone > 0, 30000);
    QCOMPARE(m_transfer->totals().bytesTotal, qint64(2) << 20);
    if (shutdown) {
        m_transfer->shutdown();
        // The lanes have ended and cleaned up before it returns.
        QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    } else {
        m_transfer->cancel();
    }
    // The outcome is reported after a shutdown too, not just after a cancel.
    QVERIFY(waitFinished(1, 15000));
    QVERIFY(m_delegate->finished[0].cancelled);
    QCOMPARE(m_delegate->finished[0].done, 0);
    QVERIFY(m_delegate->finished[0].failures.isEmpty());
    QCOMPARE(rowsIn(WFTransferState::Stopped), 2);
    QCOMPARE(partFiles(local(QStringLiteral("down"))), 0);
    // Neither partial nor final files remain, and hidden ones would have been listed.
    QVERIFY(treeOf(local(QStringLiteral("down"))).isEmpty());
    // Later batches run on new lanes.
    m_emu->set_network({});
    // This runs after shutdown as well, so shutdown ends the lanes but leaves the transfer usable.
    m_transfer->download({put("/Docs/after.txt", "after")}, local(QStringLiteral("down")));
    QVERIFY(waitFinished(2));
    QCOMPARE(m_delegate->finished[1].done, 1);
}

void TestTransfer::involvesTheRowsNotFinished() {
    // Each of the three kinds of work is stalled at its first request, which keeps a file
    // download, a folder listing and an upload running while involves is asked.
    m_emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    wfemu::Fault slowTree = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::stall);
    m_emu->add_fault(slowTree);
    QVERIFY(writeLocal(local(QStringLiteral("up/u.txt")), "u"));
    m_emu->add_fault(wfemu::Fault::make("/2/files/upload", wfemu::FaultAction::stall));
    m_transfer->download({put("/Docs/Held.txt", "h")}, local(QStringLiteral("down")));
    m_transfer->download({folder("/Tree")}, local(QStringLiteral("down")));
    m_transfer->upload({local(QStringLiteral("up/u.txt"))}, QStringLiteral("/Up"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(WFTransferState::Running), 3, 30000);
    // Paths are compared without regard to case, as in the spelling here.
    QVERIFY(m_transfer->involves(QStringLiteral("/docs/held.TXT")));
    // Everything below a folder under way counts, although its listing hasn't arrived and the path
    // isn't known to exist.
    QVERIFY(m_transfer->involves(QStringLiteral("/Tree/inside/x.txt")));
    QVERIFY(m_transfer->involves(QStringLiteral("/Up/u.txt")));
    // A folder above a running item counts too, since deleting it would take the item along.
    QVERIFY(m_transfer->involves(QStringLiteral("/DOCS")));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Docs/other.txt")));
    // "/Do" is the start of the text "/Docs" but not a folder above it: whole path parts are
    // compared. "/Treetop.txt" checks the same for "/Tree".
    QVERIFY(!m_transfer->involves(QStringLiteral("/Do")));
    QVERIFY(!m_transfer->involves(QStringLiteral("/Treetop.txt")));
    m_transfer->cancel();
    QVERIFY(waitFinished(3, 15000));
    // A stopped row no longer holds its path, so a delete may go ahead.
    QVERIFY(!m_transfer->involves(QStringLiteral("/Docs/Held.txt")));
}

void TestTransfer::fetchHasNoRow() {
    QVariantMap result;
    bool done = false;
    // The result goes to the callback and not to the delegate, so the test has to wait on its own
    // flag instead of waitFinished.
    m_transfer->fetch(put("/Docs/open.txt", "opened"), local(QStringLiteral("down")),
                      [&](const QVariantMap &r) {
                          result = r;
                          done = true;
                      });
    // A fetch doesn't count as a batch, even while it is under way.
    QVERIFY(!m_transfer->active());
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(!result.contains(WFErrorKey));
    // The target is given as a folder, and the answer holds the full path of the file in it.
    QCOMPARE(result.value(WFPathKey).toString(), local(QStringLiteral("down/open.txt")));
    QCOMPARE(m_transfer->model()->rowCount(), 0);
    QVERIFY(m_delegate->finished.isEmpty());
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
