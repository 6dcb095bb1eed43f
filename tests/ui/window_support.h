// Shared pieces of the window tests: an emulator per test with the client
// pointed at it, an in-memory secret store, a settings file of its own, the
// desktop hooks counted instead of used, and a launched controller.
#pragma once

#include "client/token_store.h"
#include "emulator/emulator.h"
#include "ui/WFController.h"
#include "ui/WFPathBar.h"

#include <QMessageBox>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace wfwin {

// Call once per test binary before anything touches the service client: sets
// WF_APP_KEY to the emulator's key and installs the English string table
// (or that of WF_SHOT_LOCALE, for window shots in another language).
void initTestBinary();

struct Harness {
    // Starts an emulator (sample files are added by the test) and prepares
    // the store and hooks; `withLogin` stores a refresh token as a saved
    // login (signedIn below).
    explicit Harness(bool withLogin = true);
    // The same with an emulator of these options (a control listener, long
    // polls that answer sooner).
    Harness(bool withLogin, const wfemu::Options &options);
    ~Harness();

    // Creates and launches the controller; with `signedIn` waits until the
    // root folder is listed.
    bool launch();
    // Waits until no request is running (up to `ms`).
    bool waitIdle(int ms = 10000);

    std::unique_ptr<wfemu::Emulator> emu;
    QTemporaryDir dir;
    token_store_memory store{};
    token_store_backend backend{};
    std::unique_ptr<WFController> controller;
    bool signedIn;
    // Set before launch(): the program ends as it does for a user (the
    // application quits, closing its windows) instead of counting
    // `terminations`.
    bool realTermination = false;
    // Set before launch(): leftover temporary files are cleaned once the
    // journal of transfers is open (as for the program holding the lock).
    bool cleanLeftovers = false;
    int terminations = 0;
    int beeps = 0;
    int attention = 0;
    QStringList opened;
    QStringList notifications;        // "summary\nbody" per desktop notification
    QList<QStringList> shownInFolder; // the items of each Show in Folder
    // Programs the desktop would have started: the program and its
    // arguments, one list per start.
    QList<QStringList> launched;
    // Set before launch(): how long an edited copy must be quiet before it
    // is sent back.
    int editQuietMs = 200;
};

// The window's widgets and items, found by their object names.
template <class T> T *child(const WFController &c, const char *objectName) {
    return c.mainWindow()->findChild<T *>(QLatin1String(objectName));
}
WFTableView *fileList(const WFController &c);
WFTableModel *tableModel(const WFController &c);
QLabel *statusField(const WFController &c);
WFPathBar *pathBar(const WFController &c);
QProgressBar *progressBar(const WFController &c);
QPushButton *stopButton(const WFController &c);
QToolBar *mainToolbar(const WFController &c);
// A menu item by its title key ("menu.up"), a toolbar item by identifier.
QAction *menuItem(const WFController &c, const char *titleKey);
QAction *toolItem(const WFController &c, const char *identifier);
// The table's rows in display order.
const WFEntryList &rows(const WFController &c);

// The visible alert (QMessageBox) with this object name, or null.
QMessageBox *findAlert(const char *objectName);
// Clicks the button of a message box whose text is `text`.
bool clickButton(QMessageBox *box, const QString &text);
// Clicks `button` of the alert `name` as soon as it appears (also inside the
// nested loop of an application-modal alert); counts the alerts answered in
// `answered` when given.
void answerWhenShown(const char *name, const QString &button, int *answered = nullptr);
// Quits as a user does and runs the application's own event loop to its end
// (for a harness with realTermination): every alert named in `answers` that
// comes up is answered with the button of that text and counted in *asked.
// Answers the loop's exit code: 0, or 2 when the program did not end within
// 30 seconds (the test then fails instead of hanging).
int quitToTheEnd(WFController &c, const QList<QPair<const char *, QString>> &answers, int *asked);
// The row of the entry named `name` in the controller's table, or -1.
int rowOf(const WFController &c, const QString &name);
// Selects exactly these rows with mouse clicks (Ctrl for the others).
void clickRows(WFController &c, const QList<int> &rows);
// Brings the window to the front with the focus in the table.
void activate(WFController &c);
// The middle of the name cell of the entry named `name`, scrolled into view.
QPoint rowCenter(WFController &c, const QString &name);
// A double click as the desktop delivers one: a click, then the double click.
void doubleClick(WFController &c, const QString &name);
// The names of the table's rows in display order, and the filter field.
QStringList rowNames(const WFController &c);
QLineEdit *filterField(const WFController &c);
// The names of the selected entries, in the order the controller gives them.
QStringList selectedNames(const WFController &c);
// The watch of `folder` has its long poll waiting at the service: changes
// made from now on are seen.
bool watching(Harness &h, const char *folder);
// A drag of `data` over `target` (a view's viewport) ending in a drop at
// `pos`; whether the drop was taken.
bool dropAt(QWidget *target, const QPoint &pos, const QMimeData *data);
// Puts `count` small files into `folder` at the emulator: f00.txt, f01.txt...
void putNumberedFiles(Harness &h, const QString &folder, int count);

} // namespace wfwin
