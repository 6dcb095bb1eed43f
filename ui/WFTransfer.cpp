#include "ui/WFTransfer.h"

#include "client/dbx.h"
#include "client/dbx_transfer.h"
#include "model/WFText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {
constexpr double kMiB = 1048576.0;
// Answers of the name-conflict question, by button order.
constexpr int kKeepBoth = 1000;
constexpr int kSkip = 1001;
constexpr int kReplace = 1002;
} // namespace

WFTransfer::WFTransfer(WFTransferDelegate *delegate, WFWorker *worker, QWidget *window,
                       QObject *parent)
    : QObject(parent), delegate(delegate), worker(worker), window(window) {
    attention = [this] {
        if (this->window)
            QApplication::alert(this->window, 0);
    };
}

WFTransfer::~WFTransfer() {
    // A question still up would call back into a dead object.
    if (question) {
        question->disconnect(this);
        question->deleteLater();
    }
}

void WFTransfer::setAttentionRequester(std::function<void()> fn) {
    attention = std::move(fn);
}

QVariantMap WFTransfer::itemFrom(const QString &src, const QString &dst, const QString &name) {
    QVariantMap item;
    item.insert(WFSrcKey, src);
    item.insert(WFDstKey, dst);
    item.insert(WFNameKey, name);
    return item;
}

void WFTransfer::upload(const QStringList &paths, const QString &folder) {
    QList<QVariantMap> list;
    list.reserve(paths.size());
    for (const QString &path : paths)
        list.append(itemFrom(path, folder + QLatin1Char('/'), QFileInfo(path).fileName()));
    begin(list, true);
}

void WFTransfer::download(const WFEntryList &entries, const QString &folder) {
    QList<QVariantMap> list;
    list.reserve(entries.size());
    for (const WFEntry &entry : entries)
        list.append(itemFrom(entry.path(), folder, entry.name()));
    begin(list, false);
}

void WFTransfer::begin(const QList<QVariantMap> &list, bool up) {
    if (active() || list.isEmpty())
        return;
    items = list;
    failures.clear();
    uploadRun = up;
    cancelled = false;
    total = qint32(list.size());
    done = 0;
    startNext();
}

void WFTransfer::cancel() {
    if (!active())
        return;
    cancelled = true;
    // The worker reads the flag at its next progress call; the run ends when
    // the current item's result comes back.
    worker->cancelTransfer();
    if (delegate)
        delegate->transferStatus(WFText("transfer.cancelling"), -1);
}

void WFTransfer::startNext() {
    if (cancelled || items.isEmpty()) {
        finish();
        return;
    }
    transferProgress(0, 0);
    worker->transfer(items.first(), uploadRun, this, this);
}

void WFTransfer::next() {
    if (!items.isEmpty())
        items.removeFirst();
    startNext();
}

void WFTransfer::finish() {
    const qint32 count = done;
    const QStringList lines = failures;
    // The run is over before the delegate hears of it, so the delegate may
    // start the next run from inside the message.
    total = 0;
    items.clear();
    if (delegate)
        delegate->transferFinishedUpload(uploadRun, count, cancelled, lines);
}

void WFTransfer::transferProgress(double bytesDone, double bytesTotal) {
    // Progress that was already on its way when the run was cancelled or
    // ended is dropped here.
    if (!active() || cancelled || items.isEmpty())
        return;
    if (bytesTotal < 0) {
        if (delegate)
            delegate->transferWaiting(WFText("transfer.waiting"));
        return;
    }
    const QString name = items.first().value(WFNameKey).toString();
    QString text = WFText(uploadRun ? "transfer.up" : "transfer.down").arg(name);
    if (total > 1) {
        const int position = total - int(items.size()) + 1;
        text += WFText("transfer.nth").arg(position).arg(total);
    }
    if (bytesTotal > 0)
        text += QString::asprintf("  %.1f / %.1f MB", bytesDone / kMiB, bytesTotal / kMiB);
    const double fraction = bytesTotal > 0 ? bytesDone / bytesTotal : -1;
    if (delegate)
        delegate->transferStatus(text, fraction);
}

void WFTransfer::transferDone(const QVariantMap &result) {
    // Only one item is ever at the worker; a result with no run (or no item)
    // cannot belong to this object's state and is ignored.
    if (!active() || items.isEmpty())
        return;
    if (!result.contains(WFErrorKey)) {
        ++done;
        next();
        return;
    }
    const int status = result.value(WFStatusKey).toInt();
    if (status == DBX_ERR_CANCELLED || cancelled) {
        cancelled = true;
        finish();
        return;
    }
    if (status == DBX_ERR_EXISTS) {
        askExists();
        return;
    }
    const QString name = items.first().value(WFNameKey).toString();
    failures.append(QStringLiteral("%1: %2").arg(name, result.value(WFErrorKey).toString()));
    const bool stopping = dbx_code_ends_batch(static_cast<dbx_code>(status));
    if (!stopping) {
        next();
        return;
    }
    if (items.size() > 1)
        failures.append(WFCountText(QStringLiteral("transfer.remaining"), int(items.size()) - 1));
    finish();
    if (status == DBX_ERR_AUTH && delegate)
        delegate->transferNeedsReconnect();
}

void WFTransfer::askExists() {
    if (attention)
        attention();
    auto *box = new QMessageBox(window);
    box->setIcon(QMessageBox::Question);
    // The title carries a file name: shown as typed, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(WFText("exists.title").arg(items.first().value(WFNameKey).toString()));
    box->setInformativeText(WFText(uploadRun ? "exists.info.up" : "exists.info.down"));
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
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    question = box;
    // finished comes after the box has been hidden, like the end of a sheet.
    connect(box, &QMessageBox::finished, this, [this, box, order] {
        const int code = 1000 + int(order.indexOf(box->clickedButton()));
        question = nullptr;
        box->deleteLater();
        existsAlert(code);
    });
    box->open();
}

void WFTransfer::existsAlert(int code) {
    if (!active() || items.isEmpty())
        return;
    switch (code) {
    case kKeepBoth:
        items.first().insert(WFConflictKey, DBX_CONFLICT_KEEP_BOTH);
        startNext();
        break;
    case kSkip:
        next();
        break;
    case kReplace:
        items.first().insert(WFConflictKey, DBX_CONFLICT_REPLACE);
        startNext();
        break;
    default:
        cancelled = true;
        finish();
        break;
    }
}
