// The transfer queue's test fixture (transfer_fixture.h).
#include "tests/ui/transfer_fixture.h"

#include "tests/support/emulator_entry.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "model/WFText.h"
#include "worker/WFSettings.h"

#include <QDir>
#include <QMessageBox>
#include <QtTest>

#include <atomic>
#include <cstring>

namespace wftransfer {

namespace {

std::atomic<int> sleeps{0};
void recordSleep(double, void *) {
    sleeps.fetch_add(1);
}

} // namespace

// Sets up what the tests of one class share. A QVERIFY that fails here returns from this function
// only, so the calling slot goes on unless it checks for the failure itself.
void TransferFixture::startCase() {
    QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
    m_emu = std::make_unique<wfemu::Emulator>();
    std::string error;
    QVERIFY2(m_emu->start(&error), error.c_str());
    // The key and the origins are set before startTest() makes a worker, so its session is loaded
    // against the emulator.
    qputenv("WF_APP_KEY", QByteArray::fromStdString(m_emu->app_key()));
    dbx_test_set_origins(m_emu->api_origin().c_str(), m_emu->content_origin().c_str(),
                         m_emu->auth_origin().c_str());
    // Retry waits are recorded, not slept.
    dbx_set_sleep_fn(recordSleep, nullptr);
    // The backend is first tied to m_mem, then installed by address; both are members, so they
    // outlive this call.
    token_store_memory_backend(&m_mem, &m_backend);
    token_store_set_backend(&m_backend);
}

void TransferFixture::endCase() {
    // The backend is uninstalled before the memory behind it is reset.
    token_store_set_backend(nullptr);
    token_store_memory_reset(&m_mem);
    dbx_set_sleep_fn(nullptr, nullptr);
    m_emu.reset();
}

void TransferFixture::startTest() {
    m_emu->clear_faults();
    m_emu->set_network({});
    for (const auto &m : m_emu->list(""))
        m_emu->remove(m.path_display);
    // Comes after the removals, so the log starts empty whatever they added to it.
    m_emu->clear_log();
    token_store_memory_reset(&m_mem);
    const std::string refresh = m_emu->mint_refresh_token();
    // A copy, as the string `refresh` ends with this function; the length leaves out the closing
    // zero.
    m_mem.data = strdup(refresh.c_str());
    m_mem.len = refresh.size();

    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir().mkpath(local(QStringLiteral("down"))));
    m_context = std::make_unique<QObject>();
    m_workerDelegate = std::make_unique<WorkerDelegate>();
    WFWorkerOptions options;
    options.caPath = QString::fromStdString(m_emu->ca_path());
    options.settings = std::make_shared<WFSettings>(local(QStringLiteral("settings.ini")));
    m_worker = std::make_unique<WFWorker>(m_workerDelegate.get(), m_context.get(), options);
    m_worker->loadSession();
    // Runs the event loop until the session result arrives; the credentials are handed to the
    // queue only after that.
    QTRY_COMPARE(m_workerDelegate->loads.size(), 1);
    QVERIFY(!m_workerDelegate->loads.first().failure);

    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 480);
    m_window->show();
    m_delegate = std::make_unique<Delegate>();
    m_transfer = std::make_unique<WFTransfer>(m_delegate.get(), m_worker->credentials(),
                                              options.caPath, 3, m_window.get());
    m_attention = 0;
    m_transfer->setAttentionRequester([this] { ++m_attention; });
}

// Takes things down in reverse: the queue goes before the delegate, window and worker it was
// given, and the folder with the settings file goes last. The worker is null when startTest()
// stopped at an early check.
void TransferFixture::endTest() {
    m_transfer.reset();
    m_delegate.reset();
    m_window.reset();
    if (m_worker)
        m_worker->stopAndJoin();
    m_worker.reset();
    m_workerDelegate.reset();
    m_context.reset();
    m_tmp.reset();
}

WFEntry TransferFixture::put(const std::string &path, const std::string &bytes) {
    const auto m = m_emu->put_file(path, bytes);
    return m ? wftest::entryOf(*m) : WFEntry();
}

// The first row with that name from the top, or null; of two rows with the same name the lower is
// not seen.
const WFTransferRecord *TransferFixture::row(const QString &name) const {
    const WFTransferListModel *model = m_transfer->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->rowAt(i)->name == name)
            return model->rowAt(i);
    return nullptr;
}

WFTransferState TransferFixture::stateOf(const QString &name) const {
    const WFTransferRecord *r = row(name);
    // A missing row gives -1 cast to the enum, so callers can compare without a null check.
    return r ? r->state : WFTransferState(-1);
}

int TransferFixture::rowsIn(WFTransferState state) const {
    int n = 0;
    const WFTransferListModel *model = m_transfer->model();
    for (int i = 0; i < model->rowCount(); ++i)
        n += model->rowAt(i)->state == state ? 1 : 0;
    return n;
}

QAbstractButton *TransferFixture::button(const char *key) const {
    QMessageBox *box = m_transfer->existsQuestion();
    if (!box)
        return nullptr;
    // Buttons are matched by their shown text, so the key is looked up in the string table
    // startCase() installed.
    for (QAbstractButton *b : box->buttons())
        if (b->text() == WFText(key))
            return b;
    return nullptr;
}

bool TransferFixture::waitFinished(int count, int ms) {
    // Waits for at least `count`, then asks for exactly that many: with count 1, two finishes
    // already recorded end the wait at once and give false.
    return QTest::qWaitFor([&] { return m_delegate->finished.size() >= count; }, ms) &&
           m_delegate->finished.size() == count;
}

} // namespace wftransfer
