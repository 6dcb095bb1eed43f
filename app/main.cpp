// The entry point: the application object, the string table, the controller
// as the application's delegate, and the event loop.
#include "app/WFCommandLine.h"
#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFController.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFX11Clock.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

// SIGTERM and SIGINT are the system asking the program to end. The handler
// only writes a byte; the event loop then runs the same decision as quit
// (which may wait for a running transfer to stop).
static int signalPipe[2] = {-1, -1};

static void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

// Someone can see a window: a display to show it on, and a platform that
// shows it (offscreen and minimal show nothing, and a question there would
// wait for ever).
static bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Some of the service's origins come from the environment and some from the
// build: the program would talk to two services at once (an emulator's hosts
// for some requests, the real service's for the rest). Said before anything
// else is built, on standard error and, where someone can see it, in a
// message box.
static int refuseMixedOrigins(int &argc, char **argv, const char *missing) {
    const bool display = displayAvailable();
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    WFInstallStringTable();
    //% "Wrenfold cannot start: these settings are missing or not https:// addresses: %1. Set
    //% all four of WF_API_ORIGIN, WF_CONTENT_ORIGIN, WF_AUTH_ORIGIN and WF_NOTIFY_ORIGIN, or none."
    const QString text = WFText("start.origins").arg(QString::fromUtf8(missing));
    std::fprintf(stderr, "wrenfold: %s\n", text.toLocal8Bit().constData());
    if (display)
        QMessageBox::critical(nullptr, QStringLiteral("Wrenfold"), text);
    return 1;
}

int main(int argc, char **argv) {
    // Before the application object, which needs a display.
    if (const int status = WFAnswerCommandLine(argc, argv); status >= 0)
        return status;
    char missing[128];
    if (dbx_origin_settings_missing(missing, sizeof missing) > 0)
        return refuseMixedOrigins(argc, argv, missing);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QApplication::setApplicationName(QStringLiteral("Wrenfold"));
    QApplication::setApplicationVersion(QStringLiteral(WF_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.wrenfold.Wrenfold"));
    // The installed icon; the drawn cloud where the program is not installed.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("wrenfold"), WFToolbarIcon(QStringLiteral("connect"))));
    // Before the worker starts: the worker thread reads the table too.
    WFInstallStringTable();
    // Before any window exists, so that no other program's timestamp ever
    // becomes the clock of our drags (a no-op off X11). Declared after the
    // application object, so it goes first.
    WFX11ClockGuard clockGuard;
    clockGuard.install();

    WFController controller;
    controller.launch();

    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &controller);
        QObject::connect(notifier, &QSocketNotifier::activated, &controller, [&controller] {
            char byte;
            [[maybe_unused]] ssize_t n = read(signalPipe[0], &byte, 1);
            controller.terminateRequestedBySystem();
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    // The session ending: a running transfer may still ask first.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller,
                     [&controller](QSessionManager &manager) {
                         if (controller.terminateRequestedBySystem() == WFTerminateReply::Cancel)
                             manager.cancel();
                     });
    return app.exec();
}
