// Renders the sign-in sheet offscreen to PNG files, for checking its look by
// eye: step 1 and step 2 of the phone method, and the typing method with a
// code and an error message.
//
//   QT_QPA_PLATFORM=offscreen wf-sheet-shots OUTPUT_FOLDER [LANGUAGE]
//
// The hand-off server of step 2 runs on 127.0.0.1 only.
#include "ui/WFLoginPanel.h"

#include "model/WFText.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace {
struct Target final : WFLoginPanelTarget {
    void loginPanelSubmitCode(WFLoginPanel *, const QString &) override {}
};

bool shoot(WFLoginPanel &panel, const QDir &dir, const char *name) {
    QApplication::processEvents();
    const QString path = dir.filePath(QLatin1String(name));
    if (!panel.panel()->grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [LANGUAGE]\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    WFInstallStringTable(argc > 2 ? QLocale(QString::fromLocal8Bit(argv[2])) : QLocale());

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
    ok = shoot(panel, dir, "sheet-phone-step1.png") && ok;
    panel.toggleServer();
    ok = shoot(panel, dir, "sheet-phone-step2.png") && ok;
    panel.end();

    panel.setAddressProvider(nullptr);
    panel.beginForWindow(&window);
    if (auto *field = panel.panel()->findChild<QLineEdit *>(QStringLiteral("codeField")))
        field->setText(QStringLiteral("sl.ABCdef-123_456"));
    panel.showError(WFText("login.noserver"));
    ok = shoot(panel, dir, "sheet-typing.png") && ok;
    panel.end();
    return ok ? 0 : 1;
}
