// Stopping the worker never waits on the network: a request stalled in the
// service, or a wait between retries, ends at once and reports nothing. And
// a listing whose pages bring no items can still be stopped.
#include "tests/worker/worker_fixture.h"
#include "tests/support/quick.h"

#include <chrono>
#include <functional>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using Clock = std::chrono::steady_clock;

class StopTest : public WorkerTest {
protected:
    WFEntryList fileEntry(const std::string &path) const {
        const auto meta = m_emu->metadata(path);
        EXPECT_TRUE(meta);
        WFEntryRecord record;
        record.name = meta->name.c_str();
        record.pathDisplay = meta->path_display.c_str();
        record.size = double(meta->size);
        record.rev = meta->rev.c_str();
        return {WFEntry::fromRecord(record)};
    }
};

TEST_F(StopTest, DestroyingTheWorkerAbortsTheRequestInFlight) {
    m_emu->put_file("/a.txt", "hello");
    struct Case {
        const char *label;
        Fault fault;
        bool realWaits; // sleep for real instead of recording the waits
        std::function<void()> start;
    };
    auto stall = [](const char *route) { return Fault::make(route, FaultAction::stall); };
    Fault busy = Fault::rate_limit("/2/files/list_folder", 300);
    const Case cases[] = {
        {"listing", stall("/2/files/list_folder"), false,
         [this] { m_worker->listPath(QString()); }},
        {"token refresh", stall("/oauth2/token"), false, [this] { m_worker->listPath(QString()); }},
        {"new folder", stall("/2/files/create_folder_v2"), false,
         [this] { m_worker->createFolder(QStringLiteral("/new")); }},
        {"delete", stall("/2/files/delete_v2"), false,
         [this] { m_worker->deleteEntries(fileEntry("/a.txt")); }},
        {"sign-out", stall("/2/auth/token/revoke"), false, [this] { m_worker->logout(); }},
        {"listing waits out a five-minute rate limit", busy, true,
         [this] { m_worker->listPath(QString()); }},
    };
    for (const Case &c : cases) {
        // A stopped worker stays stopped: every case gets its own.
        m_sleeps.reset(); // before a new recorder: the old one removes the hook when it goes
        if (!c.realWaits)
            m_sleeps = std::make_unique<DbxSleepRecorder>();
        m_worker = std::make_unique<WFWorker>(m_rec.get(), m_rec.get(), workerOptions());
        signIn();
        m_emu->clear_faults();
        const int id = m_emu->add_fault(c.fault);
        m_rec->events.clear();
        c.start();
        ASSERT_TRUE(waitFor([&] { return m_emu->fault_hits(id) >= 1; })) << c.label;
        const auto t0 = Clock::now();
        m_worker.reset();
        EXPECT_LT(seconds_since(t0), kQuick) << c.label;
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_rec->events.empty()) << c.label << ": nothing is reported";
        m_emu->clear_faults();
    }
}

TEST_F(StopTest, AListingOfEmptyPagesStopsAtTheNextPage) {
    // Pages without items that all say more follows, each a little slow; the
    // listing is overtaken after a few of them.
    m_emu->put_file("/other/one.txt", "1");
    Fault empty = Fault::make("/2/files/list_folder*", FaultAction::empty_page);
    empty.count = 60;
    Fault slow = Fault::make("/2/files/list_folder*", FaultAction::delay);
    slow.count = -1;
    slow.ms = 20;
    m_emu->add_fault(empty);
    m_emu->add_fault(slow);
    signIn();
    m_worker->listPath(QString());
    ASSERT_TRUE(
        waitFor([&] { return m_emu->log_for("/2/files/list_folder/continue").size() >= 3; }));
    m_worker->listPath(QStringLiteral("/other"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(r.path, QStringLiteral("/other"));
    EXPECT_FALSE(r.failure) << textOf(r.failure).toStdString();
    // The pages the first listing asked for before the second one began.
    size_t before = 0;
    for (const auto &e : m_emu->log()) {
        if (e.path == "/2/files/list_folder" && e.arg.find("/other") != std::string::npos)
            break;
        before += e.path == "/2/files/list_folder/continue";
    }
    EXPECT_LT(before, 20u) << "the overtaken listing went on through its empty pages";
    m_worker->createFolder(QStringLiteral("/marker"));
    waitEvent("workerDidCreateFolder");
    EXPECT_EQ(m_rec->count("workerDidList"), 1);
}

} // namespace
} // namespace wftest
