// Lists a folder of 100,000 files from the local emulator two ways, taking
// turns for several samples: with the bare client and an empty per-item
// callback, and through the worker into WFEntry objects. Prints the min and
// median of both times and their ratio (target: at most 1.3), of the memory
// per entry (target: at most 300 bytes) and of the time to sort the entries
// by name (target: 150 ms or less). Prints figures only; never fails.
//
// Usage: wf_bench_listing [entries]   (default 100000; WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "worker/WFSettings.h"
#include "worker/WFWorker.h"

#include "bench/bench_support.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "client/dbx_list.h"
#include "client/token_store.h"
#include "emulator/emulator.h"
#include "model/WFText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <random>

namespace {

class Receiver : public QObject, public WFWorkerDelegate {
public:
    WFSessionResult loaded;
    WFListing listed;
    bool gotLoad = false, gotList = false;
    QEventLoop *waiting = nullptr; // the loop of waitFor, quit by every answer
    void workerDidLoadSession(const WFSessionResult &r) override {
        loaded = r;
        gotLoad = true;
        wake();
    }
    void workerDidLogin(const WFSessionResult &) override {}
    void workerDidLogout(const WFSessionResult &) override {}
    void workerListCount(quint32) override {}
    void workerDidList(const WFListing &r) override {
        listed = r;
        gotList = true;
        wake();
    }
    void workerDidCreateFolder(const WFFolderCreated &) override {}
    void workerDeleteProgress(quint32) override {}
    void workerDidDelete(const WFDeleteResult &) override {}

private:
    void wake() {
        if (waiting)
            waiting->quit();
    }
};

// Sleeps in the event loop until the worker's answer has been delivered (or
// ten minutes pass), so that the main thread takes no CPU from the worker
// and the emulator while they work.
bool waitFor(Receiver &receiver, const bool &flag) {
    if (!flag) {
        QEventLoop loop;
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        receiver.waiting = &loop;
        loop.exec();
        receiver.waiting = nullptr;
    }
    return flag;
}

int emptyCallback(const dbx_entry *, void *) {
    return 0;
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Bytes held by one string's buffer (header and UTF-16 capacity), or 0 when
// it is shared with an earlier string.
size_t stringBytes(const QString &s) {
    if (s.isNull() || s.capacity() == 0)
        return 0;
    return 16 + size_t(s.capacity() + 1) * 2;
}

// The bare client: same folder, same page size, nothing kept. Milliseconds,
// or -1 on failure.
double clientListing(const wfemu::Emulator &emu, const std::string &refresh, int *outPages) {
    dbx_ctx *ctx = dbx_new(nullptr, emu.ca_path().c_str());
    dbx_set_refresh(ctx, emu.app_key().c_str(), refresh.c_str());
    dbx_resp resp{};
    int stopped = 0;
    dbx_ensure_token(ctx, &resp); // the token fetch is not part of either figure
    dbx_resp_free(&resp);
    QElapsedTimer timer;
    timer.start();
    const int rc =
        dbx_list_folder(ctx, "/bench", 500, emptyCallback, nullptr, outPages, &stopped, &resp);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    dbx_resp_free(&resp);
    dbx_free(ctx);
    return rc == DBX_OK ? ms : -1;
}

struct WorkerSample {
    double ms = -1;
    double heapPerEntry = 0; // malloc's statistics; 0 when they did not grow
    WFEntryList entries;
};

WorkerSample workerListing(WFWorker &worker, Receiver &receiver, int count) {
    WorkerSample out;
    receiver.gotList = false;
    receiver.listed = WFListing();
    const size_t heapBefore = heapInUse();
    QElapsedTimer t;
    t.start();
    worker.listPath(QStringLiteral("/bench"));
    if (!waitFor(receiver, receiver.gotList))
        return out;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const size_t heapAfter = heapInUse();
    out.entries = receiver.listed.entries;
    receiver.listed = WFListing();
    if (out.entries.size() != count) {
        std::fprintf(stderr, "worker listing gave %lld entries\n", (long long)out.entries.size());
        return out;
    }
    out.ms = ms;
    out.heapPerEntry = heapAfter > heapBefore ? double(heapAfter - heapBefore) / count : 0.0;
    return out;
}

// What the list and its strings hold (shared strings once), per entry.
double bytesPerEntry(const WFEntryList &entries) {
    size_t bytes = size_t(entries.capacity()) * sizeof(WFEntry);
    for (const WFEntry &e : entries)
        bytes += stringBytes(e.name()) + stringBytes(e.rev());
    return entries.isEmpty() ? 0 : double(bytes) / double(entries.size());
}

void fillEmulator(wfemu::Emulator &emu, int count, std::mt19937 &rng) {
    std::printf("filling the emulator with %d files...\n", count);
    (void)std::fflush(stdout); // progress only
    emu.put_folder("/bench");
    for (int i = 0; i < count; ++i) {
        // Names of mixed case with digit runs, as real folders have them.
        char name[64];
        std::snprintf(name, sizeof name, "/bench/%s Report %u-%d.%s", (i % 3) ? "Draft" : "final",
                      unsigned(rng() % 100000), i, (i % 2) ? "pdf" : "txt");
        emu.put_file(name, "x");
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    const int count = wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 100000);
    const int samples = wfbench::sample_count(3);

    wfemu::Emulator emu;
    std::string error;
    if (!emu.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 0;
    }
    std::mt19937 rng(7);
    fillEmulator(emu, count, rng);
    dbx_test_set_origins(emu.api_origin().c_str(), emu.content_origin().c_str(),
                         emu.auth_origin().c_str());
    const std::string refresh = emu.mint_refresh_token();
    dbx_global_init();

    // The worker, signed in from an in-memory credential store.
    token_store_memory mem{};
    token_store_backend backend{};
    token_store_memory_backend(&mem, &backend);
    token_store_set_backend(&backend);
    mem.data = strdup(refresh.c_str());
    mem.len = refresh.size();
    QTemporaryDir dir;
    Receiver receiver;
    WFWorkerOptions options;
    options.caPath = QString::fromStdString(emu.ca_path());
    options.settings = std::make_shared<WFSettings>(dir.filePath(QStringLiteral("settings.ini")));
    options.appKey = QString::fromStdString(emu.app_key());
    WFWorker worker(&receiver, &receiver, options);
    worker.loadSession();
    waitFor(receiver, receiver.gotLoad);
    // A first small listing fetches the access token outside the timing.
    worker.listPath(QStringLiteral("/nothing-here"));
    waitFor(receiver, receiver.gotList);

    // Client and worker take turns, so that other load on the machine falls on both.
    wfbench::Samples clientMs, workerMs, ratio, perEntry, heapPerEntry, sortMs;
    WFEntryList entries;
    int pages = 0;
    for (int i = 0; i < samples; ++i) {
        const double c = clientListing(emu, refresh, &pages);
        WorkerSample w = workerListing(worker, receiver, count);
        if (c < 0)
            std::fprintf(stderr, "client listing failed\n");
        else
            clientMs.add(c);
        if (w.ms >= 0) {
            workerMs.add(w.ms);
            perEntry.add(bytesPerEntry(w.entries));
            if (w.heapPerEntry > 0)
                heapPerEntry.add(w.heapPerEntry);
            entries = std::move(w.entries);
        }
        if (c > 0 && w.ms >= 0)
            ratio.add(w.ms / c);
    }

    // Sorts of a shuffled copy of the last listing.
    for (int round = 0; round < 5 && !entries.isEmpty(); ++round) {
        std::shuffle(entries.begin(), entries.end(), rng);
        QElapsedTimer t;
        t.start();
        WFSortEntries(entries, QStringLiteral("name"), true);
        sortMs.add(double(t.nsecsElapsed()) / 1e6);
    }

    std::printf("entries: %d in %d pages\n", count, pages);
    wfbench::print_figure("client listing, empty callback", clientMs, "ms");
    wfbench::print_figure("worker listing into entries", workerMs, "ms");
    wfbench::print_ratio("ratio (worker / client)", ratio, "target <= 1.30");
    wfbench::print_figure("memory per entry (list + own strings)", perEntry, "bytes", 0,
                          "target <= 300");
    if (!heapPerEntry.empty())
        wfbench::print_figure("heap growth per entry (malloc statistics)", heapPerEntry, "bytes",
                              0);
    wfbench::print_figure("sort by name of the entries", sortMs, "ms", 1, "target <= 150");

    worker.stopAndJoin();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&mem);
    return 0;
}
