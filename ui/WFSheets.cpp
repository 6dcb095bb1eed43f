#include "ui/WFSheets.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
// Failure lines shown before the rest is summed up.
constexpr int kFailureLinesShown = 8;
} // namespace

void WFPlainTextAlert(QMessageBox *box) {
    box->setTextFormat(Qt::PlainText);
    // The informative label does not follow setTextFormat.
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
}

QMessageBox *WFAsk(QWidget *parent, const QString &name, const QString &text, const QString &info,
                   const QString &accept, bool destructive, std::function<void(bool)> answered) {
    auto *box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setText(text);
    box->setInformativeText(info);
    WFPlainTextAlert(box);
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    QPushButton *go = box->addButton(accept, destructive ? QMessageBox::DestructiveRole
                                                         : QMessageBox::AcceptRole);
    box->setDefaultButton(destructive ? cancel : go);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QDialog::finished, box,
                     [box, go, answered] { answered(box->clickedButton() == go); });
    box->open();
    return box;
}

WFSheets::WFSheets(QObject *parent) : QObject(parent) {}

bool WFSheets::attached() const {
    if (!m_window)
        return false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == m_window || !w->isVisible() || w->windowModality() != Qt::WindowModal)
            continue;
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (p == m_window)
                return true;
    }
    return false;
}

void WFSheets::windowShownOrHidden(QWidget *window, bool shown) {
    if (window == m_window)
        return;
    if (shown)
        adopt(window);
    // After the show or hide has completed, so isVisible() tells the truth.
    QTimer::singleShot(0, this, [this] { afterChange(); });
}

void WFSheets::adopt(QWidget *sheet) {
    // A window-modal sheet blocks the main window, and with it the menu bar
    // that holds the shortcuts; the quit command must still answer Ctrl+Q
    // there (it ends the sheet first).
    if (!m_window || !m_quit || sheet->windowModality() != Qt::WindowModal)
        return;
    for (QWidget *p = sheet->parentWidget(); p; p = p->parentWidget()) {
        if (p == m_window) {
            sheet->addAction(m_quit);
            return;
        }
    }
}

void WFSheets::afterChange() {
    Q_EMIT changed();
    if (!m_window || attached())
        return;
    if (!m_waiting.isEmpty()) {
        const QPair<QStringList, QString> next = m_waiting.takeFirst();
        showFailures(next.first, next.second);
        return;
    }
    Q_EMIT freed();
}

void WFSheets::showFailures(const QStringList &lines, const QString &title) {
    if (lines.isEmpty())
        return;
    // One sheet at a time: a list that ends while another sheet is up (a
    // question of the transfers, a chooser) waits for it to go.
    if (attached()) {
        m_waiting.append({lines, title});
        return;
    }
    QString info = lines.mid(0, kFailureLinesShown).join(QLatin1Char('\n'));
    if (lines.size() > kFailureLinesShown)
        info += WFText("transfer.more").arg(lines.size() - kFailureLinesShown);
    WFDesktop().requestAttention(m_window);
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(info);
    // The program's own button: its text has a mnemonic in every language.
    //% "&OK"
    QPushButton *ok = box->addButton(WFText("button.ok"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    WFPlainTextAlert(box); // the lines carry file names
    connect(box, &QDialog::finished, this, [this] { Q_EMIT changed(); });
    box->open();
    Q_EMIT changed();
}
