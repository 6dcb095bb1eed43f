// The sign-in sheet with real widgets, offscreen: layout, states, code
// normalization, the busy state, the copy button, and the phone method end to
// end over loopback HTTP against the real hand-off server.
#include "ui/WFLoginPanel.h"
#include "ui/WFColors.h"

#include "model/WFText.h"
#include "tests/ui/sheet_http.h"
#include "ui/WFQRCodeView.h"
#include "ui/WFSheetSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Plays the owner of the sheet. It records each submitted code and never answers, so after a
// submission the panel stays busy until the test itself calls showError() for a refusal or end()
// for success.
struct Target final : WFLoginPanelTarget {
    QStringList codes;
    QByteArray pkce; // the pair as the target copied it at submission
    void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) override {
        codes.append(code);
        // Copies the raw bytes of the whole struct, because the panel zeroes its pair in end() and
        // a kept pointer would then read zeros.
        pkce = QByteArray(reinterpret_cast<const char *>(panel->pkce()), sizeof(dbx_pkce));
    }
};

int loopback(char *buf, size_t size) {
    std::snprintf(buf, size, "127.0.0.1");
    return 0;
}

// Looks at each byte of the struct rather than at its strings, so a wipe that merely put a
// terminator at the start of the verifier would not pass.
bool allZero(const dbx_pkce *p) {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; i < sizeof *p; ++i)
        if (b[i])
            return false;
    return true;
}

// What a phone's camera would read from the sheet's QR code: the view
// rendered as it is laid out, decoded by zbarimg. Empty when it cannot tell.
QString scan(WFQRView *view, const QString &zbarimg) {
    // The directory is deleted when this object goes out of scope, so it has to live until zbarimg
    // has finished reading the picture.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("qr.png"));
    QImage image(view->size(), QImage::Format_RGB32);
    view->render(&image);
    if (!image.save(png, "PNG"))
        return QString();
    QProcess p;
    // Callers compare the output with the address character for character, so it must be the
    // decoded data alone: --raw leaves out the symbol type that normally precedes it, and -q the
    // closing statistics.
    p.start(zbarimg, {QStringLiteral("--nodbus"), QStringLiteral("--raw"), QStringLiteral("-q"),
                      QStringLiteral("-Sbinary"), png});
    // Also false when the program could not be started. The empty result matches no address, so
    // the calling test fails instead of hanging.
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestLoginPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void normalizeCode_data();
    void normalizeCode();
    void layout();
    void opensInPhoneStepOne();
    void newPairAndAddressEachTime();
    void noPairNoSheet();
    void noAddressOpensTyping();
    void typedCodeCountAndConnect();
    void codeFieldShowsUnderscores();
    void emptyCodeIsNeverSubmitted();
    void busyStateAndShowError();
    void escapeWhileBusyDoesNothing();
    void escapeClosesAndWipes();
    void nextWithoutServerShowsNoServer();
    void switchingMethodStopsServer();
    void returnKeyFollowsStep();
    void copyButtonCopiesShownAddress();
    void qrCodeScansToShownAddress();
    void phoneRoundTrip();
    void codeAfterServerStoppedIsDropped();
    void windowGoesFirst();

private:
    // Finds a widget of the sheet by its object name. The result is null if the name is unknown or
    // the type differs, and most tests use it unchecked, so renaming a widget in the panel means
    // changing the names here too. It must not be called once panel() is null, as it is after the
    // window's destruction.
    template <typename T> T *find(const char *name) {
        return m_panel->panel()->findChild<T *>(QLatin1String(name));
    }
    void beginPhone();
    QUrl startServer();

    // Declared in this order so that destruction without cleanup() also runs backwards: the panel
    // goes first, then the target it points to, then the window.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<WFLoginPanel> m_panel;
    // Counts calls of the beeper that init() installs, so a test can tell a signalled failure from
    // a silent return.
    int m_beeps = 0;
};

void TestLoginPanel::initTestCase() {
    // Expected texts are looked up with WFText as well, so the tests check which string is shown,
    // not its wording. Without a table those comparisons would mean little, hence the check before
    // anything else runs.
    QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
}

// Qt Test runs this before each test function and each data row, so no pair, server or typed code
// carries over. The window is shown first because the sheet attaches to it.
void TestLoginPanel::init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
    m_target = std::make_unique<Target>();
    m_panel = std::make_unique<WFLoginPanel>(m_target.get());
    // The default for the tests is a working address, which makes the sheet open in the phone
    // method. Tests of the typing method replace the provider before they call beginForWindow().
    m_panel->setAddressProvider(loopback);
    m_beeps = 0;
    m_panel->setBeeper([this] { ++m_beeps; });
}

// The panel holds a plain pointer to the target, so it has to be gone before the target is. In
// windowGoesFirst the window is already gone and its reset does nothing.
void TestLoginPanel::cleanup() {
    m_panel.reset();
    m_target.reset();
    m_window.reset();
}

// A failing QVERIFY in here returns from this helper only. The calling test is marked as failed
// but carries on with its next line.
void TestLoginPanel::beginPhone() {
    m_panel->beginForWindow(m_window.get());
    QVERIFY(m_panel->panel()->isVisible());
    QVERIFY(m_panel->byPhone());
}

// Presses the real button, which toggles: call this in step 1 only, since in step 2 the same press
// would stop the server. Returns the address as the sheet shows it, or an empty URL when no server
// came up.
QUrl TestLoginPanel::startServer() {
    QTest::mouseClick(find<QPushButton>("nextButton"), Qt::LeftButton);
    if (!m_panel->serverRunning())
        return QUrl();
    return QUrl(find<QPlainTextEdit>("urlField")->toPlainText());
}

// The rows pin two separate rules: ordinary spaces vanish wherever they are, while other white
// space is removed only at the ends. So "\t\r\n x y \n\t" loses its ends to give "x y", then its
// inner space to give "xy", but the tab in "ab\tcd" stays.
void TestLoginPanel::normalizeCode_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("spaces inside and a trailing line break")
        << QStringLiteral("abc def\n") << QStringLiteral("abcdef");
    QTest::newRow("tab inside stays") << QStringLiteral("ab\tcd") << QStringLiteral("ab\tcd");
    QTest::newRow("line break inside stays")
        << QStringLiteral("ab\ncd") << QStringLiteral("ab\ncd");
    QTest::newRow("white space at both ends")
        << QStringLiteral("\t\r\n x y \n\t") << QStringLiteral("xy");
    // The ideographic space and the no-break space lie outside ASCII, so a trim that knew only
    // ASCII white space would leave them in the code.
    QTest::newRow("wide spaces at the ends")
        << QStringLiteral("\u3000abc\u00a0") << QStringLiteral("abc");
    // A null and an empty QString compare equal, so these last rows ask for an empty result of
    // either kind.
    QTest::newRow("only spaces") << QStringLiteral("     ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLoginPanel::normalizeCode() {
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QCOMPARE(WFLoginPanel::normalizeCode(typed), code);
}

// Measures the sheet before it has been opened: the geometry must be complete after construction.
// Only the parent and the modality are set by beginForWindow(), so they are checked at the end.
void TestLoginPanel::layout() {
    QDialog *p = m_panel->panel();
    QCOMPARE(p->size(), QSize(580, 450));
    // Equal limits make the sheet impossible to resize, which is what lets the fixed frames below
    // hold.
    QCOMPARE(p->minimumSize(), p->maximumSize());
    QVERIFY(p->windowTitle().isEmpty());
    // Frames from the bottom left (x, y, w, h) as they land in Qt's
    // top-left coordinates: y' = 450 - y - h.
    const struct {
        const char *name;
        QRect rect;
    } frames[] = {
        {"titleLabel", {20, 14, 540, 18}},      {"qrView", {20, 44, 244, 244}},
        {"stepField", {282, 44, 280, 106}},     {"urlLabel", {282, 164, 280, 34}},
        {"urlField", {282, 202, 278, 48}},      {"copyButton", {276, 258, 150, 32}},
        {"methodLabel", {20, 306, 130, 18}},    {"methodMatrix", {150, 305, 410, 20}},
        {"hintField", {20, 336, 410, 44}},      {"nextButton", {440, 338, 124, 32}},
        {"countField", {454, 345, 108, 17}},    {"spinner", {20, 412, 16, 16}},
        {"messageField", {42, 394, 310, 48}},   {"cancelButton", {356, 406, 104, 32}},
        {"connectButton", {460, 406, 104, 32}},
    };
    // For cancelButton the formula gives 450 - 12 - 32 = 406, so its bottom edge is 12 above that
    // of the sheet. nextButton and countField overlap in this table; that works because the phone
    // method shows only the first and the typing method only the second.
    for (const auto &f : frames) {
        auto *w = find<QWidget>(f.name);
        QVERIFY2(w, f.name);
        // geometry() is relative to the parent, so it can be compared only for direct children of
        // the sheet. A widget nested deeper yields a null rectangle and fails, instead of matching
        // by chance in other coordinates.
        QCOMPARE(w->parentWidget() == p ? w->geometry() : QRect(), f.rect);
    }
    // The code field grows down from its frame as far as its font needs,
    // clear of the message below.
    const QRect code = find<QLineEdit>("codeField")->geometry();
    QCOMPARE(code.topLeft(), QPoint(20, 340));
    QCOMPARE(code.width(), 430);
    QVERIFY(code.height() >= 24);
    // The message starts at 394 and the field at 340. As bottom() is the last row inside, 340 +
    // height - 1 must stay below 394, which leaves heights from 24 to 54.
    QVERIFY(code.bottom() < find<QLabel>("messageField")->y());
    QCOMPARE(find<QRadioButton>("phoneRadio")->geometry().size(), QSize(200, 20));
    QCOMPARE(find<QRadioButton>("typeRadio")->geometry().size(), QSize(200, 20));
    QVERIFY(find<QRadioButton>("phoneRadio")->x() < find<QRadioButton>("typeRadio")->x());
    QVERIFY(find<QLabel>("titleLabel")->font().bold());
    QCOMPARE(find<QLabel>("countField")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QFont codeFont = find<QLineEdit>("codeField")->font();
    QCOMPARE(codeFont.pointSize(), 14);
    // Fixed pitch wherever the system has such a font, also where the
    // system's monospace family resolves to one that is not (as with CJK
    // fonts under a Japanese locale).
    bool anyFixed = false;
    // Both questions are needed: the database tells what a family claims to be, QFontInfo what the
    // font really resolves to at this size. On a system with no such font the check is left out.
    for (const QString &family : QFontDatabase::families())
        anyFixed = anyFixed || (QFontDatabase::isFixedPitch(family) &&
                                QFontInfo(QFont(family, 14)).fixedPitch());
    if (anyFixed)
        QVERIFY2(QFontInfo(codeFont).fixedPitch(), qPrintable(QFontInfo(codeFont).family()));
    QVERIFY(find<QPlainTextEdit>("urlField")->isReadOnly());
    QCOMPARE(find<QLabel>("titleLabel")->text(), WFText("login.title"));
    QCOMPARE(find<QPushButton>("copyButton")->text(), WFText("login.copy"));
    QCOMPARE(find<QPushButton>("cancelButton")->text(), WFText("button.cancel"));
    QCOMPARE(find<QPushButton>("connectButton")->text(), WFText("button.connect"));
    QCOMPARE(find<QRadioButton>("phoneRadio")->text(), WFText("login.method.phone"));
    QCOMPARE(find<QRadioButton>("typeRadio")->text(), WFText("login.method.type"));

    m_panel->beginForWindow(m_window.get());
    QCOMPARE(p->parentWidget(), m_window.get());
    QCOMPARE(p->windowModality(), Qt::WindowModal);
}

void TestLoginPanel::opensInPhoneStepOne() {
    beginPhone();
    QVERIFY(!m_panel->serverRunning());
    QVERIFY(!m_panel->isBusy());
    QVERIFY(find<QLabel>("hintField")->isVisible());
    QCOMPARE(find<QLabel>("hintField")->text(), WFText("login.hint1"));
    auto *next = find<QPushButton>("nextButton");
    QVERIFY(next->isVisible());
    QCOMPARE(next->text(), WFText("button.next"));
    // The default button is the one Return presses in a dialog, so this also fixes what the
    // keyboard does in step 1.
    QVERIFY(next->isDefault());
    QVERIFY(!find<QLineEdit>("codeField")->isVisible());
    QVERIFY(!find<QLabel>("countField")->isVisible());
    QVERIFY(!find<QPushButton>("connectButton")->isVisible());
    QVERIFY(!find<QPushButton>("connectButton")->isDefault());
    QVERIFY(find<QRadioButton>("phoneRadio")->isEnabled());
    QVERIFY(find<QRadioButton>("phoneRadio")->toolTip().isEmpty());
    QVERIFY(find<QLabel>("messageField")->text().isEmpty());
    QVERIFY(!find<WFSpinner>("spinner")->isVisible());
    QCOMPARE(find<QLabel>("stepField")->text(), WFText("login.step1"));
    QCOMPARE(find<QPlainTextEdit>("urlField")->toPlainText(), m_panel->authorizeURL());
    const QString challenge = QString::fromLatin1(m_panel->pkce()->challenge);
    // The challenge is a SHA-256 hash in base64url without padding: 32 bytes are 256 bits, and at
    // 6 bits a character that takes 43 characters.
    QCOMPARE(challenge.size(), 43);
    QVERIFY(m_panel->authorizeURL().contains(QStringLiteral("code_challenge=") + challenge));
    QVERIFY(m_panel->authorizeURL().contains(QStringLiteral("/oauth2/authorize?client_id=%1&")
                                                 .arg(QString::fromUtf8(dbx_default_app_key()))));
    // The QR code holds the address shown.
    WFQRView expected;
    expected.setText(m_panel->authorizeURL());
    // Equal symbol sizes show only that the two texts need the same size of code.
    // qrCodeScansToShownAddress compares the content itself where zbarimg is installed.
    QCOMPARE(find<WFQRView>("qrView")->symbolSize(), expected.symbolSize());
    QVERIFY(find<WFQRView>("qrView")->symbolSize() > 0);
}

void TestLoginPanel::newPairAndAddressEachTime() {
    beginPhone();
    // Copied before end(), which zeroes the pair in place. The address is kept too, because it
    // must change along with the pair: it carries the challenge.
    const QByteArray first(m_panel->pkce()->verifier);
    const QString firstURL = m_panel->authorizeURL();
    m_panel->end();
    QVERIFY(allZero(m_panel->pkce()));
    m_panel->beginForWindow(m_window.get());
    QCOMPARE(QByteArray(m_panel->pkce()->verifier).size(), 43);
    QVERIFY(QByteArray(m_panel->pkce()->verifier) != first);
    QVERIFY(m_panel->authorizeURL() != firstURL);
}

void TestLoginPanel::noPairNoSheet() {
    // Fails the way a pair maker may fail: the output is cleared and the result is nonzero. The
    // sheet must then stay closed, since without a pair no authorization address can be built.
    m_panel->setPairMaker([](dbx_pkce *out) {
        dbx_pkce_clear(out);
        return -1;
    });
    // Planted so that the check further down proves something: even an opening that fails has to
    // empty the code field.
    find<QLineEdit>("codeField")->setText(QStringLiteral("left over"));
    m_panel->beginForWindow(m_window.get());
    QCOMPARE(m_beeps, 1);
    QVERIFY(!m_panel->panel()->isVisible());
    QVERIFY(find<QLineEdit>("codeField")->text().isEmpty());
    // Null brings back a working pair maker. The next opening succeeds and the count stays at 1,
    // so the earlier failure left nothing behind.
    m_panel->setPairMaker(nullptr);
    m_panel->beginForWindow(m_window.get());
    QVERIFY(m_panel->panel()->isVisible());
    QCOMPARE(m_beeps, 1);
}

void TestLoginPanel::noAddressOpensTyping() {
    m_panel->setAddressProvider([](char *buf, size_t) {
        buf[0] = 'x'; // junk left by a failed lookup must not count as an address
        return -1;
    });
    m_panel->beginForWindow(m_window.get());
    QVERIFY(!m_panel->byPhone());
    QVERIFY(find<QRadioButton>("typeRadio")->isChecked());
    QVERIFY(!find<QRadioButton>("phoneRadio")->isEnabled());
    QVERIFY(find<QRadioButton>("typeRadio")->isEnabled());
    // The sheet says why the phone method is off.
    auto *message = find<QLabel>("messageField");
    QCOMPARE(message->text(), WFText("login.noaddress"));
    // The reason is a notice, not a failure of something the user did, so it must not have the
    // error colour.
    QVERIFY(message->palette().color(QPalette::WindowText) !=
            WFErrorTextColor(QApplication::palette()));
    QCOMPARE(find<QRadioButton>("phoneRadio")->toolTip(), WFText("login.noaddress"));
    QVERIFY(find<QLineEdit>("codeField")->isVisible());
    QVERIFY(find<QLabel>("countField")->isVisible());
    QVERIFY(!find<QLabel>("hintField")->isVisible());
    QVERIFY(!find<QPushButton>("nextButton")->isVisible());
    auto *connectButton = find<QPushButton>("connectButton");
    QVERIFY(connectButton->isVisible());
    QVERIFY(connectButton->isDefault());
    QVERIFY(!connectButton->isEnabled());
    // Asks the sheet which child holds its focus instead of asking the application, so the answer
    // doesn't depend on the window being active.
    QCOMPARE(m_panel->panel()->focusWidget(), find<QLineEdit>("codeField"));
    QCOMPARE(find<QPlainTextEdit>("urlField")->toPlainText(), m_panel->authorizeURL());

    // A refusal takes the line; the reason comes back when it is cleared.
    QTest::keyClicks(find<QLineEdit>("codeField"), QStringLiteral("abc"));
    m_panel->submit();
    m_panel->showError(QStringLiteral("refused"));
    QCOMPARE(message->text(), QStringLiteral("refused"));
    // This button is already checked, so the method doesn't change; the click still has to clear
    // the refusal and put the standing reason back.
    QTest::mouseClick(find<QRadioButton>("typeRadio"), Qt::LeftButton);
    QCOMPARE(message->text(), WFText("login.noaddress"));
}

void TestLoginPanel::typedCodeCountAndConnect() {
    m_panel->setAddressProvider(nullptr);
    m_panel->beginForWindow(m_window.get());
    auto *field = find<QLineEdit>("codeField");
    auto *count = find<QLabel>("countField");
    QCOMPARE(count->text(), WFText("login.count").arg(0).arg(43));
    QTest::keyClicks(field, QStringLiteral(" abc def "));
    // Nine characters are typed, three of them spaces, so the count is 6: it follows the
    // normalized code, not the text in the field.
    QCOMPARE(count->text(), WFText("login.count").arg(6).arg(43));
    // Guards the comparison above: if the string ignored its number, 6 and 9 would read the same
    // and a wrong count would go unnoticed.
    QVERIFY(count->text() != WFText("login.count").arg(9).arg(43));
    QVERIFY(find<QPushButton>("connectButton")->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_target->codes, QStringList{QStringLiteral("abcdef")});
    // The target copies the pair while it is still there.
    QCOMPARE(m_target->pkce, QByteArray(reinterpret_cast<const char *>(m_panel->pkce()), 88));
    QVERIFY(m_panel->isBusy());
}

void TestLoginPanel::codeFieldShowsUnderscores() {
    // Codes hold "_" and "-": an underscore cut off below reads as a space.
    m_panel->setAddressProvider(nullptr);
    m_panel->beginForWindow(m_window.get());
    auto *field = find<QLineEdit>("codeField");
    // A blinking cursor could be in one picture and not in the other, and its pixels would count
    // as text.
    find<QPushButton>("cancelButton")->setFocus(); // no cursor in the field
    // The field's own rows of pixels that differ from its empty self: what
    // the text paints.
    auto inked = [field](const QString &text) {
        field->setText(QString());
        const QImage empty = field->grab().toImage();
        field->setText(text);
        const QImage shot = field->grab().toImage();
        QList<int> rows;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != empty.pixel(x, y)) {
                    rows.append(y);
                    break;
                }
        return rows;
    };
    const QList<int> underscores = inked(QStringLiteral("________"));
    QVERIFY2(!underscores.isEmpty(), "the underscores are not drawn");
    // Below the dashes, where a reader tells "_" from "-".
    const QList<int> dashes = inked(QStringLiteral("--------"));
    QVERIFY(!dashes.isEmpty());
    QVERIFY(underscores.first() > dashes.last());
    // And the whole of the font's height fits the field's text area.
    const QFontMetrics fm(field->font());
    QStyleOptionFrame option;
    option.initFrom(field);
    // The style's own rectangle for the text, inside the frame. If it were lower than the font,
    // descenders and underscores would be clipped even though the widget itself looks tall enough.
    const QRect text = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    QVERIFY2(text.height() >= fm.height(),
             qPrintable(QStringLiteral("%1 < %2").arg(text.height()).arg(fm.height())));
}

void TestLoginPanel::emptyCodeIsNeverSubmitted() {
    m_panel->setAddressProvider(nullptr);
    m_panel->beginForWindow(m_window.get());
    auto *field = find<QLineEdit>("codeField");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("    "));
    QVERIFY(!find<QPushButton>("connectButton")->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    // Calls submit() directly, past the disabled button and the key handling, so the refusal of an
    // empty code has to be in submit() itself. Four spaces normalize to nothing and count as
    // empty.
    m_panel->submit();
    QVERIFY(m_target->codes.isEmpty());
    QVERIFY(!m_panel->isBusy());
}

void TestLoginPanel::busyStateAndShowError() {
    m_panel->setAddressProvider(nullptr);
    m_panel->beginForWindow(m_window.get());
    auto *field = find<QLineEdit>("codeField");
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
    QCOMPARE(m_target->codes.size(), 1);
    QVERIFY(m_panel->isBusy());
    auto *message = find<QLabel>("messageField");
    QCOMPARE(message->text(), WFText("login.connecting"));
    QVERIFY(message->palette().color(QPalette::WindowText) !=
            WFErrorTextColor(QApplication::palette()));
    QVERIFY(find<WFSpinner>("spinner")->isSpinning());
    QVERIFY(find<WFSpinner>("spinner")->isVisible());
    for (const char *name : {"connectButton", "cancelButton", "nextButton"})
        QVERIFY2(!find<QPushButton>(name)->isEnabled(), name);
    QVERIFY(!field->isEnabled());
    QVERIFY(!find<QRadioButton>("typeRadio")->isEnabled());
    // A second press while busy does nothing.
    m_panel->submit();
    QCOMPARE(m_target->codes.size(), 1);

    // The answer the target gives on a refusal. The sheet must become usable again with the code
    // still in the field, which is why Connect is enabled at once.
    m_panel->showError(QStringLiteral("The code was refused."));
    QVERIFY(!m_panel->isBusy());
    QVERIFY(!find<WFSpinner>("spinner")->isVisible());
    QCOMPARE(message->text(), QStringLiteral("The code was refused."));
    QCOMPARE(message->palette().color(QPalette::WindowText),
             WFErrorTextColor(QApplication::palette()));
    QVERIFY(field->isEnabled());
    QVERIFY(find<QPushButton>("connectButton")->isEnabled());
    QCOMPARE(m_panel->panel()->focusWidget(), field);
    QVERIFY(m_panel->panel()->isVisible());
}

// Tries the three ways out: the key, cancel() and closing the dialog. The pair must survive them
// all, because the code being checked belongs to it, and so would another try after a refusal.
void TestLoginPanel::escapeWhileBusyDoesNothing() {
    m_panel->setAddressProvider(nullptr);
    m_panel->beginForWindow(m_window.get());
    QTest::keyClicks(find<QLineEdit>("codeField"), QStringLiteral("abc"));
    m_panel->submit();
    QVERIFY(m_panel->isBusy());
    QTest::keyClick(m_panel->panel(), Qt::Key_Escape);
    m_panel->cancel();
    m_panel->panel()->close();
    QVERIFY(m_panel->panel()->isVisible());
    QVERIFY(!allZero(m_panel->pkce()));
    QVERIFY(m_panel->isBusy());
}

void TestLoginPanel::escapeClosesAndWipes() {
    beginPhone();
    // The server is started first so that Escape has all there is to clean up: sheet, server, pair
    // and typed code.
    QVERIFY(!startServer().isEmpty());
    QTest::keyClick(m_panel->panel(), Qt::Key_Escape);
    QVERIFY(!m_panel->panel()->isVisible());
    QVERIFY(allZero(m_panel->pkce()));
    QVERIFY(!m_panel->serverRunning());
    QVERIFY(find<QLineEdit>("codeField")->text().isEmpty());
    // The cancel button takes the same way.
    m_panel->beginForWindow(m_window.get());
    QTest::mouseClick(find<QPushButton>("cancelButton"), Qt::LeftButton);
    QVERIFY(!m_panel->panel()->isVisible());
    QVERIFY(allZero(m_panel->pkce()));
    // Closing on the user's wish is no failure, so neither way may beep.
    QCOMPARE(m_beeps, 0);
}

void TestLoginPanel::nextWithoutServerShowsNoServer() {
    // Not an IPv4 address: the server refuses before touching any network.
    m_panel->setAddressProvider([](char *buf, size_t size) {
        // The provider reports success, so the phone method is offered and the failure comes only
        // when Next starts the server. The sheet must then remain in step 1 with its address
        // unchanged.
        std::snprintf(buf, size, "no-such-address");
        return 0;
    });
    beginPhone();
    QTest::mouseClick(find<QPushButton>("nextButton"), Qt::LeftButton);
    QVERIFY(!m_panel->serverRunning());
    auto *message = find<QLabel>("messageField");
    QCOMPARE(message->text(), WFText("login.noserver"));
    QCOMPARE(message->palette().color(QPalette::WindowText),
             WFErrorTextColor(QApplication::palette()));
    QCOMPARE(find<QPlainTextEdit>("urlField")->toPlainText(), m_panel->authorizeURL());
    QCOMPARE(find<QLabel>("stepField")->text(), WFText("login.step1"));
    QCOMPARE(find<QPushButton>("nextButton")->text(), WFText("button.next"));
    QCOMPARE(find<QLabel>("hintField")->text(), WFText("login.hint1"));
}

void TestLoginPanel::switchingMethodStopsServer() {
    beginPhone();
    const QUrl page = startServer();
    QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(find<QLabel>("stepField")->text(), WFText("login.step2"));
    QCOMPARE(find<QLabel>("hintField")->text(), WFText("login.hint2"));
    QCOMPARE(find<QPushButton>("nextButton")->text(), WFText("button.back"));
    QVERIFY(!find<QPushButton>("nextButton")->isDefault());
    WFQRView expected;
    expected.setText(page.toString());
    QCOMPARE(find<WFQRView>("qrView")->symbolSize(), expected.symbolSize());
    // Shows that the page really is served, without which its absence after the switch would prove
    // nothing.
    QCOMPARE(sheetHttpGet(page).status, 200);

    QTest::mouseClick(find<QRadioButton>("typeRadio"), Qt::LeftButton);
    QVERIFY(!m_panel->byPhone());
    QVERIFY(!m_panel->serverRunning());
    QCOMPARE(find<QPlainTextEdit>("urlField")->toPlainText(), m_panel->authorizeURL());
    QCOMPARE(find<QLabel>("stepField")->text(), WFText("login.step1"));
    QCOMPARE(m_panel->panel()->focusWidget(), find<QLineEdit>("codeField"));
    // The page is gone with the server.
    QVERIFY(sheetHttpGet(page).status != 200); // another test may own the port by now

    // Back in the phone method: step 1 again, with the authorization address.
    QTest::mouseClick(find<QRadioButton>("phoneRadio"), Qt::LeftButton);
    QVERIFY(m_panel->byPhone());
    QVERIFY(!m_panel->serverRunning());
    QCOMPARE(find<QPushButton>("nextButton")->text(), WFText("button.next"));
}

void TestLoginPanel::returnKeyFollowsStep() {
    beginPhone();
    // Sent to the sheet, not to the button, so it works only because Next is the default button.
    QTest::keyClick(m_panel->panel(), Qt::Key_Return);
    QVERIFY(m_panel->serverRunning());
    // Back has no key equivalent: Return leaves step 2 alone.
    QTest::keyClick(m_panel->panel(), Qt::Key_Return);
    QVERIFY(m_panel->serverRunning());
    QTest::mouseClick(find<QPushButton>("nextButton"), Qt::LeftButton);
    QVERIFY(!m_panel->serverRunning());
    QCOMPARE(find<QLabel>("stepField")->text(), WFText("login.step1"));
}

void TestLoginPanel::copyButtonCopiesShownAddress() {
    beginPhone();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Emptied so that text left on the clipboard by something else cannot make the first
    // comparison pass.
    clipboard->clear();
    auto *copy = find<QPushButton>("copyButton");
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(clipboard->text(), m_panel->authorizeURL());
    const QUrl page = startServer();
    QVERIFY(page.isValid());
    // The same button in step 2 has to copy the server's page instead: it follows the field, not
    // the authorization address.
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(clipboard->text(), page.toString());
}

void TestLoginPanel::qrCodeScansToShownAddress() {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        QSKIP("zbarimg is not installed");
    beginPhone();
    auto *qr = find<WFQRView>("qrView");
    QCOMPARE(scan(qr, zbarimg), m_panel->authorizeURL());
    const QUrl page = startServer();
    QVERIFY(page.isValid());
    QCOMPARE(scan(qr, zbarimg), page.toString());
}

void TestLoginPanel::phoneRoundTrip() {
    beginPhone();
    const QUrl page = startServer();
    QCOMPARE(page.scheme(), QStringLiteral("http"));
    QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));
    // A slash and 32 characters.
    QCOMPARE(page.path().size(), 33);
    // The signal's argument tells whether the code was taken (true) or dropped (false). The spy
    // has to exist before the first post, or the counts below would be off by one.
    QSignalSpy arrived(m_panel.get(), &WFLoginPanel::codeArrived);

    // The phone opens the page, then sends the code through its form.
    const SheetHttpReply form = sheetHttpGet(page);
    QCOMPARE(form.status, 200);
    QVERIFY(form.body.contains("<form method=\"post\""));
    // The punctuation in this code needs no escaping in a form body, so it must reach the target
    // exactly as sent.
    const SheetHttpReply sent = sheetHttpPost(page, "code=XyZ-12_3.4~5");
    QCOMPARE(sent.status, 200);
    QVERIFY(!sent.body.contains("<form"));
    // The code comes from the server's thread and is delivered by the event loop, so it may arrive
    // some time after the reply. A plain comparison here could run too early.
    QTRY_COMPARE(m_target->codes, QStringList{QStringLiteral("XyZ-12_3.4~5")});
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.at(0).at(0).toBool(), true);
    QVERIFY(m_panel->isBusy());
    QCOMPARE(find<QLineEdit>("codeField")->text(), QStringLiteral("XyZ-12_3.4~5"));
    QCOMPARE(find<QLabel>("messageField")->text(), WFText("login.connecting"));

    // A second code while the first is with the target is dropped.
    QCOMPARE(sheetHttpPost(page, "code=second").status, 200);
    QTRY_COMPARE(arrived.size(), 2);
    QCOMPARE(arrived.at(1).at(0).toBool(), false);
    QCOMPARE(m_target->codes.size(), 1);

    // Refused: the server keeps running and the next code goes in at once.
    m_panel->showError(QStringLiteral("refused"));
    QVERIFY(m_panel->serverRunning());
    QVERIFY(!m_panel->isBusy());
    QCOMPARE(sheetHttpPost(page, "code=third").status, 200);
    QTRY_COMPARE(m_target->codes,
                 (QStringList{QStringLiteral("XyZ-12_3.4~5"), QStringLiteral("third")}));
    QVERIFY(m_panel->isBusy());

    // Accepted: the sheet closes, the server stops and the pair is wiped.
    m_panel->end();
    QVERIFY(!m_panel->panel()->isVisible());
    QVERIFY(!m_panel->serverRunning());
    QVERIFY(allZero(m_panel->pkce()));
    QVERIFY(!m_panel->isBusy());
    QVERIFY(sheetHttpGet(page).status != 200); // another test may own the port by now
}

void TestLoginPanel::codeAfterServerStoppedIsDropped() {
    beginPhone();
    const QUrl page = startServer();
    QSignalSpy arrived(m_panel.get(), &WFLoginPanel::codeArrived);
    // Nothing from here to toggleServer() may let the event loop deliver the code: the server
    // would still be running and the code would be submitted.
    QCOMPARE(sheetHttpPost(page, "code=late").status, 200);
    // Back to step 1 before the posted code is delivered: stopping joins the
    // server thread, so the code is already queued and finds no server.
    m_panel->toggleServer();
    QVERIFY(!m_panel->serverRunning());
    // The signal is sent for a dropped code too. Waiting for it shows that the code was delivered
    // and refused, not merely still on its way.
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(arrived.at(0).at(0).toBool(), false);
    QVERIFY(m_target->codes.isEmpty());
    QVERIFY(!m_panel->isBusy());
}

void TestLoginPanel::windowGoesFirst() {
    beginPhone();
    QVERIFY(!startServer().isEmpty());
    m_window.reset(); // takes the sheet with it
    QVERIFY(!m_panel->panel());
    // An answer can come after the window has closed, so showError() and end() must cope without a
    // sheet, and end() must leave the server stopped and the pair wiped all the same.
    m_panel->showError(QStringLiteral("late answer"));
    m_panel->end();
    QVERIFY(!m_panel->serverRunning());
    QVERIFY(allZero(m_panel->pkce()));
    // With no window to attach to, opening must be a quiet no-op: no crash and no beep.
    m_panel->beginForWindow(nullptr);
    QCOMPARE(m_beeps, 0);
}

// Builds the QApplication that widgets need and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLoginPanel)
#include "tst_loginpanel.moc"
