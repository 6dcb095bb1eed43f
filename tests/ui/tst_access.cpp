// What a screen reader, a keyboard user and a user of another palette get
// from the real window against an emulator, in English and in Japanese: a
// walk over every widget of the window, of each sheet (opened one after the
// other) and of the transfers panel fails on a control without an
// accessible name, with its object name for one, or with a text key for
// one, and on a name left untranslated; every dialog button and every menu
// item has a mnemonic, unique in its dialog or menu; the rows of the table
// and of the panel read out whole. With a dark and two high-contrast
// palettes the failure red and the toolbar pictures keep their contrast;
// run again at a scale of 2 (sharpAtScaleTwo), the pictures are drawn for
// it, not scaled up.
#include "tests/ui/window_support.h"

#include "model/WFText.h"
#include "ui/WFColors.h"
#include "ui/WFTable.h"
#include "ui/WFTransfer.h"
#include "ui/WFWindowWidgets.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace wfwin;

namespace {

// Qt's own parts of its widgets, which Qt names (or which a view reads out).
bool qtPart(const QWidget *w) {
    static const char *const kClasses[] = {"QTableCornerButton", "QLineEditIconButton",
                                           "QDockWidgetTitleButton", "QToolBarExtension",
                                           "QMenuBarExtension"};
    for (const char *c : kClasses)
        if (qstrcmp(w->metaObject()->className(), c) == 0)
            return true;
    return w->objectName().startsWith(QLatin1String("qt_")) ||
           w->objectName().startsWith(QLatin1String("_q_")) ||
           qobject_cast<const QScrollBar *>(w) || qobject_cast<const QHeaderView *>(w);
}

// Widgets that are Qt's own dialogs (the desktop gives its own where it can).
bool inQtDialog(const QWidget *w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const QFileDialog *>(w))
            return true;
    return false;
}

// What a user acts on, or reads as the window's state.
bool control(const QWidget *w) {
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QMenu *>(w) ||
           qobject_cast<const QMenuBar *>(w) || qobject_cast<const QProgressBar *>(w) ||
           qobject_cast<const WFElidedLabel *>(w) || w->inherits("WFSpinner") ||
           (w->focusPolicy() & Qt::TabFocus);
}

// A widget's own part of its place: its object name, else its action's (a
// toolbar's buttons), else its class and its number among such siblings.
QString partOf(const QWidget *w) {
    if (!w->objectName().isEmpty())
        return w->objectName();
    if (auto *b = qobject_cast<const QToolButton *>(w); b && b->defaultAction())
        return b->defaultAction()->objectName();
    int n = 0;
    if (const QWidget *parent = w->parentWidget())
        for (const QObject *o : parent->children()) {
            if (o == w)
                break;
            n += o->metaObject() == w->metaObject() && o->objectName().isEmpty() ? 1 : 0;
        }
    return QStringLiteral("%1[%2]").arg(QLatin1String(w->metaObject()->className())).arg(n);
}

// The widget's place: its parts from its window down.
QString placeOf(const QWidget *w) {
    QStringList parts;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        parts.prepend(partOf(p));
        if (p->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

bool looksLikeKey(const QString &text) {
    static const QRegularExpression key(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)+$"));
    return key.match(text).hasMatch();
}

// The mnemonic letter of a text ("&File" gives "F"), or an empty string.
QString mnemonicOf(const QString &text) {
    return QKeySequence::mnemonic(text).toString(QKeySequence::PortableText);
}

// The names seen in one language, by place.
using Names = QHash<QString, QString>;

struct Walker {
    QStringList problems;
    Names names;

    void walk(QWidget *root) {
        QList<QWidget *> widgets{root};
        widgets += root->findChildren<QWidget *>();
        // What can be reached: the widgets shown with their window (each
        // sheet is walked while it is up), and the menus.
        for (QWidget *w : std::as_const(widgets))
            if (control(w) && !qtPart(w) && !inQtDialog(w) &&
                (w->isVisibleTo(w->window()) || qobject_cast<QMenu *>(w)))
                check(w);
        // A dialog or a window of its own (not the main window's own row of
        // buttons, which are tool buttons).
        if (root->isWindow() && !qobject_cast<QMainWindow *>(root) && !inQtDialog(root))
            checkButtons(root);
    }

    void check(QWidget *w) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        const QString place = placeOf(w);
        if (!a) {
            problems << place + QStringLiteral(": no accessible interface");
            return;
        }
        const QString name = a->text(QAccessible::Name).trimmed();
        const QString description = a->text(QAccessible::Description);
        if (name.isEmpty())
            problems << place + QStringLiteral(": no accessible name");
        else if (name == w->objectName())
            problems << place + QStringLiteral(": named by its object name");
        else if (looksLikeKey(name) || looksLikeKey(description))
            problems << place + QStringLiteral(": a text key read out: ") + name + description;
        names.insert(place, name);
    }

    // Every button of a dialog has a mnemonic, and no two the same.
    void checkButtons(QWidget *dialog) {
        QHash<QString, QString> taken;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
            if (qobject_cast<QToolButton *>(b) || qtPart(b) || b->text().isEmpty() ||
                !b->isVisibleTo(dialog))
                continue;
            const QString key = mnemonicOf(b->text()).toUpper();
            const QString place = placeOf(b) + QStringLiteral(" \"") + b->text() + u'"';
            if (key.isEmpty())
                problems << place + QStringLiteral(": a button without a mnemonic");
            else if (taken.contains(key))
                problems << place + QStringLiteral(": mnemonic taken by ") + taken.value(key);
            else
                taken.insert(key, b->text());
        }
    }
};

QWidget *shownWindow(const char *objectName) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(objectName))
            return w;
    return nullptr;
}

// Opens a sheet, walks it once it shows and closes it again.
bool walkSheet(Walker &walker, const char *name, const std::function<void()> &open,
               const std::function<void(QWidget *)> &close) {
    open();
    if (!QTest::qWaitFor([name] { return shownWindow(name) != nullptr; }, 30000)) {
        walker.problems << QStringLiteral("the sheet %1 did not open").arg(QLatin1String(name));
        return false;
    }
    QWidget *sheet = shownWindow(name);
    walker.walk(sheet);
    close(sheet);
    return QTest::qWaitFor([name] { return shownWindow(name) == nullptr; }, 10000);
}

void rejectSheet(QWidget *sheet) {
    if (auto *d = qobject_cast<QDialog *>(sheet))
        d->reject();
    else
        sheet->close();
}

void clickText(QWidget *sheet, const char *key) {
    for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
        if (b->text() == WFText(key) && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
}

// Texts the same in both languages by their nature: the names of the
// account's items and the program's name.
bool sameInEveryLanguage(const QString &name) {
    static const QStringList kData = {QStringLiteral("Dropbox"), QStringLiteral("Wrenfold"),
                                      QStringLiteral("D"),       QStringLiteral("Docs"),
                                      QStringLiteral("a.txt"),   QStringLiteral("b.txt"),
                                      QStringLiteral("…")};
    return kData.contains(name) || !name.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

const QPalette &paletteAt(int index) {
    static const QList<QPalette> palettes = [] {
        QList<QPalette> out;
        QPalette dark;
        for (auto [role, color] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
                 {QPalette::Window, QColor(0x35, 0x35, 0x35)},
                 {QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
                 {QPalette::Base, QColor(0x2a, 0x2a, 0x2a)},
                 {QPalette::AlternateBase, QColor(0x32, 0x32, 0x32)},
                 {QPalette::Text, QColor(0xee, 0xee, 0xee)},
                 {QPalette::Button, QColor(0x35, 0x35, 0x35)},
                 {QPalette::ButtonText, QColor(0xee, 0xee, 0xee)},
                 {QPalette::Highlight, QColor(0x2a, 0x82, 0xda)},
                 {QPalette::HighlightedText, Qt::white}})
            dark.setColor(role, color);
        out << dark;
        QPalette black(Qt::white, Qt::black, Qt::white, Qt::white, Qt::white, Qt::white, Qt::black);
        black.setColor(QPalette::Highlight, Qt::yellow);
        black.setColor(QPalette::HighlightedText, Qt::black);
        out << black;
        QPalette white(Qt::black, Qt::white, Qt::black, Qt::black, Qt::black, Qt::black, Qt::white);
        white.setColor(QPalette::Highlight, Qt::blue);
        white.setColor(QPalette::HighlightedText, Qt::white);
        out << white;
        return out;
    }();
    return palettes.at(index);
}

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
    Names m_english; // the names of the English walk, by place

private Q_SLOTS:
    void initTestCase() { initTestBinary(); }
    void cleanup() { WFInstallStringTable(QLocale(QLocale::English)); }

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void menuItemsHaveUniqueMnemonics_data();
    void menuItemsHaveUniqueMnemonics();
    void rowsReadOutWhole_data();
    void rowsReadOutWhole();
    void legibleWithDarkAndHighContrastPalettes_data();
    void legibleWithDarkAndHighContrastPalettes();
    void sharpAtScaleTwo();

private:
    void walkSignIn(Walker &walker);
    void walkWindowAndSheets(Walker &walker);
};

void TestAccess::everyControlIsNamed_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("English") << QLocale(QLocale::English);
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese);
}

void TestAccess::everyControlIsNamed() {
    QFETCH(QLocale, locale);
    QVERIFY(WFInstallStringTable(locale));
    Walker walker;
    walkSignIn(walker);
    walkWindowAndSheets(walker);
    QVERIFY2(walker.problems.isEmpty(), qPrintable(walker.problems.join(QLatin1Char('\n'))));
    QVERIFY2(walker.names.size() > 60, qPrintable(QString::number(walker.names.size())));
    if (locale.language() == QLocale::English) {
        m_english = walker.names;
        return;
    }
    // A name the same as in English is one the string tables did not give.
    if (m_english.isEmpty())
        QSKIP("the English walk did not run");
    QStringList same;
    for (auto it = walker.names.cbegin(); it != walker.names.cend(); ++it)
        if (m_english.value(it.key()) == it.value() && !sameInEveryLanguage(it.value()))
            same << it.key() + QStringLiteral(": ") + it.value();
    QVERIFY2(same.isEmpty(), qPrintable(same.join(QLatin1Char('\n'))));
}

void TestAccess::walkSignIn(Walker &walker) {
    Harness h(false);
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QDialog *sheet = c.login()->panel();
    QTRY_VERIFY(sheet && sheet->isVisible());
    walker.walk(sheet);
    // The phone's way, which needs an address of this computer: loopback
    // (the phone page is never started here).
    c.login()->end();
    c.login()->setAddressProvider([](char *buf, size_t size) {
        qstrncpy(buf, "127.0.0.1", uint(size));
        return 0;
    });
    c.login()->beginForWindow(c.mainWindow());
    QTRY_VERIFY(sheet->isVisible());
    QVERIFY(c.login()->byPhone());
    walker.walk(sheet);
    // The other way of signing in shows other controls.
    auto *typed = sheet->findChild<QRadioButton *>(QStringLiteral("typeRadio"));
    QVERIFY(typed);
    QTest::mouseClick(typed, Qt::LeftButton);
    walker.walk(sheet);
    c.login()->cancel();
    QTRY_VERIFY(!sheet->isVisible());
    // Signed out, the window shows its empty state with the Connect button.
    walker.walk(c.mainWindow());
}

void TestAccess::walkWindowAndSheets(Walker &walker) {
    Harness h;
    h.emu->put_file("/a.txt", "alpha");
    h.emu->put_file("/D/a.txt", "other");
    h.emu->put_file("/D/b.txt", "other b");
    h.emu->put_file("/Docs/r.pdf", "pdf");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // The filter and the transfers panel shown, with a row.
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(fileList(c), Qt::Key_Escape);
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    c.transferQueue()->download({rows(c).at(rowOf(c, QStringLiteral("a.txt")))}, down);
    QVERIFY(h.waitIdle());
    c.mainWindow()->findChild<QDockWidget *>(QStringLiteral("transferDock"))->show();
    QTest::keyClick(fileList(c), Qt::Key_F, Qt::ControlModifier);
    walker.walk(c.mainWindow());
    QTest::keyClick(child<QLineEdit>(c, "filterField"), Qt::Key_Escape);

    const auto perform = [&c](WFAction a) { return [&c, a] { c.perform(a); }; };
    walkSheet(walker, "folderPanel", perform(WFAction::NewFolder), rejectSheet);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    walkSheet(walker, "deleteAlert", perform(WFAction::DeleteFiles),
              [](QWidget *s) { clickText(s, "button.cancel"); });
    walkSheet(walker, "preferencesDialog", perform(WFAction::Preferences), rejectSheet);
    walkSheet(walker, "aboutDialog", perform(WFAction::ShowAbout), rejectSheet);
    walkSheet(walker, "textWindow.Privacy", perform(WFAction::ShowPrivacy), rejectSheet);
    walkSheet(
        walker, "failureAlert",
        [&c] { c.showFailures({QStringLiteral("a.txt: gone")}, WFText("relocate.failed")); },
        [](QWidget *s) { clickText(s, "button.ok"); });
    walkSheet(walker, "logoutAlert", perform(WFAction::ToggleConnection),
              [](QWidget *s) { clickText(s, "button.cancel"); });
    walkSheet(walker, "openWithDialog", perform(WFAction::OpenWith), rejectSheet);
    // The icon view, the quick preview over it, and an item's properties
    // with each of their tabs.
    c.perform(WFAction::ViewAsIcons);
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    c.perform(WFAction::QuickPreview);
    QTRY_VERIFY(child<QWidget>(c, "quickPreview")->isVisible());
    QVERIFY(h.waitIdle());
    walker.walk(c.mainWindow());
    c.perform(WFAction::QuickPreview);
    QTRY_VERIFY(!child<QWidget>(c, "quickPreview")->isVisible());
    c.perform(WFAction::ViewAsList);
    walkSheet(walker, "propertiesWindow", perform(WFAction::Properties),
              [&walker, &h](QWidget *window) {
                  auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("propertiesTabs"));
                  for (int i = 1; i < tabs->count(); ++i) {
                      tabs->setCurrentIndex(i);
                      QVERIFY(h.waitIdle());
                      walker.walk(window);
                  }
                  window->close();
              });
    // Names taken: by a copy into a folder, by two downloads.
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    c.perform(WFAction::Copy);
    c.loadPath(QStringLiteral("/D"));
    QVERIFY(h.waitIdle());
    walkSheet(walker, "relocateExists", perform(WFAction::Paste),
              [](QWidget *s) { clickText(s, "exists.skip"); });
    QVERIFY(h.waitIdle());
    QVERIFY(QFile::copy(down + QStringLiteral("/a.txt"), down + QStringLiteral("/b.txt")));
    const WFEntryList inD = rows(c);
    QCOMPARE(inD.size(), 2);
    walkSheet(
        walker, "existsQuestion", [&c, &inD, &down] { c.transferQueue()->download(inD, down); },
        [](QWidget *s) {
            // For both files at once.
            s->findChild<QCheckBox *>(QStringLiteral("applyAll"))->setChecked(true);
            clickText(s, "exists.skip");
        });
    QVERIFY(h.waitIdle());
    // While a transfer runs: the bar and the stop button; quitting asks, in
    // a loop of its own.
    h.emu->add_fault(wfemu::Fault::make("/2/files/download", wfemu::FaultAction::stall));
    const QString other = h.dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    c.transferQueue()->download(inD, other);
    QTRY_VERIFY(stopButton(c)->isVisible());
    walker.walk(c.mainWindow());
    QTimer::singleShot(0, this, [&walker] {
        QVERIFY(QTest::qWaitFor([] { return shownWindow("quitAlert") != nullptr; }, 10000));
        walker.walk(shownWindow("quitAlert"));
        clickText(shownWindow("quitAlert"), "button.cancel");
    });
    c.perform(WFAction::Quit);
    QCOMPARE(h.terminations, 0);
    h.emu->clear_faults();
    c.perform(WFAction::StopTransfer);
    QVERIFY(h.waitIdle());
}

void TestAccess::menuItemsHaveUniqueMnemonics_data() {
    everyControlIsNamed_data();
}

void TestAccess::menuItemsHaveUniqueMnemonics() {
    QFETCH(QLocale, locale);
    QVERIFY(WFInstallStringTable(locale));
    Harness h;
    h.emu->put_file("/a.txt", "alpha");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    // The menu bar's menus and their submenus, the table's context menu and
    // the transfers panel's.
    QList<QMenu *> menus;
    for (QAction *a : c.mainWindow()->menuBar()->actions())
        if (a->menu())
            menus << a->menu();
    clickRows(c, {rowOf(c, QStringLiteral("a.txt"))});
    QMetaObject::invokeMethod(fileList(c), "customContextMenuRequested",
                              Q_ARG(QPoint, rowCenter(c, QStringLiteral("a.txt"))));
    QTRY_VERIFY(child<QMenu>(c, "contextMenu"));
    menus << child<QMenu>(c, "contextMenu");
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    c.transferQueue()->download({rows(c).at(0)}, down);
    QVERIFY(h.waitIdle());
    auto *panel = child<QTableView>(c, "transferTable");
    panel->selectRow(0);
    QMetaObject::invokeMethod(panel, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    QTRY_VERIFY(child<QMenu>(c, "transferMenu"));
    menus << child<QMenu>(c, "transferMenu");
    QStringList problems;
    int items = 0;
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QHash<QString, QString> taken;
        for (QAction *a : menus.at(i)->actions()) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                menus << a->menu();
            ++items;
            const QString key = mnemonicOf(a->text()).toUpper();
            const QString what =
                menus.at(i)->objectName() + QStringLiteral(" \"") + a->text() + QLatin1Char('"');
            if (key.isEmpty())
                problems << what + QStringLiteral(": no mnemonic");
            else if (taken.contains(key))
                problems << what + QStringLiteral(": mnemonic taken by ") + taken.value(key);
            else
                taken.insert(key, a->text());
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(items > 30);
    // The menu titles themselves, in the menu bar.
    QHash<QString, QString> titles;
    for (QAction *a : c.mainWindow()->menuBar()->actions()) {
        const QString key = mnemonicOf(a->text()).toUpper();
        QVERIFY2(!key.isEmpty() && !titles.contains(key), qPrintable(a->text()));
        titles.insert(key, a->text());
    }
}

void TestAccess::rowsReadOutWhole_data() {
    everyControlIsNamed_data();
}

void TestAccess::rowsReadOutWhole() {
    QFETCH(QLocale, locale);
    QVERIFY(WFInstallStringTable(locale));
    Harness h;
    h.emu->put_file("/report.pdf", std::string(3000, 'r'), "2021-06-01T08:00:00Z");
    h.emu->put_folder("/Photos");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    activate(c);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(fileList(c));
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->text(QAccessible::Name), WFText("a11y.table"));
    const int file = rowOf(c, QStringLiteral("report.pdf"));
    const WFEntry entry = rows(c).at(file);
    // Any cell of the row reads out the whole row; the picture says the kind.
    for (int column : {int(WFColumnIcon), int(WFColumnName), int(WFColumnModified)}) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(file, column);
        QVERIFY(cell);
        const QString row = cell->text(QAccessible::Description);
        for (const QString &part :
             {entry.name(), WFSizeText(3000), entry.kind(), WFDateTimeText(entry.shownModified())})
            QVERIFY2(row.contains(part), qPrintable(row + QStringLiteral(" lacks ") + part));
    }
    QCOMPARE(table->tableInterface()->cellAt(file, WFColumnIcon)->text(QAccessible::Name),
             entry.kind());
    QCOMPARE(table->tableInterface()->cellAt(file, WFColumnName)->text(QAccessible::Name),
             entry.name());
    QCOMPARE(fileList(c)
                 ->model()
                 ->headerData(WFColumnIcon, Qt::Horizontal, Qt::AccessibleTextRole)
                 .toString(),
             WFText("a11y.col.icon"));
    // A folder has no size to read out.
    const QString folder = table->tableInterface()
                               ->cellAt(rowOf(c, QStringLiteral("Photos")), WFColumnName)
                               ->text(QAccessible::Description);
    QVERIFY2(folder.startsWith(QStringLiteral("Photos") + WFText("a11y.separator")) &&
                 !folder.contains(QStringLiteral("--")),
             qPrintable(folder));

    // The transfers panel's rows: name, direction, bytes and state.
    const QString down = h.dir.filePath(QStringLiteral("down"));
    QVERIFY(QDir().mkpath(down));
    c.transferQueue()->download({entry}, down);
    QVERIFY(h.waitIdle());
    QAccessibleInterface *panel =
        QAccessible::queryAccessibleInterface(child<QTableView>(c, "transferTable"));
    QVERIFY(panel && panel->tableInterface());
    QCOMPARE(panel->text(QAccessible::Name), WFText("panel.title"));
    const QString transfer = panel->tableInterface()->cellAt(0, 0)->text(QAccessible::Description);
    for (const QString &part : {QStringLiteral("report.pdf"), WFText("panel.dir.down"),
                                WFText("panel.state.done"), WFSizeText(3000)})
        QVERIFY2(transfer.contains(part), qPrintable(transfer + QStringLiteral(" lacks ") + part));
}

void TestAccess::legibleWithDarkAndHighContrastPalettes_data() {
    QTest::addColumn<int>("palette");
    QTest::newRow("dark") << 0;
    QTest::newRow("high contrast, black") << 1;
    QTest::newRow("high contrast, white") << 2;
}

void TestAccess::legibleWithDarkAndHighContrastPalettes() {
    QFETCH(int, palette);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(paletteAt(palette));
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    Harness h;
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    const QColor window = c.mainWindow()->palette().color(QPalette::Window);
    QCOMPARE(window, paletteAt(palette).color(QPalette::Window));
    // The failure red stands out from the window as text must.
    c.setStatus(QStringLiteral("The folder could not be listed."), true);
    const QColor red = statusField(c)->palette().color(QPalette::WindowText);
    QVERIFY2(WFContrastRatio(red, window) >= 4.5, qPrintable(red.name()));
    QVERIFY(red.red() > red.green() && red.red() > red.blue());
    // Without an error the line has the window's own text colour.
    c.setStatus(QStringLiteral("3 items"), false);
    QCOMPARE(statusField(c)->palette().color(QPalette::WindowText),
             paletteAt(palette).color(QPalette::WindowText));
    // Every opaque point of the drawn pictures stands out from the toolbar.
    for (const char *id : {"back", "forward", "refresh", "upload", "download", "connect"}) {
        const QImage img = toolItem(c, id)->icon().pixmap(QSize(32, 32), 1.0).toImage();
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.alpha() < 255)
                    continue;
                ++opaque;
                QVERIFY2(WFContrastRatio(px, window) >= 3.0,
                         qPrintable(QStringLiteral("%1 at %2,%3: %4 on %5")
                                        .arg(QLatin1String(id))
                                        .arg(x)
                                        .arg(y)
                                        .arg(px.name(), window.name())));
            }
        QVERIFY2(opaque > 40, id);
    }
}

void TestAccess::sharpAtScaleTwo() {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2"))
        QSKIP("run with QT_SCALE_FACTOR=2 (the test's second run)");
    Harness h;
    h.emu->put_folder("/Photos");
    h.emu->put_file("/a.txt", "a");
    QVERIFY(h.launch());
    WFController &c = *h.controller;
    QTRY_VERIFY(c.mainWindow()->isVisible());
    QCOMPARE(c.mainWindow()->devicePixelRatioF(), 2.0);
    // The toolbar's pictures are painted for the device pixels.
    int buttons = 0;
    for (QToolButton *b : mainToolbar(c)->findChildren<QToolButton *>()) {
        if (!b->defaultAction() || b->icon().isNull())
            continue;
        ++buttons;
        const QPixmap pm = b->icon().pixmap(b->iconSize(), b->devicePixelRatioF());
        QCOMPARE(pm.devicePixelRatio(), 2.0);
        QCOMPARE(pm.size(), b->iconSize() * 2);
    }
    QVERIFY(buttons >= 8);
    // And the table's: the folder and file pictures have their 2x pixels.
    for (const QString &name : {QStringLiteral("Photos"), QStringLiteral("a.txt")}) {
        const QIcon icon = qvariant_cast<QIcon>(
            tableModel(c)->index(rowOf(c, name), WFColumnIcon).data(Qt::DecorationRole));
        const QPixmap pm = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pm.devicePixelRatio(), 2.0);
        QCOMPARE(pm.size(), QSize(32, 32));
    }
    const QPixmap shot = c.mainWindow()->grab();
    QCOMPARE(shot.devicePixelRatio(), 2.0);
    QCOMPARE(shot.size(), c.mainWindow()->size() * 2);
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
