// A folder of 100,000 entries in the table: the listing's arrival (sort by
// name and model reset), the model reset alone, a sort by each column and a
// scroll from top to bottom, with the real model and view offscreen. Targets:
// sort by name within 150 ms, reset within 100 ms. Every figure is taken in
// each of several rounds and printed as min and median. Prints figures; never
// fails. Nothing here touches the network.
//
//   bench_table [entries]   (default 100000; WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_support.h"
#include "model/WFText.h"
#include "ui/WFTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>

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

// One round of every figure on the model and its view.
void measureRound(WFTableModel &model, WFTableView &view, const WFEntryList &entries, int n,
                  Figures &figures) {
    QElapsedTimer t;
    t.start();
    model.setEntries(entries);
    QApplication::processEvents();
    figures.add("listing shown (sort by name + model reset + first paint)", ms(t));

    WFEntryList sorted = model.entries();
    t.restart();
    WFSortEntries(sorted, QStringLiteral("name"), true);
    figures.add("sort by name, sorted input", ms(t), "target 150 ms");
    WFEntryList shuffled = entries;
    t.restart();
    WFSortEntries(shuffled, QStringLiteral("name"), true);
    figures.add("sort by name, listing order", ms(t), "target 150 ms");

    // The model reset alone: the same listing again (already in order).
    t.restart();
    model.setEntries(sorted);
    figures.add("model reset (with the sort of sorted input)", ms(t), "target 100 ms");
    t.restart();
    view.viewport()->repaint();
    figures.add("one repaint after the reset", ms(t));

    // A sort as a header click makes it, with a selection that follows its items.
    view.selectRows({1, 50, n / 2});
    for (int col : {WFColumnName, WFColumnSize, WFColumnKind, WFColumnModified}) {
        for (bool asc : {true, false}) {
            t.restart();
            // As a header click: the indicator's signal sorts once.
            view.horizontalHeader()->setSortIndicator(col, asc ? Qt::AscendingOrder
                                                               : Qt::DescendingOrder);
            view.viewport()->repaint();
            char label[96];
            std::snprintf(label, sizeof label, "sort by %-8s %-10s (with selection kept, repaint)",
                          qPrintable(WFColumnIdentifier(col)), asc ? "ascending" : "descending");
            figures.add(label, ms(t));
        }
    }
    view.horizontalHeader()->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    view.clearSelection();

    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    const int step = std::max(1, bar->pageStep());
    double worst = 0;
    int pages = 0;
    t.restart();
    for (int v = 0; v <= bar->maximum(); v += step) {
        QElapsedTimer one;
        one.start();
        bar->setValue(v);
        view.viewport()->repaint();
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
    const int n = std::max(1, wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 100000));
    const int rounds = wfbench::sample_count(3);

    WFTableModel model;
    model.setDateFormat(QStringLiteral("d MMM yyyy HH:mm"));
    WFTableView view;
    view.setTableModel(&model);
    view.setSortingEnabled(true);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    Figures figures;
    WFEntryList entries;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        entries = makeEntries(n);
        figures.add("entries built (worker-side cost, for reference)", ms(t));
        measureRound(model, view, entries, n, figures);
    }
    std::printf("table benchmark: %d entries, %d rounds\n", n, rounds);
    figures.print();
    std::printf("icon cache entries: %d\n", model.iconCacheSize());
    return 0;
}
