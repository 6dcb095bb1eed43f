// The entry point: the application object, the string table, the controller
// as the application's delegate, and the event loop.
#include "model/WFText.h"
#include "ui/WFController.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QApplication::setApplicationName(QStringLiteral("Wrenfold"));
    QApplication::setApplicationVersion(QStringLiteral(WF_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wrenfold"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("wrenfold")));
    // Before the worker starts: the worker thread reads the table too.
    WFInstallStringTable();

    WFController controller;
    controller.launch();
    return app.exec();
}
