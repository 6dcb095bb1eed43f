// A folder of 100,000 entries in the table: the listing's arrival (sort by
// name and model reset), the model reset alone, a sort by each column and a
// scroll from top to bottom, with the real model and view offscreen. Targets:
// sort by name within 150 ms, reset within 100 ms. Prints figures; never
// fails. Nothing here touches the network.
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

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    WFTableModel model;
    model.setDateFormat(QStringLiteral("d MMM yyyy HH:mm"));
    WFTableView view;
    view.setTableModel(&model);
    view.setSortingEnabled(true);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    const WFEntryList entries = makeEntries(n);
    std::printf("entries built (worker-side cost, for reference): %.1f ms for %d\n", ms(t), n);

    t.restart();
    model.setEntries(entries);
    QApplication::processEvents();
    std::printf("listing shown (sort by name + model reset + first paint): %.1f ms\n", ms(t));

    WFEntryList sorted = model.entries();
    t.restart();
    WFSortEntries(sorted, QStringLiteral("name"), true);
    std::printf("sort by name, sorted input: %.1f ms (target 150 ms)\n", ms(t));

    WFEntryList shuffled = entries;
    t.restart();
    WFSortEntries(shuffled, QStringLiteral("name"), true);
    std::printf("sort by name, listing order: %.1f ms (target 150 ms)\n", ms(t));

    // The model reset alone: the same listing again (already in order).
    t.restart();
    model.setEntries(sorted);
    const double reset = ms(t);
    t.restart();
    view.viewport()->repaint();
    std::printf("model reset (with the sort of sorted input): %.1f ms (target 100 ms), then one "
                "repaint %.1f ms\n",
                reset, ms(t));

    // A sort as a header click makes it, with a selection that follows its items.
    view.selectRows({1, 50, n / 2});
    for (int col : {WFColumnName, WFColumnSize, WFColumnKind, WFColumnModified}) {
        for (bool asc : {true, false}) {
            t.restart();
            // As a header click: the indicator's signal sorts once.
            view.horizontalHeader()->setSortIndicator(col, asc ? Qt::AscendingOrder
                                                               : Qt::DescendingOrder);
            view.viewport()->repaint();
            std::printf("sort by %-8s %-10s (with selection kept, repaint): %.1f ms\n",
                        qPrintable(WFColumnIdentifier(col)), asc ? "ascending" : "descending",
                        ms(t));
        }
    }
    view.horizontalHeader()->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    view.clearSelection();

    QScrollBar *bar = view.verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    int pages = 0;
    double worst = 0;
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
    std::printf("scroll top to bottom: %d pages in %.1f ms (%.2f ms a page, worst %.2f ms)\n",
                pages, total, total / std::max(1, pages), worst);
    std::printf("icon cache entries: %d\n", model.iconCacheSize());
    return 0;
}
