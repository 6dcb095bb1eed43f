#include "ui/WFLoginPanel.h"

#include "codeserver/code_server.h"
#include "model/WFText.h"
#include "ui/WFColors.h"
#include "ui/WFQRCodeView.h"
#include "ui/WFSheetSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPanelWidth = 580;
constexpr int kPanelHeight = 450;
// Shown as the total beside the code field. It is not enforced: submit takes any non-empty code.
constexpr int kVerifierLength = 43;
constexpr int kPhoneColumn = 0;
constexpr int kTypeColumn = 1;
constexpr size_t kAuthorizeSize = 512;
constexpr size_t kPageURLSize = 128;

// Frames are laid out from the bottom left of the content area; Qt counts
// from the top left.
QRect frame(int x, int y, int w, int h) {
    // The title's frame(20, 418, 540, 18) lands at y = 450 - 418 - 18 = 14 from the top.
    return QRect(x, kPanelHeight - y - h, w, h);
}

QFont smallFont() {
    QFont f = QApplication::font();
    // A 10 point font becomes 8, while an 8 point one stops at 7. A font sized in pixels reports
    // -1 here and also gets 7.
    f.setPointSizeF(qMax(7.0, f.pointSizeF() - 2));
    return f;
}

bool isFixedPitch(const QFont &font) {
    // QFontInfo describes the font that was really matched, whereas QFont only repeats what was
    // asked for.
    return QFontInfo(font).fixedPitch();
}

// A fixed-pitch font of 14 points wherever one exists. The system's fixed
// font is not always one: where CJK fonts are installed, "monospace" may
// resolve to a CJK family whose Latin letters are proportional.
QFont codeFont() {
    // Order is preference: the first candidate that proves to be fixed pitch wins.
    QList<QFont> candidates;
    if (QFontDatabase::hasFamily(QStringLiteral("Monaco")))
        candidates.append(QFont(QStringLiteral("Monaco")));
    candidates.append(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const char *family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                               "Ubuntu Mono", "Source Code Pro", "Courier New", "Courier"})
        if (QFontDatabase::hasFamily(QLatin1String(family)))
            candidates.append(QFont(QLatin1String(family)));
    for (QFont f : candidates) {
        f.setPointSize(14);
        if (isFixedPitch(f))
            return f;
    }
    for (const QString &family : QFontDatabase::families()) {
        // The database's own flag narrows the list first; the resolved font is still tested below,
        // because the two can disagree.
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family))
            continue;
        QFont f(family, 14);
        if (isFixedPitch(f))
            return f;
    }
    // No fixed-pitch font at all: the system's choice, asked to be fixed.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(14);
    f.setFixedPitch(true);
    return f;
}

QLabel *label(QWidget *parent, const QRect &r, const QFont &font, const QString &text) {
    auto *l = new QLabel(text, parent);
    l->setGeometry(r);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QPushButton *button(QWidget *parent, const QRect &r, const QString &text, const char *name) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(r);
    // Only the button that holds the Return key equivalent is the default;
    // focus must not move that role around.
    b->setAutoDefault(false);
    return b;
}

} // namespace

WFLoginPanel::WFLoginPanel(WFLoginPanelTarget *target, QObject *parent)
    : QObject(parent), m_target(target) {
    m_addressProvider = [](char *buf, size_t size) { return code_server_address(buf, size); };
    m_beeper = [] { QApplication::beep(); };
    build();
}

WFLoginPanel::~WFLoginPanel() {
    // The server has to stop first, as its thread calls back into this object. The sheet pointer
    // is null if a window already deleted the dialog, and deleting null does nothing.
    stopServer();
    dbx_pkce_clear(&m_pair);
    delete m_sheet.data();
}

QDialog *WFLoginPanel::panel() const {
    return m_sheet.data();
}

void WFLoginPanel::setAddressProvider(AddressFn fn) {
    m_addressProvider = std::move(fn);
}

void WFLoginPanel::setBeeper(std::function<void()> fn) {
    m_beeper = std::move(fn);
}

void WFLoginPanel::setPairMaker(PairFn fn) {
    // Null restores the default, so beginForWindow can call the pair maker without a check. The
    // beeper and the address provider may be empty and are tested before use.
    m_pairMaker = fn ? fn : &dbx_pkce_new;
}

void WFLoginPanel::build() {
    m_sheet = new WFSheetDialog();
    WFSheetDialog *p = m_sheet;
    p->setObjectName(QStringLiteral("panel"));
    p->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    p->setWindowTitle(QString());
    p->setFixedSize(kPanelWidth, kPanelHeight);
    p->setCancelHandler([this] { cancel(); });

    const QFont regular = QApplication::font();
    const QFont small = smallFont();
    QFont bold = regular;
    bold.setBold(true);

    label(p, frame(20, 418, 540, 18), bold, WFText("login.title"))
        ->setObjectName(QStringLiteral("titleLabel"));

    m_qrView = new WFQRView(p);
    m_qrView->setObjectName(QStringLiteral("qrView"));
    m_qrView->setGeometry(frame(20, 162, 244, 244));
    //% "QR code of the address"
    m_qrView->setAccessibleName(WFText("a11y.qr"));

    m_stepField = label(p, frame(282, 300, 280, 106), regular, QString());
    m_stepField->setObjectName(QStringLiteral("stepField"));

    QLabel *urlLabel = label(p, frame(282, 252, 280, 34), small, WFText("login.url"));
    urlLabel->setObjectName(QStringLiteral("urlLabel"));

    // Selectable, framed, with a background; addresses have no spaces, so
    // they wrap anywhere.
    m_urlField = new QPlainTextEdit(p);
    m_urlField->setObjectName(QStringLiteral("urlField"));
    m_urlField->setGeometry(frame(282, 200, 278, 48));
    m_urlField->setFont(small);
    m_urlField->setReadOnly(true);
    m_urlField->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_urlField->setWordWrapMode(QTextOption::WrapAnywhere);
    m_urlField->setFrameShape(QFrame::StyledPanel);
    m_urlField->setFrameShadow(QFrame::Sunken);
    m_urlField->setBackgroundVisible(false);
    // Named by its label for screen readers.
    urlLabel->setBuddy(m_urlField);

    QPushButton *copy = button(p, frame(276, 160, 150, 32), WFText("login.copy"), "copyButton");
    connect(copy, &QPushButton::clicked, this, [this] { copyURL(); });

    label(p, frame(20, 126, 130, 18), regular, WFText("login.method"))
        ->setObjectName(QStringLiteral("methodLabel"));

    auto *matrix = new QWidget(p);
    matrix->setObjectName(QStringLiteral("methodMatrix"));
    matrix->setGeometry(frame(150, 125, 410, 20));
    m_methodMatrix = new QButtonGroup(this);
    m_methodMatrix->setExclusive(true);
    auto *phone = new QRadioButton(WFText("login.method.phone"), matrix);
    phone->setObjectName(QStringLiteral("phoneRadio"));
    phone->setGeometry(0, 0, 200, 20);
    auto *type = new QRadioButton(WFText("login.method.type"), matrix);
    type->setObjectName(QStringLiteral("typeRadio"));
    type->setGeometry(210, 0, 200, 20);
    m_methodMatrix->addButton(phone, kPhoneColumn);
    m_methodMatrix->addButton(type, kTypeColumn);
    phone->setChecked(true);
    connect(m_methodMatrix, &QButtonGroup::idClicked, this, [this](int) { methodChanged(); });

    m_hintField = label(p, frame(20, 70, 410, 44), small, QString());
    m_hintField->setObjectName(QStringLiteral("hintField"));

    m_nextButton = button(p, frame(440, 80, 124, 32), QString(), "nextButton");
    connect(m_nextButton, &QPushButton::clicked, this, [this] { toggleServer(); });

    m_codeField = new QLineEdit(p);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    m_codeField->setFont(codeFont());
    //% "Code"
    m_codeField->setAccessibleName(WFText("a11y.code"));
    //% "The code that the page showed after you allowed access"
    m_codeField->setAccessibleDescription(WFText("a11y.code.info"));
    // As tall as the code font needs, growing down from the top of its frame
    // (into the hint's place, hidden while typing): in a shorter field the
    // font's descent is cut off, and "_" reads as a space.
    const QRect codeFrame = frame(20, 86, 430, 24);
    m_codeField->setGeometry(codeFrame.x(), codeFrame.y(), codeFrame.width(),
                             std::max(codeFrame.height(), m_codeField->sizeHint().height()));
    connect(m_codeField, &QLineEdit::textChanged, this, [this] { updateState(); });

    m_countField = label(p, frame(454, 88, 108, 17), small, QString());
    m_countField->setObjectName(QStringLiteral("countField"));
    m_countField->setAlignment(Qt::AlignRight | Qt::AlignTop);

    m_spinner = new WFSpinner(p);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    m_spinner->setGeometry(frame(20, 22, 16, 16));
    m_spinner->setAccessibleName(WFText("a11y.spinner"));

    m_messageField = label(p, frame(42, 8, 310, 48), small, QString());
    m_messageField->setObjectName(QStringLiteral("messageField"));

    m_cancelButton = button(p, frame(356, 12, 104, 32), WFText("button.cancel"), "cancelButton");
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

    m_connectButton = button(p, frame(460, 12, 104, 32), WFText("button.connect"), "connectButton");
    connect(m_connectButton, &QPushButton::clicked, this, [this] { submit(); });

    updateState();
}

QString WFLoginPanel::normalizeCode(const QString &text) {
    QString s = text;
    // "ab cd\n" becomes "abcd", but a tab between two characters is kept.
    s.remove(QChar(u' '));
    return s.trimmed();
}

QString WFLoginPanel::code() const {
    return normalizeCode(m_codeField->text());
}

bool WFLoginPanel::byPhone() const {
    return m_methodMatrix->checkedId() == kPhoneColumn;
}

void WFLoginPanel::updateState() {
    const bool phone = byPhone();
    const bool running = m_server != nullptr;
    // Counts the normalized code, so "ab cd" shows 4 and a field holding only spaces leaves
    // connect disabled.
    const int n = int(code().size());

    m_hintField->setVisible(phone);
    m_hintField->setText(phone ? WFText(running ? "login.hint2" : "login.hint1") : QString());
    m_nextButton->setVisible(phone);
    m_nextButton->setText(WFText(running ? "button.back" : "button.next"));
    m_codeField->setVisible(!phone);
    m_countField->setVisible(!phone);
    m_connectButton->setVisible(!phone);
    // The Return key belongs to next in step 1 and to connect when typing;
    // back in step 2 has none.
    m_nextButton->setDefault(false);
    m_connectButton->setDefault(false);
    if (phone && !running)
        m_nextButton->setDefault(true);
    else if (!phone)
        m_connectButton->setDefault(true);

    m_countField->setText(WFText("login.count").arg(n).arg(kVerifierLength));
    m_connectButton->setEnabled(!m_busy && n > 0);
    m_nextButton->setEnabled(!m_busy);
    m_cancelButton->setEnabled(!m_busy);
    m_codeField->setEnabled(!m_busy);
    m_methodMatrix->button(kTypeColumn)->setEnabled(!m_busy);
    QAbstractButton *phoneButton = m_methodMatrix->button(kPhoneColumn);
    // The server needs an address to listen on, so without one typing is the only method offered.
    phoneButton->setEnabled(!m_busy && m_address[0] != '\0');
    phoneButton->setToolTip(m_address[0] ? QString() : WFText("login.noaddress"));
}

void WFLoginPanel::setBusy(bool flag) {
    m_busy = flag;
    if (m_busy)
        m_spinner->start();
    else
        m_spinner->stop();
    // Comes last because it reads the flag set above.
    updateState();
}

void WFLoginPanel::showMessage(const QString &text, bool error) {
    m_messageField->setText(text);
    QPalette pal = m_messageField->palette();
    pal.setColor(QPalette::WindowText, error ? WFErrorTextColor(QApplication::palette())
                                             : QApplication::palette().color(QPalette::WindowText));
    m_messageField->setPalette(pal);
}

void WFLoginPanel::clearMessage() {
    // Without an address on a private network the phone method is off; the
    // sheet says why whenever it has nothing else to say.
    //% "No address on a private network was found, so a phone cannot reach
    //% this computer. Sign in by typing the code."
    showMessage(m_address[0] ? QString() : WFText("login.noaddress"), false);
}

void WFLoginPanel::focusCode() {
    // With the phone method the field is hidden. Callers update the controls first, since a
    // disabled field cannot take the focus either.
    if (!byPhone())
        m_codeField->setFocus(Qt::OtherFocusReason);
}

void WFLoginPanel::showURL(const QString &url, const QString &step) {
    m_qrView->setText(url);
    m_urlField->setPlainText(url.isNull() ? QString() : url);
    m_stepField->setText(step);
}

void WFLoginPanel::showAuthorize() {
    // Stopping comes before updateState, which picks the hint, the button text and the default
    // button by whether a server is running.
    stopServer();
    showURL(m_authorizeAddress, WFText("login.step1"));
    updateState();
}

void WFLoginPanel::stopServer() {
    // Joins the server thread: no callback runs after this, though a code it
    // already posted may still arrive and then finds server null.
    code_server_stop(m_server);
    m_server = nullptr;
}

void WFLoginPanel::beginForWindow(QWidget *window) {
    if (!m_sheet)
        return; // the window it was attached to took it down
    m_codeField->clear();
    // A failure leaves before any address is changed and before the sheet is opened.
    if (m_pairMaker(&m_pair) != 0) {
        if (m_beeper)
            m_beeper();
        return;
    }
    char url[kAuthorizeSize] = {};
    dbx_authorize_url(dbx_default_app_key(), &m_pair, url, sizeof url);
    m_authorizeAddress = QString::fromUtf8(url);

    // Cleared before the call and again after a failure, so a half-written address is never used.
    // The last byte is then forced to zero, leaving room for 63 characters. An empty string means
    // that there is no address.
    std::memset(m_address, 0, sizeof m_address);
    if (!m_addressProvider || m_addressProvider(m_address, sizeof m_address) != 0)
        std::memset(m_address, 0, sizeof m_address);
    m_address[sizeof m_address - 1] = '\0';
    // The address must be settled by now: this choice, clearMessage and updateState all depend on
    // it.
    m_methodMatrix->button(m_address[0] ? kPhoneColumn : kTypeColumn)->setChecked(true);

    clearMessage();
    // Also drops a busy state left over from an earlier sign-in.
    setBusy(false);
    showAuthorize();

    // The flags are passed again because setParent with a parent alone would clear the window type
    // and embed the sheet in the window as a plain child. It also hides the widget, so it has to
    // come before open().
    if (window && m_sheet->parentWidget() != window)
        m_sheet->setParent(window, m_sheet->windowFlags());
    // open() returns at once instead of waiting for the dialog to close, so the focus can be set
    // on the visible sheet.
    m_sheet->open();
    focusCode();
}

void WFLoginPanel::methodChanged() {
    clearMessage();
    // Leaving the phone method this way also stops a running server, and choosing it again starts
    // at step 1. Text already typed in the code field stays.
    showAuthorize();
    focusCode();
}

void WFLoginPanel::toggleServer() {
    clearMessage();
    // The same button serves as next and back; with a server running it returns to step 1.
    if (m_server) {
        showAuthorize();
        return;
    }
    // These named arrays own the bytes that the texts structure points into, so they must stay
    // alive across code_server_start. Temporaries would leave dangling pointers.
    const QByteArray title = WFText("page.title").toUtf8();
    const QByteArray instruction = WFText("page.instruction").toUtf8();
    const QByteArray buttonText = WFText("page.button").toUtf8();
    const QByteArray doneText = WFText("page.done").toUtf8();
    const QByteArray invalid = WFText("page.invalid").toUtf8();
    const QByteArray placeholder = WFText("page.placeholder").toUtf8();
    const code_server_texts texts = {title.constData(),      instruction.constData(),
                                     buttonText.constData(), doneText.constData(),
                                     invalid.constData(),    placeholder.constData()};
    char url[kPageURLSize] = {};
    code_server *started =
        code_server_start(m_address, &texts, &WFLoginPanel::serverCallback, this, url, sizeof url);
    // m_server is still null here, so the sheet stays in step 1 and next can be pressed again.
    if (!started) {
        showMessage(WFText("login.noserver"), true);
        return;
    }
    // A code may be posted before this assignment, but the queued receivedCode cannot run until
    // this function has returned to the event loop, so it finds the server set.
    m_server = started;
    showURL(QString::fromUtf8(url), WFText("login.step2"));
    updateState();
}

void WFLoginPanel::serverCallback(const char *code, void *user) {
    // Server thread: copy the code (the server wipes its buffer when we
    // return) and hand it to the main thread without waiting. The panel stops
    // the server, joining this thread, before it goes away, so `user` is
    // alive here; a post still queued at that point is dropped with it.
    auto *self = static_cast<WFLoginPanel *>(user);
    const QString text = QString::fromUtf8(code);
    QMetaObject::invokeMethod(
        self, [self, text] { self->receivedCode(text); }, Qt::QueuedConnection);
}

void WFLoginPanel::receivedCode(const QString &text) {
    // Decided here, on the main thread: a code that arrives after the phone
    // step ended, or while an earlier code is with the target, is dropped.
    if (!m_server || m_busy) {
        emit codeArrived(false);
        return;
    }
    // submit reads the code back from this field, so a code from the phone is normalized like a
    // typed one. The field holds its text even while hidden.
    m_codeField->setText(text);
    submit();
    emit codeArrived(true);
}

void WFLoginPanel::submit() {
    // A copy, so it stays intact if the target calls end(), which clears the field, during the
    // call below.
    const QString c = code();
    // Stops a second submission while the target still has a code.
    if (m_busy || c.isEmpty())
        return;
    showMessage(WFText("login.connecting"), false);
    // Must precede the call to the target: an answer given within that call clears the busy state,
    // and setting it afterwards would lock the sheet.
    setBusy(true);
    if (m_target)
        m_target->loginPanelSubmitCode(this, c);
}

void WFLoginPanel::showError(const QString &text) {
    if (!m_sheet)
        return;
    // Enables the code field again, without which focusCode below would have no effect.
    setBusy(false);
    showMessage(text, true);
    focusCode();
}

void WFLoginPanel::end() {
    stopServer();
    // Cleared directly because setBusy touches the widgets, which are gone if the window has
    // deleted the sheet. With the sheet alive, setBusy below also stops the spinner and updates
    // the controls.
    m_busy = false;
    dbx_pkce_clear(&m_pair);
    if (!m_sheet)
        return;
    setBusy(false);
    m_codeField->clear();
    // The result is Rejected after a successful sign-in too, so it says nothing about the outcome.
    if (m_sheet->isVisible())
        m_sheet->done(QDialog::Rejected);
}

void WFLoginPanel::cancel() {
    // While busy, only the target's answer ends the wait.
    if (m_busy)
        return;
    end();
}

void WFLoginPanel::copyURL() {
    // Copies whatever address is on display: the authorization page in step 1, the hand-off page
    // in step 2.
    QGuiApplication::clipboard()->setText(m_urlField->toPlainText());
}
