/*
 * Runs the real controller and its window against an emulator owned by the test, then drives and
 * inspects them as a user would. The harness starts the emulator, points the client's global
 * settings at it, swaps in a memory token store and desktop hooks, and only then lets launch()
 * build the controller. Its destructor undoes this with the controller first. The free functions
 * find widgets by object name, send them mouse and drag events, and wait by running the event
 * loop. Origins, token backend and hooks are shared by the whole process, so only one harness may
 * exist at a time.
 */
#include "tests/ui/window_support.h"

#include "client/dbx.h"
#include "client/dbx_testing.h"
#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFPathBar.h"
#include "ui/WFTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace wfwin {

void initTestBinary() {
    // Read once by the client at first use, so before any worker exists.
    qputenv("WF_APP_KEY", wfemu::kDefaultAppKey);
    // A bundle set in the shell that starts the tests must not reach the client.
    qunsetenv("WF_CA_BUNDLE");
    // WF_SHOT_LOCALE=ja renders the window shots (and runs the tests) in
    // Japanese; the tests compare with the table's texts either way.
    const QString locale = qEnvironmentVariable("WF_SHOT_LOCALE");
    // English is named outright when nothing is set, so the texts do not depend on the machine's
    // language.
    WFInstallStringTable(locale.isEmpty() ? QLocale(QLocale::English) : QLocale(locale));
}

Harness::Harness(bool withLogin) : Harness(withLogin, wfemu::Options()) {}

Harness::Harness(bool withLogin, const wfemu::Options &options) : signedIn(withLogin) {
    emu = std::make_unique<wfemu::Emulator>(options);
    std::string error;
    // A constructor has no result to report failure with, and no test can go on without the
    // emulator, so the whole binary ends here.
    if (!emu->start(&error))
        qFatal("emulator did not start: %s", error.c_str());
    dbx_test_set_origins(emu->api_origin().c_str(), emu->content_origin().c_str(),
                         emu->auth_origin().c_str());
    // The window's live updates poll the notify host: the emulator's too.
    dbx_test_set_notify_origin(emu->notify_origin().c_str());
    // The backend works on `store`, and the client keeps a pointer to `backend`: both are members
    // so that they live until the destructor unhooks them.
    token_store_memory_backend(&store, &backend);
    token_store_set_backend(&backend);
    // Saved after the memory backend is in place, so the token goes there and the controller finds
    // it at launch.
    if (signedIn) {
        const std::string refresh = emu->mint_refresh_token();
        token_store_save(refresh.c_str());
    }
    // The hooks capture `this`, so they must not outlive the harness; WFResetDesktop() in the
    // destructor takes them out again.
    WFDesktop().beep = [this] { ++beeps; };
    WFDesktop().requestAttention = [this](QWidget *) { ++attention; };
    WFDesktop().openDocument = [this](const QString &path) {
        opened.append(path);
        return true;
    };
    WFDesktop().notify = [this](const QString &summary, const QString &body) {
        notifications.append(summary + QLatin1Char('\n') + body);
    };
    WFDesktop().showInFolder = [this](const QStringList &paths) { shownInFolder.append(paths); };
    WFDesktop().launch = [this](const QString &program, const QStringList &arguments) {
        launched.append(QStringList{program} + arguments);
        return true;
    };
}

Harness::~Harness() {
    // The controller goes first, while the token store, the hooks and the emulator it may still
    // use are all there. The backend is then unhooked before its store is reset, and the emulator
    // stops last, when no origin points at it any more.
    controller.reset();
    token_store_set_backend(nullptr);
    token_store_memory_reset(&store);
    WFResetDesktop();
    dbx_test_set_origins(nullptr, nullptr, nullptr);
    dbx_test_set_notify_origin(nullptr);
    emu->stop();
}

bool Harness::launch() {
    WFControllerOptions o;
    o.caPath = QString::fromStdString(emu->ca_path());
    o.caPathSet = true;
    // Every path handed over lies inside `dir`, so tests share no settings or caches and the files
    // vanish with the harness.
    o.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    if (!realTermination)
        o.terminate = [this] { ++terminations; };
    o.openCacheFolder = dir.filePath(QStringLiteral("cache/open"));
    o.editFolder = dir.filePath(QStringLiteral("cache/edit"));
    o.editQuietMs = editQuietMs;
    o.thumbnailCacheFolder = dir.filePath(QStringLiteral("cache/thumbnails"));
    o.stateFolder = dir.path();
    o.cleanLeftovers = cleanLeftovers;
    controller = std::make_unique<WFController>(o);
    controller->launch();
    if (!signedIn)
        return true;
    // Connected alone is not enough, since the listing may still be running. Without a login there
    // is nothing to wait for, hence the early return above.
    return QTest::qWaitFor([this] { return controller->isConnected() && !controller->isLoading(); },
                           10000);
}

// Runs the event loop until all five kinds of work are idle at the same moment; false means that
// `ms` passed first. It needs a controller, so launch() comes before it.
bool Harness::waitIdle(int ms) {
    return QTest::qWaitFor(
        [this] {
            return !controller->isLoading() && !controller->transferQueue()->active() &&
                   !controller->isDeleting() && !controller->isOpening() &&
                   !controller->relocation()->active();
        },
        ms);
}

WFTableView *fileList(const WFController &c) {
    return child<WFTableView>(c, "FileList");
}

WFTableModel *tableModel(const WFController &c) {
    return fileList(c)->tableModel();
}

QLabel *statusField(const WFController &c) {
    return child<QLabel>(c, "statusField");
}

WFPathBar *pathBar(const WFController &c) {
    return child<WFPathBar>(c, "pathBar");
}

QProgressBar *progressBar(const WFController &c) {
    return child<QProgressBar>(c, "progressBar");
}

QPushButton *stopButton(const WFController &c) {
    return child<QPushButton>(c, "stopButton");
}

QToolBar *mainToolbar(const WFController &c) {
    return child<QToolBar>(c, "MainToolbar");
}

QAction *menuItem(const WFController &c, const char *titleKey) {
    return child<QAction>(c, titleKey);
}

QAction *toolItem(const WFController &c, const char *identifier) {
    // Toolbar items carry a prefix in their object names: the identifier "up" looks for "tool.up".
    return child<QAction>(c, qPrintable(QStringLiteral("tool.") + QLatin1String(identifier)));
}

const WFEntryList &rows(const WFController &c) {
    return tableModel(c)->entries();
}

QMessageBox *findAlert(const char *objectName) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // Hidden boxes are skipped, because one already answered can stay among the top-level
        // widgets until it is deleted.
        if (box && box->isVisible() && box->objectName() == QLatin1String(objectName))
            return box;
    }
    return nullptr;
}

bool clickButton(QMessageBox *box, const QString &text) {
    if (!box)
        return false;
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == text) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Returns at once; a timer looks for the alert every 20 ms until it appears. `name` is kept as a
// bare pointer and `answered` is written later, so both must stay valid until then.
void answerWhenShown(const char *name, const QString &button, int *answered) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, button, answered] {
        if (QMessageBox *box = findAlert(name)) {
            // Stopped before the click, which may run an event loop of its own and would let the
            // timer fire again. The timer is inside its own signal here, so it can only be deleted
            // later.
            timer->stop();
            timer->deleteLater();
            if (answered)
                ++*answered;
            clickButton(box, button);
        }
    });
    timer->start(20);
}

int quitToTheEnd(WFController &c, const QList<QPair<const char *, QString>> &answers, int *asked) {
    QTimer answer;
    // This timer keeps running, so several alerts in a row are answered. References are enough
    // because exec() returns before the locals go.
    QObject::connect(&answer, &QTimer::timeout, &answer, [&answers, asked] {
        for (const auto &[name, button] : answers) {
            if (QMessageBox *box = findAlert(name)) {
                ++*asked;
                clickButton(box, button);
            }
        }
    });
    answer.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(2); });
    guard.start(30000);
    // Posted rather than called, since a quit asked for before exec() has started would have no
    // effect on it.
    QTimer::singleShot(0, &c, [&c] { c.perform(WFAction::Quit); });
    // The real end: the application quits and closes every window first, as
    // for a user.
    return QCoreApplication::exec();
}

int rowOf(const WFController &c, const QString &name) {
    const WFEntryList &list = rows(c);
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).name() == name)
            return i;
    return -1;
}

// The first click is plain and drops the old selection, the others add to it: {2, 5} clicks row 2,
// then row 5 with Ctrl. Nothing scrolls here, so the rows must be in view already, and a row given
// twice would be toggled off again.
void clickRows(WFController &c, const QList<int> &rows) {
    WFTableView *t = fileList(c);
    bool first = true;
    for (int r : rows) {
        const QRect rect = t->visualRect(t->model()->index(r, WFColumnName));
        QTest::mouseClick(t->viewport(), Qt::LeftButton,
                          first ? Qt::NoModifier : Qt::ControlModifier, rect.center());
        first = false;
    }
}

void activate(WFController &c) {
    c.mainWindow()->activateWindow();
    // On failure this leaves only activate(), not the calling test, and the focus is not set.
    QVERIFY(QTest::qWaitForWindowActive(c.mainWindow()));
    fileList(c)->setFocus();
}

QPoint rowCenter(WFController &c, const QString &name) {
    WFTableView *t = fileList(c);
    const QModelIndex index = t->model()->index(rowOf(c, name), WFColumnName);
    // Scrolling moves the rows, so the rectangle is taken afterwards.
    t->scrollTo(index);
    return t->visualRect(index).center();
}

void doubleClick(WFController &c, const QString &name) {
    const QPoint pos = rowCenter(c, name);
    QWidget *viewport = fileList(c)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

bool watching(Harness &h, const char *folder) {
    // The quotes make the match exact: "/a" is not found in a request for "/ab".
    const std::string wanted = std::string("\"") + folder + "\"";
    // `cursor` tells whether the latest cursor request was for the folder, and `poll` copies that
    // at each long poll. Cursor A, poll, cursor B, poll thus ends as false for A.
    bool cursor = false, poll = false;
    for (const wfemu::LoggedRequest &r : h.emu->log()) {
        if (r.path == "/2/files/list_folder/get_latest_cursor")
            cursor = r.arg.find(wanted) != std::string::npos;
        else if (r.path == "/2/files/list_folder/longpoll")
            poll = cursor;
    }
    return poll && h.emu->longpolls_waiting() == 1;
}

bool dropAt(QWidget *target, const QPoint &pos, const QMimeData *data) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // A target that refuses the move gets no drop, as in a real drag.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

void putNumberedFiles(Harness &h, const QString &folder, int count) {
    // Two digits, filled with zeros, keep the order by name equal to the order by number up to
    // f99.txt.
    for (int i = 0; i < count; ++i)
        h.emu->put_file(
            QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 2, 10, QLatin1Char('0')).toStdString(),
            "x");
}

QStringList rowNames(const WFController &c) {
    QStringList names;
    for (const WFEntry &e : rows(c))
        names.append(e.name());
    return names;
}

QLineEdit *filterField(const WFController &c) {
    return child<QLineEdit>(c, "filterField");
}

QStringList selectedNames(const WFController &c) {
    QStringList names;
    for (const WFEntry &e : c.selectedEntries())
        names.append(e.name());
    return names;
}

} // namespace wfwin
