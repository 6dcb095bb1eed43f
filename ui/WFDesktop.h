// The few desktop services the window side uses that have visible effects
// outside the program: the beep, opening a document with the user's default
// application or starting another application, asking for the user's
// attention, and finding the program's resource files. Each can be replaced
// so that tests count the calls instead of ringing bells or starting
// viewers.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct WFDesktopHooks {
    // Sounds the system beep. Default: QApplication::beep().
    std::function<void()> beep;
    // Opens a local file with the user's default application; answers false
    // when the desktop could not start an opener. Default: QDesktopServices.
    std::function<bool(const QString &path)> openDocument;
    // Asks for the user's attention at the informational level on a window.
    // Default: QApplication::alert(window).
    std::function<void(QWidget *window)> requestAttention;
    // Shows a desktop notification (plain texts). Default: WFNotifier, which
    // shows nothing when the desktop has no notification service.
    std::function<void(const QString &summary, const QString &body)> notify;
    // Starts `program` with `arguments` (no shell), detached from this
    // process; answers false when it could not be started. Default:
    // QProcess::startDetached.
    std::function<bool(const QString &program, const QStringList &arguments)> launch;
    // Shows local items (absolute paths) in the file manager, each selected
    // in its folder. Default: WFFileManager, which opens their folders when
    // no file manager answers, and beeps when not even that works.
    std::function<void(const QStringList &paths)> showInFolder;
};

// The hooks in use (defaults until replaced). Main thread only.
WFDesktopHooks &WFDesktop();

// Restores the default hooks.
void WFResetDesktop();

// Folder of the program's resources: the WF_RESOURCE_DIR environment value when
// set (development and tests), else "../share/wrenfold" next to the binary.
QString WFResourceDir();

// Path of the resource `name`.`type` (for instance "Privacy", "txt"), or an
// empty string when that file does not exist.
QString WFResourcePath(const QString &name, const QString &type);

// Path of the certificate bundle for the worker: WF_CA_BUNDLE when set (it
// then wins even when the file is missing, so a wrong override shows as a
// failure instead of silently using another bundle), else the "cacert" "pem"
// resource, else an empty string.
QString WFCertificateBundlePath();
