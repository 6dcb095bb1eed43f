// A worker against its own emulator, with an in-memory credential store, a
// settings file in the test's folder and recorded waits. Replies are
// collected in the order they arrive on the test's event loop.
#pragma once

#include "worker/WFWorker.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "tests/support/emulator_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace wftest {

// The code and text of a record's failure; 0 and "" on success.
inline int codeOf(const std::optional<WFFailure> &f) {
    return f ? f->code : 0;
}
inline QString textOf(const std::optional<WFFailure> &f) {
    return f ? f->text : QString();
}

struct WorkerEvent {
    std::string name; // the member that ran, e.g. "workerDidList"
    // Its argument: the typed record (as<WFListing>() and so on), a count, a
    // [done, total] list, or the result map of a transfer (map()).
    QVariant value;
    template <class T> T as() const { return value.value<T>(); }
    QVariantMap map() const { return value.toMap(); }
};

class Recorder : public QObject, public WFWorkerDelegate {
public:
    std::vector<WorkerEvent> events;
    // Runs on the main thread after each event is recorded.
    std::function<void(const WorkerEvent &)> onEvent;

    void workerDidLoadSession(const WFSessionResult &r) override {
        record("workerDidLoadSession", r);
    }
    void workerDidLogin(const WFSessionResult &r) override { record("workerDidLogin", r); }
    void workerDidLogout(const WFSessionResult &r) override { record("workerDidLogout", r); }
    void workerListCount(quint32 n) override { add("workerListCount", n); }
    void workerDidList(const WFListing &r) override { record("workerDidList", r); }
    void workerDidCreateFolder(const WFFolderCreated &r) override {
        record("workerDidCreateFolder", r);
    }
    void workerDeleteProgress(quint32 n) override { add("workerDeleteProgress", n); }
    void workerDidDelete(const WFDeleteResult &r) override {
        add("workerDidDelete", QVariant::fromValue(r));
    }
    void workerDidRename(const WFRenameResult &r) override { record("workerDidRename", r); }
    void workerDidRelocate(const WFRelocationResult &r) override { record("workerDidRelocate", r); }
    void workerDidSearch(const WFSearchResult &r) override { record("workerDidSearch", r); }
    void workerDidLoadAccount(const WFAccountResult &r) override {
        record("workerDidLoadAccount", r);
    }

    int count(const std::string &name) const {
        int n = 0;
        for (const auto &e : events)
            n += e.name == name;
        return n;
    }
    std::vector<WorkerEvent> named(const std::string &name) const {
        std::vector<WorkerEvent> out;
        for (const auto &e : events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }

private:
    // A failure always carries a code: 0 is no failure.
    template <class Record> void record(const char *name, const Record &r) {
        if (r.failure) {
            EXPECT_NE(r.failure->code, 0) << name;
        }
        add(name, QVariant::fromValue(r));
    }
    void add(const char *name, const QVariant &v) {
        events.push_back({name, v});
        if (onEvent)
            onEvent(events.back());
    }
};

class WorkerTest : public EmulatorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options for the worker made by SetUp (override to change them).
    virtual WFWorkerOptions workerOptions() const;
    // Runs the event loop until pred holds (fails the test after 30 s).
    bool waitFor(const std::function<bool()> &pred, int ms = 30000);
    // Waits until pred holds without running the event loop, so that replies
    // already posted to this thread stay unhandled (fails the test after 30 s).
    bool waitOffTheLoop(const std::function<bool()> &pred, int ms = 30000);
    // Waits for the n-th event of that name and returns it.
    WorkerEvent waitEvent(const std::string &name, int n = 1);
    // Puts the fixture's refresh token into the store and loads it.
    void signIn();
    // "SavedLogin" as the settings file holds it.
    bool savedLoginValue() const;
    bool savedLoginPresent() const;
    void setSavedLogin(bool v) const;

    std::unique_ptr<Recorder> m_rec;
    std::unique_ptr<WFWorker> m_worker;
    token_store_memory m_mem{};
    token_store_backend m_backend{};
    std::unique_ptr<DbxSleepRecorder> m_sleeps;
    QString m_settingsFile;
};

} // namespace wftest
