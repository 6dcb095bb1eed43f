// WFTransfer: the name-conflict question. Files whose name is taken wait in
// one queue and are asked about one at a time, as a window-modal question on
// the window, while the other lanes go on; "Apply to all" answers the rest of
// the file's batch the same way.
#include "ui/WFTransferImpl.h"

#include "client/dbx_transfer.h"
#include "model/WFText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace {

// One side of a conflict: "In Dropbox: 2.4 MB, modified 3/4/25 10:15", or
// without the time when the side has none.
QString sideLine(bool local, double size, const QDateTime &modified) {
    const QString bytes = WFSizeText(size);
    const QString when = modified.isValid()
                             ? QLocale().toString(modified.toLocalTime(), QLocale::ShortFormat)
                             : QString();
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

} // namespace

void WFTransfer::conflict(Item &item, const QVariantMap &result) {
    item.hasExisting = result.contains(WFExistingKey);
    item.existing = result.value(WFExistingKey).value<WFEntry>();
    Batch *batch = batchOf(item);
    if (batch && batch->applyAll) {
        apply(item, batch->applyAll);
        return;
    }
    account(item, -1);
    item.state = WFTransferState::Asking;
    item.reason.clear();
    account(item, 1);
    showRow(item);
    m_questions.append(item.id);
    reportTotals();
    askNext();
}

void WFTransfer::askNext() {
    while (!m_question && !m_questions.isEmpty()) {
        // Another sheet on the window goes first; askNext() comes again when
        // it has gone.
        if (m_sheetBusy && m_sheetBusy())
            return;
        const auto it = m_items.find(m_questions.takeFirst());
        if (it == m_items.end() || it->second->state != WFTransferState::Asking)
            continue;
        Item &item = *it->second;
        const Batch *batch = batchOf(item);
        if (!batch)
            continue;
        if (batch->applyAll)
            apply(item, batch->applyAll);
        else
            showQuestion(item);
    }
}

QString WFTransfer::sidesText(const Item &item) const {
    // The side being transferred first, then the item in its way.
    QStringList lines;
    if (item.upload) {
        const QFileInfo mine(item.src);
        lines << sideLine(true, double(mine.size()), mine.lastModified());
        if (item.hasExisting)
            lines << sideLine(false, item.existing.size(), item.existing.modified());
    } else {
        lines << sideLine(false, item.entry.size(), item.entry.modified());
        if (item.hasExisting)
            lines << sideLine(true, item.existing.size(), item.existing.modified());
    }
    return lines.join(QLatin1Char('\n'));
}

void WFTransfer::showQuestion(Item &item) {
    if (m_attention)
        m_attention();
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("existsQuestion"));
    box->setIcon(QMessageBox::Question);
    // Both texts carry names and sizes: shown as typed, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(WFText("exists.title").arg(item.name));
    box->setInformativeText(WFText(item.upload ? "exists.info.up" : "exists.info.down") +
                            QStringLiteral("\n\n") + sidesText(item));
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    // Custom buttons in the order added; the answer is 1000 plus the index of
    // the clicked one. Escape (or any close) is "stop".
    const QList<QAbstractButton *> order = {
        box->addButton(WFText("exists.keepboth"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.skip"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.replace"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.stop"), QMessageBox::ActionRole),
    };
    box->setDefaultButton(static_cast<QPushButton *>(order[0]));
    box->setEscapeButton(order[3]);
    const Batch *batch = batchOf(item);
    if (batch && batch->files > 1) {
        //% "Apply to all"
        auto *all = new QCheckBox(WFText("exists.applyall"));
        all->setObjectName(QStringLiteral("applyAll"));
        box->setCheckBox(all);
    }
    m_question = box;
    m_questionItem = item.id;
    const WFTransferId id = item.id;
    // finished comes after the box has been hidden, like the end of a sheet.
    connect(box, &QMessageBox::finished, this, [this, box, order, id] {
        const int code = 1000 + int(order.indexOf(box->clickedButton()));
        const bool toAll = box->checkBox() && box->checkBox()->isChecked();
        m_question = nullptr;
        m_questionItem = 0;
        box->deleteLater();
        answer(id, code, toAll);
        // The next question once this one is gone from the screen.
        QMetaObject::invokeMethod(this, &WFTransfer::askNext, Qt::QueuedConnection);
    });
    box->open();
}

void WFTransfer::answer(WFTransferId itemId, int code, bool toAll) {
    const auto it = m_items.find(itemId);
    // A row stopped while it was asked about has nothing left to answer.
    if (it == m_items.end() || it->second->state != WFTransferState::Asking)
        return;
    Item &item = *it->second;
    Batch *batch = batchOf(item);
    if (!batch)
        return;
    const quint64 batchId = batch->id;
    if (code < WFAnswerKeepBoth || code > WFAnswerReplace) {
        stopBatch(batchId);
        return;
    }
    if (toAll)
        batch->applyAll = code;
    apply(item, code);
    if (!toAll)
        return;
    // The files of the batch that already wait for a question take the same
    // answer now.
    const QList<WFTransferId> waiting = m_questions;
    for (WFTransferId id : waiting) {
        const auto other = m_items.find(id);
        if (other != m_items.end() && other->second->batch == batchId &&
            other->second->state == WFTransferState::Asking)
            apply(*other->second, code);
    }
}

void WFTransfer::apply(Item &item, int code) {
    m_questions.removeAll(item.id);
    switch (code) {
    case WFAnswerKeepBoth:
    case WFAnswerReplace:
        account(item, -1);
        item.conflict = code == WFAnswerKeepBoth ? DBX_CONFLICT_KEEP_BOTH : DBX_CONFLICT_REPLACE;
        item.state = WFTransferState::Queued;
        item.hasExisting = false;
        account(item, 1);
        showRow(item);
        send(item);
        reportTotals();
        break;
    case WFAnswerSkip:
        finishItem(item, WFTransferState::Skipped);
        break;
    default:
        stopBatch(item.batch);
        break;
    }
}
