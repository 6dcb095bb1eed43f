// A folder of 100,000 entries in the table: the listing's arrival (sort by
// name and model reset), the model reset alone, a sort by each column and a
// scroll from top to bottom, with the real view offscreen. Targets: sort by
// name within 150 ms, reset within 100 ms. Every figure is taken in each of
// several rounds and printed as min and median. Prints figures; never fails.
//
//   bench_table [entries]   (default 100000; WF_BENCH_SAMPLES: 3 to 5, default 3)
//
// No request leaves the machine: the secret store is the in-memory test
// backend (empty, so the program starts signed out) and the service origins
// point at a closed loopback port.
#include "bench/bench_support.h"
#include "client/dbx_internal.h"
#include "client/dbx_testing.h"
#include "client/token_store.h"
#include "model/WFText.h"
#include "ui/WFController.h"
#include "ui/WFTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

static WFEntryList makeEntries(int n) {
    static const char *ext[] = {"txt", "jpg", "pdf", "png", "docx", "xlsx", "mp3", "zip", ""};
    WFEntryList list;
    list.reserve(n);
    std::string name, path, date;
    for (int i = 0; i < n; ++i) {
        const bool folder = i % 20 == 0;
        const char *e = ext[(i * 7) % 9];
        name = (folder ? "Folder " : "file ") + std::to_string((qint64(i) * 7919) % n);
        if (!folder && *e)
            name += std::string(".") + e;
        path = "/Big/" + name;
        char buf[32];
        std::snprintf(buf, sizeof buf, "20%02d-%02d-%02dT%02d:%02d:00Z", 10 + i % 15, 1 + i % 12,
                      1 + i % 28, i % 24, i % 60);
        date = buf;
        WFEntryRecord r;
        r.folder = folder;
        r.name = name.c_str();
        r.pathDisplay = path.c_str();
        r.serverModified = folder ? nullptr : date.c_str();
        r.size = folder ? 0 : double((qint64(i) * 104729) % 50000000);
        r.rev = folder ? nullptr : "015f0000000001";
        list.append(WFEntry::fromRecord(r));
    }
    return list;
}

static double ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

namespace {

// The figures in the order they are printed, each with its samples.
class Figures {
public:
    void add(const std::string &label, double value, const char *note = nullptr) {
        for (Figure &f : m_figures) {
            if (f.label == label) {
                f.samples.add(value);
                return;
            }
        }
        m_figures.push_back({label, note, {}});
        m_figures.back().samples.add(value);
    }
    void print() const {
        for (const Figure &f : m_figures)
            wfbench::print_figure(f.label.c_str(), f.samples, "ms", 1, f.note);
    }

private:
    struct Figure {
        std::string label;
        const char *note;
        wfbench::Samples samples;
    };
    std::vector<Figure> m_figures;
};

// One round of every figure on the controller's table.
void measureRound(WFController &c, const WFEntryList &entries, Figures &figures) {
    QVariantMap result;
    result.insert(WFEntriesKey, QVariant::fromValue(entries));
    result.insert(WFPathKey, QStringLiteral("/Big"));
    QElapsedTimer t;
    t.start();
    c.workerDidList(result);
    QApplication::processEvents();
    figures.add("listing shown (sort by name + model reset + first paint)", ms(t));

    WFEntryList sorted = c.rows();
    t.restart();
    WFSortEntries(sorted, QStringLiteral("name"), true);
    figures.add("sort by name, sorted input", ms(t), "target 150 ms");
    WFEntryList shuffled = entries;
    t.restart();
    WFSortEntries(shuffled, QStringLiteral("name"), true);
    figures.add("sort by name, listing order", ms(t), "target 150 ms");

    auto *model = static_cast<WFTableModel *>(c.tableView()->model());
    t.restart();
    model->reload();
    figures.add("model reset", ms(t), "target 100 ms");
    t.restart();
    c.tableView()->viewport()->repaint();
    figures.add("one repaint after the reset", ms(t));

    for (int col : {WFColumnName, WFColumnSize, WFColumnKind, WFColumnModified}) {
        for (bool asc : {true, false}) {
            t.restart();
            c.sortDescriptorsDidChange(col, asc);
            c.tableView()->viewport()->repaint();
            char label[96];
            std::snprintf(label, sizeof label, "sort by %-8s %-10s (with selection kept, repaint)",
                          qPrintable(WFColumnIdentifier(col)), asc ? "ascending" : "descending");
            figures.add(label, ms(t));
        }
    }
    c.sortDescriptorsDidChange(WFColumnName, true);

    QScrollBar *bar = c.tableView()->verticalScrollBar();
    bar->setValue(0);
    const int step = std::max(1, bar->pageStep());
    double worst = 0;
    int pages = 0;
    t.restart();
    for (int v = 0; v <= bar->maximum(); v += step) {
        QElapsedTimer one;
        one.start();
        bar->setValue(v);
        c.tableView()->viewport()->repaint();
        worst = std::max(worst, ms(one));
        ++pages;
    }
    const double total = ms(t);
    figures.add("scroll top to bottom, a page", total / std::max(1, pages));
    figures.add("scroll top to bottom, worst page", worst);
    figures.add("scroll top to bottom, all pages", total);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    dbx_test_set_origins("https://127.0.0.1:9", "https://127.0.0.1:9", "https://127.0.0.1:9");
    token_store_memory mem{};
    token_store_backend backend{};
    token_store_memory_backend(&mem, &backend);
    token_store_set_backend(&backend);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = wfbench::sample_count(3);

    QTemporaryDir dir;
    WFControllerOptions options;
    options.caPathSet = true;
    options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    options.terminate = [] {};
    {
        WFController c(options);
        c.launch();
        QElapsedTimer wait;
        wait.start();
        while (c.isLoading() && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        c.setConnected(true);
        c.mainWindow()->resize(900, 700);
        QApplication::processEvents();

        Figures figures;
        WFEntryList entries;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer t;
            t.start();
            entries = makeEntries(n);
            figures.add("entries built (worker-side cost, for reference)", ms(t));
            measureRound(c, entries, figures);
        }
        std::printf("table benchmark: %d entries, %d rounds\n", n, rounds);
        figures.print();
        std::printf("icon cache entries: %d\n", c.iconCacheSize());
    }
    token_store_set_backend(nullptr);
    token_store_memory_reset(&mem);
    return 0;
}
