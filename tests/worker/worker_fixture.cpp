#include "tests/worker/worker_fixture.h"

#include <cstdlib>
#include <cstring>

namespace wftest {

void WorkerTest::SetUp() {
    EmulatorTest::SetUp();
    ASSERT_TRUE(emu);
    dbx_test_set_origins(api().c_str(), content().c_str(), auth().c_str());
    sleeps = std::make_unique<DbxSleepRecorder>();
    token_store_memory_backend(&mem, &backend);
    token_store_set_backend(&backend);
    settingsFile = QString::fromStdString(tmp.file("settings.ini"));
    rec = std::make_unique<Recorder>();
    worker = std::make_unique<WFWorker>(rec.get(), rec.get(), workerOptions());
}

void WorkerTest::TearDown() {
    if (worker)
        worker->stopAndJoin();
    worker.reset();
    QCoreApplication::processEvents(); // drop replies still queued
    rec.reset();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&mem);
    sleeps.reset();
    dbx_test_set_origins(nullptr, nullptr, nullptr);
    EmulatorTest::TearDown();
}

WFWorkerOptions WorkerTest::workerOptions() const {
    WFWorkerOptions o;
    o.caPath = QString::fromStdString(ca());
    o.settingsFile = settingsFile;
    o.appKey = QString::fromStdString(app_key());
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

WorkerEvent WorkerTest::waitEvent(const std::string &name, int n) {
    waitFor([&] { return rec->count(name) >= n; });
    auto all = rec->named(name);
    return int(all.size()) >= n ? all[size_t(n - 1)] : WorkerEvent{};
}

void WorkerTest::signIn() {
    const size_t len = tokens.refresh_token.size();
    if (mem.data) { // signed in before, by an earlier worker of the same test
        std::memset(mem.data, 0, mem.len);
        std::free(mem.data);
    }
    mem.data = static_cast<char *>(std::malloc(len + 1));
    std::memcpy(mem.data, tokens.refresh_token.c_str(), len + 1);
    mem.len = len;
    const int before = rec->count("workerDidLoadSession");
    worker->loadSession();
    const WorkerEvent e = waitEvent("workerDidLoadSession", before + 1);
    ASSERT_TRUE(e.map().isEmpty());
}

bool WorkerTest::savedLoginValue() const {
    return QSettings(settingsFile, QSettings::IniFormat)
        .value(QStringLiteral("SavedLogin"))
        .toBool();
}

bool WorkerTest::savedLoginPresent() const {
    return QSettings(settingsFile, QSettings::IniFormat).contains(QStringLiteral("SavedLogin"));
}

void WorkerTest::setSavedLogin(bool v) const {
    QSettings s(settingsFile, QSettings::IniFormat);
    s.setValue(QStringLiteral("SavedLogin"), v);
    s.sync();
}

} // namespace wftest
