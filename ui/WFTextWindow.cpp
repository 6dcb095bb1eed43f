/*
 * Shows one text file in a window that can be reused, with a read-only text view and a message
 * label sharing the space above the close button. Each load ends with one of the two visible: the
 * view with the file's text, or the label with the reason for the failure. m_failed records which
 * one counts, and text() reads from it.
 */
#include "ui/WFTextWindow.h"

#include "model/WFText.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

WFTextWindow::WFTextWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_text(new QPlainTextEdit(this)), m_message(new QLabel(this)) {
    setObjectName(QStringLiteral("textWindow"));
    m_text->setObjectName(QStringLiteral("viewerText"));
    m_text->setReadOnly(true);
    // Has to follow setReadOnly(), which sets these flags itself and leaves out selection by
    // keyboard.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The documents are laid out in columns with spaces.
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_message->setObjectName(QStringLiteral("viewerMessage"));
    // Messages carry paths and system error texts; automatic detection could take markup-like
    // characters in them for rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();

    auto *buttons = new QDialogButtonBox(this);
    //% "&Close"
    QPushButton *close = buttons->addButton(WFText("viewer.close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("viewerClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Two shortcuts on one key would cancel each other out, so only these.
    for (const QKeySequence &key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    // A hidden widget takes no room in the layout, so whichever of the two is visible gets the
    // full height.
    layout->addWidget(m_message, 1);
    layout->addWidget(buttons);
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    resize(60 * em, 40 * fontMetrics().height());
}

void WFTextWindow::showMessage(const QString &message) {
    m_failed = true;
    m_text->clear();
    m_text->hide();
    m_message->setText(message);
    m_message->show();
}

bool WFTextWindow::loadFile(const QString &title, const QString &path) {
    setWindowTitle(title);
    // The document's text is read out by the document's name.
    m_text->setAccessibleName(title);
    // Clears the failure of an earlier load; showMessage() sets it again.
    m_failed = false;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        //% "“%1” could not be found. The program’s files may be incomplete."
        showMessage(WFText("viewer.missing").arg(path.isEmpty() ? title : path));
        return false;
    }
    // QFile refuses folders by itself, with a reason that says so.
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A read can fail after a successful open, so error() is checked too and partial bytes are
    // never shown.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        //% "“%1” could not be read: %2"
        showMessage(WFText("viewer.unreadable").arg(path, file.errorString()));
        return false;
    }
    m_message->hide();
    m_text->show();
    m_text->setPlainText(QString::fromUtf8(bytes));
    m_text->moveCursor(QTextCursor::Start);
    return true;
}

bool WFTextWindow::showFile(const QString &title, const QString &path) {
    // The window comes up after a failure as well, so that the message is seen.
    const bool ok = loadFile(title, path);
    show();
    raise();
    activateWindow();
    return ok;
}

QString WFTextWindow::text() const {
    return m_failed ? m_message->text() : m_text->toPlainText();
}
