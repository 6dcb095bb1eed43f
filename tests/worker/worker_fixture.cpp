/*
 * Sets up and tears down the surroundings of each worker test, and holds the helpers that wait for
 * replies. The client library is pointed at the emulator and the in-memory credential store is put
 * in place before the worker is made; the teardown stops the worker before it takes these away.
 * Replies are handled while the event loop runs, so waitFor and waitEvent keep it running, while
 * waitOffTheLoop leaves it alone.
 */
#include "tests/worker/worker_fixture.h"

#include "worker/WFSettings.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace wftest {

void WorkerTest::SetUp() {
    EmulatorTest::SetUp();
    ASSERT_TRUE(m_emu);
    dbx_test_set_origins(api().c_str(), content().c_str(), auth().c_str());
    m_sleeps = std::make_unique<DbxSleepRecorder>();
    token_store_memory_backend(&m_mem, &m_backend);
    token_store_set_backend(&m_backend);
    m_settingsFile = QString::fromStdString(m_tmp.file("settings.ini"));
    m_rec = std::make_unique<Recorder>();
    m_worker = std::make_unique<WFWorker>(m_rec.get(), m_rec.get(), workerOptions());
}

void WorkerTest::TearDown() {
    // There is no worker when SetUp gave up at its assertion, since the teardown runs even then.
    if (m_worker)
        m_worker->stopAndJoin();
    m_worker.reset();
    QCoreApplication::processEvents(); // drop replies still queued
    m_rec.reset();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&m_mem);
    m_sleeps.reset();
    dbx_test_set_origins(nullptr, nullptr, nullptr);
    EmulatorTest::TearDown();
}

WFWorkerOptions WorkerTest::workerOptions() const {
    WFWorkerOptions o;
    o.caPath = QString::fromStdString(ca());
    o.settings = std::make_shared<WFSettings>(m_settingsFile);
    o.appKey = QString::fromStdString(app_key());
    o.stateFolder = QString::fromStdString(m_tmp.path());
    return o;
}

bool WorkerTest::waitFor(const std::function<bool()> &pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "timed out waiting for the worker";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool WorkerTest::waitOffTheLoop(const std::function<bool()> &pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "timed out waiting without the event loop";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

WorkerEvent WorkerTest::waitEvent(const std::string &name, int n) {
    // Events are counted from the start of the test, so a test that repeats a request reads the
    // count first and waits for one more. On a timeout the result is an empty event.
    waitFor([&] { return m_rec->count(name) >= n; });
    auto all = m_rec->named(name);
    return int(all.size()) >= n ? all[size_t(n - 1)] : WorkerEvent{};
}

void WorkerTest::signIn() {
    const size_t len = m_tokens.refresh_token.size();
    if (m_mem.data) { // signed in before, by an earlier worker of the same test
        std::memset(m_mem.data, 0, m_mem.len);
        std::free(m_mem.data);
    }
    // The copy includes the closing zero, which the length in m_mem.len leaves out.
    m_mem.data = static_cast<char *>(std::malloc(len + 1));
    std::memcpy(m_mem.data, m_tokens.refresh_token.c_str(), len + 1);
    m_mem.len = len;
    // Counted before the load, so that a second sign-in waits for its own reply and not the first
    // one's.
    const int before = m_rec->count("workerDidLoadSession");
    m_worker->loadSession();
    const WorkerEvent e = waitEvent("workerDidLoadSession", before + 1);
    const auto r = e.as<WFSessionResult>();
    ASSERT_FALSE(r.failure) << r.failure->text.toStdString();
    ASSERT_TRUE(r.warning.isEmpty());
}

bool WorkerTest::savedLoginValue() const {
    return QSettings(m_settingsFile, QSettings::IniFormat)
        .value(QStringLiteral("SavedLogin"))
        .toBool();
}

// Tells a missing value from a stored false, which savedLoginValue reads alike.
bool WorkerTest::savedLoginPresent() const {
    return QSettings(m_settingsFile, QSettings::IniFormat).contains(QStringLiteral("SavedLogin"));
}

void WorkerTest::setSavedLogin(bool v) const {
    QSettings s(m_settingsFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("SavedLogin"), v);
    s.sync();
}

} // namespace wftest
