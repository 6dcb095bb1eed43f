#include "ui/WFLoginPanel.h"

#include "codeserver/code_server.h"
#include "model/WFText.h"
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

#include <cstring>

namespace {

constexpr int kPanelWidth = 580;
constexpr int kPanelHeight = 450;
constexpr int kVerifierLength = 43;
constexpr int kPhoneColumn = 0;
constexpr int kTypeColumn = 1;
constexpr size_t kAuthorizeSize = 512;
constexpr size_t kPageURLSize = 128;

// Frames are laid out from the bottom left of the content area; Qt counts
// from the top left.
QRect frame(int x, int y, int w, int h) {
    return QRect(x, kPanelHeight - y - h, w, h);
}

QFont smallFont() {
    QFont f = QApplication::font();
    f.setPointSizeF(qMax(7.0, f.pointSizeF() - 2));
    return f;
}

bool isFixedPitch(const QFont &font) {
    return QFontInfo(font).fixedPitch();
}

// A fixed-pitch font of 14 points wherever one exists. The system's fixed
// font is not always one: where CJK fonts are installed, "monospace" may
// resolve to a CJK family whose Latin letters are proportional.
QFont codeFont() {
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
    : QObject(parent), target(target) {
    addressProvider = [](char *buf, size_t size) { return code_server_address(buf, size); };
    beeper = [] { QApplication::beep(); };
    build();
}

WFLoginPanel::~WFLoginPanel() {
    stopServer();
    dbx_pkce_clear(&pair);
    delete sheet.data();
}

QDialog *WFLoginPanel::panel() const {
    return sheet.data();
}

void WFLoginPanel::setAddressProvider(AddressFn fn) {
    addressProvider = std::move(fn);
}

void WFLoginPanel::setBeeper(std::function<void()> fn) {
    beeper = std::move(fn);
}

void WFLoginPanel::setPairMaker(PairFn fn) {
    pairMaker = fn ? fn : &dbx_pkce_new;
}

void WFLoginPanel::build() {
    sheet = new WFSheetDialog();
    WFSheetDialog *p = sheet;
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

    qrView = new WFQRView(p);
    qrView->setObjectName(QStringLiteral("qrView"));
    qrView->setGeometry(frame(20, 162, 244, 244));

    stepField = label(p, frame(282, 300, 280, 106), regular, QString());
    stepField->setObjectName(QStringLiteral("stepField"));

    label(p, frame(282, 252, 280, 34), small, WFText("login.url"))
        ->setObjectName(QStringLiteral("urlLabel"));

    // Selectable, framed, with a background; addresses have no spaces, so
    // they wrap anywhere.
    urlField = new QPlainTextEdit(p);
    urlField->setObjectName(QStringLiteral("urlField"));
    urlField->setGeometry(frame(282, 200, 278, 48));
    urlField->setFont(small);
    urlField->setReadOnly(true);
    urlField->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    urlField->setWordWrapMode(QTextOption::WrapAnywhere);
    urlField->setFrameShape(QFrame::StyledPanel);
    urlField->setFrameShadow(QFrame::Sunken);
    urlField->setBackgroundVisible(false);

    QPushButton *copy = button(p, frame(276, 160, 150, 32), WFText("login.copy"), "copyButton");
    connect(copy, &QPushButton::clicked, this, [this] { copyURL(); });

    label(p, frame(20, 126, 130, 18), regular, WFText("login.method"))
        ->setObjectName(QStringLiteral("methodLabel"));

    auto *matrix = new QWidget(p);
    matrix->setObjectName(QStringLiteral("methodMatrix"));
    matrix->setGeometry(frame(150, 125, 410, 20));
    methodMatrix = new QButtonGroup(this);
    methodMatrix->setExclusive(true);
    auto *phone = new QRadioButton(WFText("login.method.phone"), matrix);
    phone->setObjectName(QStringLiteral("phoneRadio"));
    phone->setGeometry(0, 0, 200, 20);
    auto *type = new QRadioButton(WFText("login.method.type"), matrix);
    type->setObjectName(QStringLiteral("typeRadio"));
    type->setGeometry(210, 0, 200, 20);
    methodMatrix->addButton(phone, kPhoneColumn);
    methodMatrix->addButton(type, kTypeColumn);
    phone->setChecked(true);
    connect(methodMatrix, &QButtonGroup::idClicked, this, [this](int) { methodChanged(); });

    hintField = label(p, frame(20, 70, 410, 44), small, QString());
    hintField->setObjectName(QStringLiteral("hintField"));

    nextButton = button(p, frame(440, 80, 124, 32), QString(), "nextButton");
    connect(nextButton, &QPushButton::clicked, this, [this] { toggleServer(); });

    codeField = new QLineEdit(p);
    codeField->setObjectName(QStringLiteral("codeField"));
    codeField->setGeometry(frame(20, 86, 430, 24));
    codeField->setFont(codeFont());
    connect(codeField, &QLineEdit::textChanged, this, [this] { updateState(); });

    countField = label(p, frame(454, 88, 108, 17), small, QString());
    countField->setObjectName(QStringLiteral("countField"));
    countField->setAlignment(Qt::AlignRight | Qt::AlignTop);

    spinner = new WFSpinner(p);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setGeometry(frame(20, 22, 16, 16));

    messageField = label(p, frame(42, 8, 310, 48), small, QString());
    messageField->setObjectName(QStringLiteral("messageField"));

    cancelButton = button(p, frame(356, 12, 104, 32), WFText("button.cancel"), "cancelButton");
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

    connectButton = button(p, frame(460, 12, 104, 32), WFText("button.connect"), "connectButton");
    connect(connectButton, &QPushButton::clicked, this, [this] { submit(); });

    updateState();
}

QString WFLoginPanel::normalizeCode(const QString &text) {
    QString s = text;
    s.remove(QChar(u' '));
    return s.trimmed();
}

QString WFLoginPanel::code() const {
    return normalizeCode(codeField->text());
}

bool WFLoginPanel::byPhone() const {
    return methodMatrix->checkedId() == kPhoneColumn;
}

void WFLoginPanel::updateState() {
    const bool phone = byPhone();
    const bool running = server != nullptr;
    const int n = int(code().size());

    hintField->setVisible(phone);
    hintField->setText(phone ? WFText(running ? "login.hint2" : "login.hint1") : QString());
    nextButton->setVisible(phone);
    nextButton->setText(WFText(running ? "button.back" : "button.next"));
    codeField->setVisible(!phone);
    countField->setVisible(!phone);
    connectButton->setVisible(!phone);
    // The Return key belongs to next in step 1 and to connect when typing;
    // back in step 2 has none.
    nextButton->setDefault(false);
    connectButton->setDefault(false);
    if (phone && !running)
        nextButton->setDefault(true);
    else if (!phone)
        connectButton->setDefault(true);

    countField->setText(WFText("login.count").arg(n).arg(kVerifierLength));
    connectButton->setEnabled(!busy && n > 0);
    nextButton->setEnabled(!busy);
    cancelButton->setEnabled(!busy);
    codeField->setEnabled(!busy);
    methodMatrix->button(kTypeColumn)->setEnabled(!busy);
    QAbstractButton *phoneButton = methodMatrix->button(kPhoneColumn);
    phoneButton->setEnabled(!busy && address[0] != '\0');
    phoneButton->setToolTip(address[0] ? QString() : WFText("login.noaddress"));
}

void WFLoginPanel::setBusy(bool flag) {
    busy = flag;
    if (busy)
        spinner->start();
    else
        spinner->stop();
    updateState();
}

void WFLoginPanel::showMessage(const QString &text, bool error) {
    messageField->setText(text);
    QPalette pal = messageField->palette();
    pal.setColor(QPalette::WindowText,
                 error ? QColor(Qt::red) : QApplication::palette().color(QPalette::WindowText));
    messageField->setPalette(pal);
}

void WFLoginPanel::clearMessage() {
    // Without an address on a private network the phone method is off; the
    // sheet says why whenever it has nothing else to say.
    //% "No address on a private network was found, so a phone cannot reach
    //% this computer. Sign in by typing the code."
    showMessage(address[0] ? QString() : WFText("login.noaddress"), false);
}

void WFLoginPanel::focusCode() {
    if (!byPhone())
        codeField->setFocus(Qt::OtherFocusReason);
}

void WFLoginPanel::showURL(const QString &url, const QString &step) {
    qrView->setText(url);
    urlField->setPlainText(url.isNull() ? QString() : url);
    stepField->setText(step);
}

void WFLoginPanel::showAuthorize() {
    stopServer();
    showURL(authorizeAddress, WFText("login.step1"));
    updateState();
}

void WFLoginPanel::stopServer() {
    // Joins the server thread: no callback runs after this, though a code it
    // already posted may still arrive and then finds server null.
    code_server_stop(server);
    server = nullptr;
}

void WFLoginPanel::beginForWindow(QWidget *window) {
    if (!sheet)
        return; // the window it was attached to took it down
    codeField->clear();
    if (pairMaker(&pair) != 0) {
        if (beeper)
            beeper();
        return;
    }
    char url[kAuthorizeSize] = {};
    dbx_authorize_url(dbx_default_app_key(), &pair, url, sizeof url);
    authorizeAddress = QString::fromUtf8(url);

    std::memset(address, 0, sizeof address);
    if (!addressProvider || addressProvider(address, sizeof address) != 0)
        std::memset(address, 0, sizeof address);
    address[sizeof address - 1] = '\0';
    methodMatrix->button(address[0] ? kPhoneColumn : kTypeColumn)->setChecked(true);

    clearMessage();
    setBusy(false);
    showAuthorize();

    if (window && sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags());
    sheet->open();
    focusCode();
}

void WFLoginPanel::methodChanged() {
    clearMessage();
    showAuthorize();
    focusCode();
}

void WFLoginPanel::toggleServer() {
    clearMessage();
    if (server) {
        showAuthorize();
        return;
    }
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
        code_server_start(address, &texts, &WFLoginPanel::serverCallback, this, url, sizeof url);
    if (!started) {
        showMessage(WFText("login.noserver"), true);
        return;
    }
    server = started;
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
    if (!server || busy) {
        emit codeArrived(false);
        return;
    }
    codeField->setText(text);
    submit();
    emit codeArrived(true);
}

void WFLoginPanel::submit() {
    const QString c = code();
    if (busy || c.isEmpty())
        return;
    showMessage(WFText("login.connecting"), false);
    setBusy(true);
    if (target)
        target->loginPanelSubmitCode(this, c);
}

void WFLoginPanel::showError(const QString &text) {
    if (!sheet)
        return;
    setBusy(false);
    showMessage(text, true);
    focusCode();
}

void WFLoginPanel::end() {
    stopServer();
    busy = false;
    dbx_pkce_clear(&pair);
    if (!sheet)
        return;
    setBusy(false);
    codeField->clear();
    if (sheet->isVisible())
        sheet->done(QDialog::Rejected);
}

void WFLoginPanel::cancel() {
    if (busy)
        return;
    end();
}

void WFLoginPanel::copyURL() {
    QGuiApplication::clipboard()->setText(urlField->toPlainText());
}
