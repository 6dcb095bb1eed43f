// The entry point: the application object, the string table, the controller
// as the application's delegate, and the event loop.
#include "app/WFCommandLine.h"
#include "app/WFInstanceLock.h"
#include "client/dbx.h"
#include "model/WFText.h"
#include "ui/WFController.h"
#include "ui/WFToolbarIcons.h"
#include "ui/WFX11Clock.h"
#include "worker/WFStateFolder.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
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

// Another start of the program holds the lock and could not be asked to
// come forward: said where the user can see it, and the start ends.
static int refuseSecondStart(const QString &text) {
    std::fprintf(stderr, "wrenfold: %s\n", text.toLocal8Bit().constData());
    if (displayAvailable())
        QMessageBox::warning(nullptr, QStringLiteral("Wrenfold"), text);
    return 1;
}

// A second start asked for the window: it comes forward as it is, with the
// second start's activation token where the platform uses one (Wayland's
// activation reads it from the environment when the window asks).
static void raiseWindow(QMainWindow *window, const QString &token) {
    if (!window)
        return;
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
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

    // From here on a request to end waits in the pipe until the window can
    // answer it: once this start holds the lock and its name on the bus, it
    // is the program, and ending it must not skip what quit does.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

    // One program per user: the journal of transfers and the cleaning of
    // their leftovers rely on it. A second start brings this one's window
    // forward and ends.
    WFInstanceLock::Options lockOptions;
    lockOptions.folder = WFStateFolder();
    WFInstanceLock instance(lockOptions);
    switch (instance.acquire()) {
    case WFInstanceLock::Outcome::Activated:
        return 0;
    case WFInstanceLock::Outcome::Refused:
        return refuseSecondStart(instance.message());
    case WFInstanceLock::Outcome::Acquired:
        break;
    }

    // Holding the lock, this program alone may remove the temporary files
    // that earlier runs left in the folders of its transfers.
    WFControllerOptions options;
    options.cleanLeftovers = true;
    WFController controller(options);
    controller.launch();
    QObject::connect(
        &instance, &WFInstanceLock::activationRequested, &controller,
        [&controller](const QString &token) { raiseWindow(controller.mainWindow(), token); });

    if (signalPipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &controller);
        QObject::connect(notifier, &QSocketNotifier::activated, &controller, [&controller] {
            char byte;
            [[maybe_unused]] ssize_t n = read(signalPipe[0], &byte, 1);
            controller.terminateRequestedBySystem();
        });
    }
    // The session ending: a running transfer may still ask first.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller,
                     [&controller](QSessionManager &manager) {
                         if (controller.terminateRequestedBySystem() == WFTerminateReply::Cancel)
                             manager.cancel();
                     });
    return app.exec();
}
