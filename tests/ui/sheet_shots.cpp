// Renders the sign-in sheet and the main window offscreen to PNG files, for a
// look by eye and as the software centre's screenshots once the project has a
// web home to serve them from (scripts/shots builds and runs it):
// - the sign-in sheet: step 1 and step 2 of the phone method, and the typing
//   method with a code and an error message;
// - with --account, the main window signed in to the service emulator serving
//   that folder (the sample account of scripts/sample-account): the account's
//   top folder, the transfers panel during a download of photos, and the icon
//   view of the sample photos.
//
//   QT_QPA_PLATFORM=offscreen wf-sheet-shots [--account FOLDER] OUTPUT_FOLDER [LANGUAGE]
//
// The hand-off server of step 2 and the emulator listen on 127.0.0.1 only;
// the sign-in token stays in memory and the settings in a temporary folder.
#include "tests/ui/window_support.h"

#include "emulator/photos.h"
#include "model/WFText.h"
#include "ui/WFLoginPanel.h"
#include "ui/WFThumbnails.h"
#include "ui/WFTransfer.h"
#include "ui/WFTransferListModel.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {

// The size of the window shots, as a first start on a laptop screen shows it.
constexpr QSize kWindowSize(1024, 680);
constexpr int kWaitMs = 60000;

struct Target final : WFLoginPanelTarget {
    void loginPanelSubmitCode(WFLoginPanel *, const QString &) override {}
};

bool save(QWidget *widget, const QDir &dir, const char *name) {
    QApplication::processEvents();
    const QString path = dir.filePath(QLatin1String(name));
    if (!widget->grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool failed(const char *what) {
    std::fprintf(stderr, "wf-sheet-shots: %s\n", what);
    return false;
}

bool shootSheets(const QDir &dir) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    Target target;
    WFLoginPanel panel(&target);
    panel.setAddressProvider([](char *buf, size_t size) {
        std::snprintf(buf, size, "127.0.0.1");
        return 0;
    });
    bool ok = true;
    panel.beginForWindow(&window);
    ok = save(panel.panel(), dir, "sheet-phone-step1.png") && ok;
    panel.toggleServer();
    ok = save(panel.panel(), dir, "sheet-phone-step2.png") && ok;
    panel.end();

    panel.setAddressProvider(nullptr);
    panel.beginForWindow(&window);
    if (auto *field = panel.panel()->findChild<QLineEdit *>(QStringLiteral("codeField")))
        field->setText(QStringLiteral("sl.ABCdef-123_456"));
    panel.showError(WFText("login.noserver"));
    ok = save(panel.panel(), dir, "sheet-typing.png") && ok;
    panel.end();
    return ok;
}

// A download of a dozen photos over a slow line, shot while a few are done,
// some are moving and the rest wait for a lane; then stopped.
bool shootTransfers(wfwin::Harness &h, const QDir &dir) {
    WFController &c = *h.controller;
    const QString folder = QStringLiteral("/Photos/Holiday");
    c.loadPath(folder);
    if (!QTest::qWaitFor([&] { return c.path() == folder && !c.isLoading(); }, kWaitMs))
        return failed("the sample account has no /Photos/Holiday");
    QList<int> rows;
    for (int i = 0; i < 12 && i < wfwin::rows(c).size(); ++i)
        rows.append(i);
    wfwin::clickRows(c, rows);

    wfemu::NetworkShape slow;
    slow.rate_kib = 48;
    h.emu->set_network(slow);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    if (!QDir().mkpath(down))
        return failed("cannot make the download folder");
    c.perform(WFAction::DownloadFiles);
    auto *chooser = c.mainWindow()->findChild<QFileDialog *>(QStringLiteral("downloadPanel"));
    if (!chooser || !chooser->isVisible())
        return failed("no download folder chooser");
    chooser->setDirectory(h.dir.path());
    chooser->selectFile(down);
    static_cast<QDialog *>(chooser)->accept();

    const auto underWay = [&] {
        int done = 0;
        bool moving = false;
        const WFTransferListModel *model = c.transferQueue()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const WFTransferRecord &r = *model->rowAt(i);
            done += r.state == WFTransferState::Done;
            moving = moving || (r.state == WFTransferState::Running && r.bytesDone > 0 &&
                                r.bytesDone < r.bytesTotal);
        }
        return done >= 2 && moving;
    };
    bool ok = QTest::qWaitFor(underWay, kWaitMs) ? save(c.mainWindow(), dir, "window-transfers.png")
                                                 : failed("the download did not get under way");
    c.transferQueue()->cancel();
    h.emu->set_network(wfemu::NetworkShape());
    return h.waitIdle(kWaitMs) && ok;
}

// The icon view of the sample photos (put into the emulator's /Photos, beside
// what the account has there), every picture shown; then the list again.
bool shootIconView(wfwin::Harness &h, const QDir &dir) {
    WFController &c = *h.controller;
    if (!wfemu::put_sample_photos(*h.emu, "/Photos"))
        return failed("cannot put the sample photos");
    QDockWidget *dock = wfwin::child<QDockWidget>(c, "transferDock");
    dock->hide(); // the grid's shot, not the transfers'
    c.perform(WFAction::ViewAsIcons);
    c.loadPath(QStringLiteral("/Photos"));
    const auto shown = [&] {
        if (c.path() != QLatin1String("/Photos") || c.isLoading())
            return false;
        const WFTableModel *model = wfwin::tableModel(c);
        for (int row = 0; row < model->rowCount(); ++row)
            if (WFHasThumbnail(*model->entry(row)) &&
                !model->index(row, WFColumnName).data(WFTableModel::ThumbnailRole).isValid())
                return false;
        return true;
    };
    const bool ok = QTest::qWaitFor(shown, kWaitMs) ? save(c.mainWindow(), dir, "window-icons.png")
                                                    : failed("the photos were not shown as icons");
    c.perform(WFAction::ViewAsList);
    return ok;
}

bool shootWindow(const QDir &dir, const QString &account) {
    wfemu::Options options;
    options.load_dir = QDir(account).absolutePath().toStdString();
    wfwin::Harness h(true, options);
    if (!h.launch())
        return failed("the window did not list the account");
    WFController &c = *h.controller;
    c.mainWindow()->resize(kWindowSize);
    // The account line comes with its own request.
    if (!QTest::qWaitFor([&] { return !wfwin::child<QLabel>(c, "accountField")->text().isEmpty(); },
                         kWaitMs))
        return failed("no account line");
    bool ok = save(c.mainWindow(), dir, "window-account.png");
    ok = shootTransfers(h, dir) && ok;
    ok = shootIconView(h, dir) && ok;
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    QString account;
    if (args.size() >= 2 && args.first() == QLatin1String("--account")) {
        account = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: %s [--account FOLDER] OUTPUT_FOLDER [LANGUAGE]\n", argv[0]);
        return 2;
    }
    const QDir dir(args.at(0));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    // Sets the emulator's application key for the client, before any worker.
    wfwin::initTestBinary();
    WFInstallStringTable(args.size() > 1 ? QLocale(args.at(1)) : QLocale());

    bool ok = shootSheets(dir);
    if (!account.isEmpty())
        ok = shootWindow(dir, account) && ok;
    return ok ? 0 : 1;
}
