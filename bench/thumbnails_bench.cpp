// The icon view over a folder of 500 photos at a round trip of 40 ms (the
// emulator's shaper), with the real window offscreen and an empty thumbnail
// cache, each figure printed with its target and whether it was met:
// - the time from the folder's listing to the first screen of thumbnails
//   shown (target: within 1 s);
// - the longest stall of the main thread while the whole grid is scrolled
//   from top to bottom at the pace of a quick wheel (target: under 50 ms),
//   seen by a timer that ticks every millisecond;
// - the memory the 500 cost the window once every one of them was shown
//   (the growth of its resident size from just before the listing to its
//   peak; target: at most 100 MiB), and the window's whole peak beside it.
//
// The emulator runs in this process; the window in a child process (this
// program again with --window), so that its memory is its own. Every run is
// a new child with an empty cache.
//
//   wf_bench_thumbnails [photos] [latency ms]   (default 500 and 40;
//   WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_emulator.h"
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "emulator/photos.h"
#include "model/WFText.h"
#include "ui/WFController.h"
#include "ui/WFIconView.h"
#include "ui/WFTableModel.h"
#include "ui/WFThumbnails.h"
#include "ui/WFWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr char kFolder[] = "/Photos500";
// The window of a first start on a laptop screen.
constexpr QSize kWindowSize(1024, 680);
// A quick wheel: steps of 120 pixels every 16 ms (about 7,500 pixels, some
// sixty lines of the grid, a second).
constexpr int kScrollStep = 120;
constexpr int kScrollEveryMs = 16;

constexpr double kFirstScreenTargetMs = 1000;
constexpr double kStallTargetMs = 50;
constexpr double kMemoryTargetMiB = 100;

long rssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Runs the event loop until pred holds; false after `ms`.
bool waitFor(const std::function<bool()> &pred, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The longest gap between ticks of a timer that asks to tick every
// millisecond, less that millisecond: how long the main thread was away.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last - 1);
            m_last = now;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Every row on screen in the icon view shows its thumbnail.
bool screenShown(const WFController &c) {
    const auto *icons = c.mainWindow()->findChild<WFIconView *>(QStringLiteral("IconView"));
    const QAbstractItemModel *model = icons->model();
    const QList<int> rows = icons->rowsOnScreen();
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [&](int row) {
        return model->index(row, WFColumnName).data(WFTableModel::ThumbnailRole).isValid();
    });
}

// The child: the window against the parent's emulator. Prints one line of
// figures.
int windowMain(int argc, char **argv) {
    const char *api = std::getenv("WF_BENCH_API"), *content = std::getenv("WF_BENCH_CONTENT");
    const char *ca = std::getenv("WF_BENCH_CA"), *refresh = std::getenv("WF_BENCH_REFRESH");
    const char *key = std::getenv("WF_BENCH_APP_KEY");
    if (!api || !content || !ca || !refresh || !key)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("WF_APP_KEY", key);
    QApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    dbx_test_set_origins(api, content, api);
    token_store_memory store{};
    token_store_backend backend{};
    token_store_memory_backend(&store, &backend);
    token_store_set_backend(&backend);
    token_store_save(refresh);
    QTemporaryDir dir;
    WFControllerOptions o;
    o.caPath = QString::fromLocal8Bit(ca);
    o.caPathSet = true;
    o.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    o.terminate = [] {};
    o.openCacheFolder = dir.filePath(QStringLiteral("open"));
    o.thumbnailCacheFolder = dir.filePath(QStringLiteral("thumbnails"));
    o.stateFolder = dir.path();
    {
        WFController c(o);
        c.launch();
        c.mainWindow()->resize(kWindowSize);
        if (!waitFor([&] { return c.isConnected() && !c.isLoading(); }))
            return 3;
        c.perform(WFAction::ViewAsIcons);
        QCoreApplication::processEvents();
        const long before = rssKb();
        QElapsedTimer clock;
        c.loadPath(QLatin1String(kFolder));
        if (!waitFor([&] { return c.path() == QLatin1String(kFolder) && !c.isLoading(); }))
            return 4;
        clock.start(); // the listing is shown
        if (!waitFor([&] { return screenShown(c); }))
            return 5;
        const double firstScreen = double(clock.nsecsElapsed()) / 1e6;

        StallProbe probe;
        probe.start();
        auto *icons = c.mainWindow()->findChild<WFIconView *>(QStringLiteral("IconView"));
        QScrollBar *bar = icons->verticalScrollBar();
        QTimer wheel;
        QObject::connect(&wheel, &QTimer::timeout, &wheel,
                         [bar] { bar->setValue(bar->value() + kScrollStep); });
        wheel.start(kScrollEveryMs);
        waitFor([&] { return bar->value() >= bar->maximum(); });
        wheel.stop();
        waitFor([&] { return screenShown(c); });
        const double stall = probe.longestMs();

        // Up again a screen at a time, each shown before the next: every
        // picture of the folder has been shown once.
        for (int v = bar->maximum(); v > 0; v -= bar->pageStep()) {
            bar->setValue(std::max(0, v - bar->pageStep()));
            waitFor([&] { return screenShown(c); });
        }
        waitFor([&] { return screenShown(c); });
        std::printf("first_screen_ms=%.1f stall_ms=%.1f rss_before_kb=%ld peak_kb=%ld "
                    "pictures=%d rows=%d\n",
                    firstScreen, stall, before, wfbench::peak_rss_kb(),
                    c.thumbnails()->pictures().count(), icons->model()->rowCount());
    }
    token_store_set_backend(nullptr);
    token_store_memory_reset(&store);
    return 0;
}

// The entries of every thumbnail batch the emulator was asked for.
size_t thumbnailsAsked(const wfemu::Emulator &emu) {
    size_t n = 0;
    for (const wfemu::LoggedRequest &r : emu.log_for("/2/files/get_thumbnail_batch")) {
        cJSON *arg = cJSON_Parse(r.arg.c_str());
        n += size_t(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(arg, "entries")));
        cJSON_Delete(arg);
    }
    return n;
}

double field(const std::string &line, const char *name) {
    const std::string key = std::string(name) + "=";
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size(), nullptr);
}

// "label: min A, median B unit (target ...): met", judged by the median.
void printTarget(const char *label, const wfbench::Samples &s, const char *unit, double target,
                 bool below) {
    if (s.empty()) {
        std::printf("%s: not measured\n", label);
        return;
    }
    const bool met = below ? s.median() < target : s.median() <= target;
    std::printf("%s: min %.1f, median %.1f %s (target %s %.0f %s): %s\n", label, s.min(),
                s.median(), unit, below ? "below" : "at most", target, unit,
                met ? "met" : "not met");
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return windowMain(argc, argv);
    const int photos = std::max(1, wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 500));
    const int latency = std::max(0, wfbench::int_arg(argc > 2 ? argv[2] : nullptr, 40));
    wfemu::Emulator emu;
    if (!wfbench::start_emulator(emu))
        return 1;
    // Photos of a phone's screen size, each of its own colours.
    for (int i = 0; i < photos; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%s/IMG_%04d.jpg", kFolder, i);
        const int w = 800 + (i % 7) * 16, h = 600 - (i % 5) * 16;
        if (!emu.put_file(path, wfemu::make_photo(wfemu::ImageType::jpeg, w, h)))
            return 1;
    }
    wfemu::NetworkShape shape;
    shape.latency_ms = latency;
    emu.set_network(shape);
    const wfemu::TokenPair pair = emu.mint_tokens();
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, std::string>>{
             {"WF_BENCH_REFRESH", pair.refresh_token},
             {"WF_BENCH_APP_KEY", emu.app_key()},
             {"WF_BENCH_API", emu.api_origin()},
             {"WF_BENCH_CONTENT", emu.content_origin()},
             {"WF_BENCH_CA", emu.ca_path()}})
        wfbench::set_child_env(name, value);

    QTemporaryDir scratch;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const int samples = wfbench::sample_count(3);
    std::printf("thumbnail benchmark: %d photos at %d ms, %d samples, window %dx%d\n", photos,
                latency, samples, kWindowSize.width(), kWindowSize.height());
    wfbench::Samples first, stall, memory, peak;
    for (int i = 0; i < samples; ++i) {
        emu.clear_log();
        const std::string log = scratch.filePath(QStringLiteral("window.log")).toStdString();
        const wfbench::Measured m = wfbench::run_measured({exe, "--window"}, {}, log);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string line = text.str();
        if (!wfbench::exited_ok(m.status) || field(line, "first_screen_ms") < 0) {
            std::printf("run %d failed (status %d): %s\n", i + 1, m.status, line.c_str());
            continue;
        }
        first.add(field(line, "first_screen_ms"));
        stall.add(field(line, "stall_ms"));
        const double before = field(line, "rss_before_kb");
        const double top = std::max(field(line, "peak_kb"), double(m.peak_kb));
        memory.add((top - before) / 1024);
        peak.add(top / 1024);
        const size_t asked = thumbnailsAsked(emu);
        std::printf("run %d: %d of %d pictures held at the end; %zu thumbnails asked for in "
                    "%zu batches\n",
                    i + 1, int(field(line, "pictures")), int(field(line, "rows")), asked,
                    emu.log_for("/2/files/get_thumbnail_batch").size());
    }
    printTarget("first screen of thumbnails after the listing", first, "ms", kFirstScreenTargetMs,
                false);
    printTarget("longest main-thread stall scrolling the whole grid", stall, "ms", kStallTargetMs,
                true);
    printTarget("memory for the photos (growth to the peak)", memory, "MiB", kMemoryTargetMiB,
                false);
    wfbench::print_figure("the window's whole peak (for reference)", peak, "MiB");
    return 0;
}
