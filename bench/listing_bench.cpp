// Lists a folder of 100,000 files from the local emulator twice: with the
// bare client and an empty per-item callback, and through the worker into
// WFEntry objects. Prints both times and their ratio (target: at most 1.3),
// the memory per entry (target: at most 300 bytes) and the time to sort the
// entries by name (target: 150 ms or less). Prints figures only; never fails.
//
// Usage: wf_bench_listing [entries]   (default 100000)
#include "worker/WFWorker.h"

#include "client/dbx_internal.h"
#include "client/dbx_list.h"
#include "client/token_store.h"
#include "emulator/emulator.h"
#include "model/WFText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <random>

namespace {

class Receiver : public QObject, public WFWorkerDelegate {
public:
    QVariantMap loaded, listed;
    bool gotLoad = false, gotList = false;
    void workerDidLoadSession(const QVariantMap &r) override {
        loaded = r;
        gotLoad = true;
    }
    void workerDidLogin(const QVariantMap &) override {}
    void workerDidLogout(const QVariantMap &) override {}
    void workerListCount(quint32) override {}
    void workerDidList(const QVariantMap &r) override {
        listed = r;
        gotList = true;
    }
    void workerDidCreateFolder(const QVariantMap &) override {}
    void workerDeleteProgress(quint32) override {}
    void workerDidDelete(const QVariantMap &) override {}
};

bool waitFor(bool &flag) {
    QDeadlineTimer deadline(600000);
    while (!flag && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    wfemu::Emulator emu;
    std::string error;
    if (!emu.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 0;
    }
    std::printf("filling the emulator with %d files...\n", count);
    std::fflush(stdout);
    std::mt19937 rng(7);
    emu.put_folder("/bench");
    for (int i = 0; i < count; ++i) {
        // Names of mixed case with digit runs, as real folders have them.
        char name[64];
        std::snprintf(name, sizeof name, "/bench/%s Report %u-%d.%s", (i % 3) ? "Draft" : "final",
                      unsigned(rng() % 100000), i, (i % 2) ? "pdf" : "txt");
        emu.put_file(name, "x");
    }
    dbx_test_set_origins(emu.api_origin().c_str(), emu.content_origin().c_str(),
                         emu.auth_origin().c_str());
    const std::string refresh = emu.mint_refresh_token();
    dbx_global_init();

    // The bare client: same folder, same page size, nothing kept. Run once
    // before and once after the worker; the faster run is the reference.
    auto clientListing = [&](int *outPages) -> double {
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
    };
    int pages = 0;
    double clientMs = clientListing(&pages);
    if (clientMs < 0) {
        std::fprintf(stderr, "client listing failed\n");
        return 0;
    }
    QElapsedTimer t;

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
    options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    options.appKey = QString::fromStdString(emu.app_key());
    WFWorker worker(&receiver, &receiver, options);
    worker.loadSession();
    waitFor(receiver.gotLoad);
    // A first small listing fetches the access token outside the timing.
    worker.listPath(QStringLiteral("/nothing-here"));
    waitFor(receiver.gotList);
    receiver.gotList = false;
    receiver.listed.clear();

    const size_t heapBefore = heapInUse();
    t.restart();
    worker.listPath(QStringLiteral("/bench"));
    waitFor(receiver.gotList);
    const double workerMs = double(t.nsecsElapsed()) / 1e6;
    const size_t heapAfter = heapInUse();
    const double again = clientListing(&pages);
    if (again >= 0 && again < clientMs)
        clientMs = again;
    WFEntryList entries = receiver.listed.value(WFEntriesKey).value<WFEntryList>();
    receiver.listed.clear();
    if (entries.size() != count) {
        std::fprintf(stderr, "worker listing gave %lld entries\n", (long long)entries.size());
        return 0;
    }

    // Memory: what the list and its strings hold (shared strings once).
    size_t bytes = size_t(entries.capacity()) * sizeof(WFEntry);
    for (const WFEntry &e : entries)
        bytes += stringBytes(e.name()) + stringBytes(e.rev());
    const double perEntry = double(bytes) / count;
    const double heapPerEntry =
        heapAfter > heapBefore ? double(heapAfter - heapBefore) / count : 0.0;

    // The best of five sorts of a shuffled copy, so that other load on the
    // machine counts as little as possible.
    std::vector<double> sorts;
    for (int round = 0; round < 5; ++round) {
        std::shuffle(entries.begin(), entries.end(), rng);
        t.restart();
        WFSortEntries(entries, QStringLiteral("name"), true);
        sorts.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(sorts.begin(), sorts.end());
    const double sortMs = sorts.front();

    std::printf("entries: %d in %d pages\n", count, pages);
    std::printf("client listing, empty callback: %9.1f ms\n", clientMs);
    std::printf("worker listing into entries:    %9.1f ms   ratio %.2f (target <= 1.30)\n",
                workerMs, workerMs / clientMs);
    std::printf("memory per entry (list + own strings): %.0f bytes (target <= 300)\n", perEntry);
    if (heapPerEntry > 0)
        std::printf("heap growth per entry (malloc statistics): %.0f bytes\n", heapPerEntry);
    std::printf("sort by name of %d entries: %.1f ms, median %.1f ms (target <= 150)\n", count,
                sortMs, sorts[2]);

    worker.stopAndJoin();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&mem);
    return 0;
}
