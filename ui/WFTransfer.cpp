// WFTransfer: the queue's owner on the window, and its name-conflict question
// as a window-modal message box.
#include "ui/WFTransfer.h"

#include "model/WFText.h"
#include "ui/WFSheetSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// One side of a conflict: "In Dropbox: 2.4 MiB, modified Mar 4, 2025 10:15
// AM", or without the time when the side has none. The time is the one the
// table shows, so that the file's own times are compared.
QString sideLine(bool local, const WFEntry &side) {
    const QString bytes = WFSizeText(side.size());
    const QString when = WFDateTimeText(side.shownModified());
    if (local) {
        if (when.isEmpty())
            //% "On this computer: %1"
            return WFText("exists.local.nodate").arg(bytes);
        //% "On this computer: %1, modified %2"
        return WFText("exists.local").arg(bytes, when);
    }
    if (when.isEmpty())
        //% "In Dropbox: %1"
        return WFText("exists.remote.nodate").arg(bytes);
    //% "In Dropbox: %1, modified %2"
    return WFText("exists.remote").arg(bytes, when);
}

// The side being transferred first, then the item in its way.
QString sidesText(const WFConflict &conflict) {
    QStringList lines;
    lines << sideLine(conflict.upload, conflict.source);
    if (conflict.existing)
        lines << sideLine(!conflict.upload, *conflict.existing);
    return lines.join(QLatin1Char('\n'));
}

// The answers by the buttons' order (Escape and a close are Skip, the
// escape button).
WFConflictChoice choiceOf(qsizetype button) {
    switch (button) {
    case 0:
        return WFConflictChoice::KeepBoth;
    case 1:
        return WFConflictChoice::Skip;
    case 2:
        return WFConflictChoice::Replace;
    default:
        return WFConflictChoice::Stop;
    }
}

} // namespace

WFTransfer::WFTransfer(WFTransferDelegate *delegate, std::shared_ptr<WFCredentials> credentials,
                       const QString &caPath, int lanes, QWidget *window, QObject *parent)
    : QObject(parent), m_window(window),
      m_queue(std::make_unique<WFTransferQueue>(delegate, static_cast<WFTransferQuestions *>(this),
                                                std::move(credentials), caPath, lanes)),
      m_model(new WFTransferListModel(m_queue->rows(), this)) {
    m_attention = [this] {
        if (m_window)
            QApplication::alert(m_window, 0);
    };
}

WFTransfer::~WFTransfer() {
    // A question still up would answer into a dead queue.
    closeQuestion();
    // The queue's lanes end before anything they report to goes.
    m_queue.reset();
}

void WFTransfer::setClockForTesting(std::function<qint64()> nowMs) {
    m_queue->setClockForTesting(std::move(nowMs));
}

void WFTransfer::setAttentionRequester(std::function<void()> fn) {
    m_attention = std::move(fn);
}

void WFTransfer::setSheetCheck(std::function<bool()> busy) {
    m_sheetBusy = std::move(busy);
}

bool WFTransfer::mayAsk() const {
    return !(m_sheetBusy && m_sheetBusy());
}

void WFTransfer::closeQuestion() {
    if (!m_question)
        return;
    QMessageBox *box = m_question;
    m_question = nullptr;
    box->disconnect(this);
    box->reject();
    box->deleteLater();
}

void WFTransfer::withdrawConflict(WFTransferId id) {
    (void)id; // one question is up at a time
    closeQuestion();
}

void WFTransfer::askConflict(const WFConflict &conflict) {
    if (m_attention)
        m_attention();
    auto *box = new WFQuestionBox(m_window);
    box->setObjectName(QStringLiteral("existsQuestion"));
    box->setIcon(QMessageBox::Question);
    // Both texts carry names and sizes: shown as typed, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(WFText("exists.title").arg(conflict.name));
    box->setInformativeText(WFText(conflict.upload ? "exists.info.up" : "exists.info.down") +
                            QStringLiteral("\n\n") + sidesText(conflict));
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    // Custom buttons in the order added. Escape (or a close) skips the file
    // asked about, and only that one: the batch goes on.
    const QList<QAbstractButton *> order = {
        box->addButton(WFText("exists.keepboth"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.skip"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.replace"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.stop"), QMessageBox::ActionRole),
    };
    box->setDefaultButton(static_cast<QPushButton *>(order[0]));
    box->setEscapeButton(order[1]);
    if (conflict.applyAllOffered) {
        //% "&Apply to all"
        auto *all = new QCheckBox(WFText("exists.applyall"));
        all->setObjectName(QStringLiteral("applyAll"));
        box->setCheckBox(all);
    }
    m_question = box;
    const WFTransferId id = conflict.id;
    // finished comes after the box has been hidden, like the end of a sheet.
    connect(box, &QMessageBox::finished, this, [this, box, order, id] {
        const WFConflictChoice choice = choiceOf(order.indexOf(box->clickedButton()));
        const bool toAll = !box->escaped() && box->checkBox() && box->checkBox()->isChecked();
        m_question = nullptr;
        box->deleteLater();
        m_queue->answer(id, choice, toAll);
    });
    box->open();
}
