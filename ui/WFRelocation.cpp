#include "ui/WFRelocation.h"

#include "model/WFText.h"
#include "ui/WFTableModel.h"
#include "worker/WFWorker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Answers of the taken-name question, by button order.
constexpr int kKeepBoth = 1000;
constexpr int kSkip = 1001;

QString folded(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}
} // namespace

bool WFIntoItself(const WFEntry &item, const QString &folder) {
    if (!item.isFolder() || item.path().isEmpty())
        return false;
    const QString self = folded(item.path());
    const QString to = folded(folder);
    return to == self || to.startsWith(self + QLatin1Char('/'));
}

WFRelocation::WFRelocation(WFRelocationDelegate *delegate, WFWorker *worker, QWidget *window,
                           QObject *parent)
    : QObject(parent), m_delegate(delegate), m_worker(worker), m_window(window) {
    m_attention = [this] {
        if (m_window)
            QApplication::alert(m_window, 0);
    };
}

WFRelocation::~WFRelocation() {
    // A question still up would call back into a dead object.
    if (m_question) {
        m_question->disconnect(this);
        m_question->deleteLater();
    }
}

void WFRelocation::begin(const WFEntryList &items, const QString &folder, bool copy) {
    if (active() || items.isEmpty())
        return;
    m_items = items;
    m_target = folder;
    m_copy = copy;
    m_total = int(items.size());
    m_sources.clear();
    m_arrived.clear();
    m_failures.clear();
    m_cancelled = false;
    m_refused = false;
    m_forAll = Choice::Ask;
    sendNext();
}

void WFRelocation::cancel() {
    if (!active())
        return;
    m_cancelled = true;
    // With nothing at the worker (never the case outside a question, which
    // is modal) the batch can end at once.
    if (!m_waiting && !m_question)
        finish();
}

void WFRelocation::sendNext() {
    while (!m_items.isEmpty() && !m_cancelled) {
        const WFEntry &item = m_items.first();
        // Refused before any request: the service would refuse it too, and
        // the message says plainly why.
        if (WFIntoItself(item, m_target)) {
            //% "“%1” cannot be moved or copied into itself."
            m_failures.append(WFText("relocate.intoitself").arg(item.name()));
            m_items.removeFirst();
            continue;
        }
        // A copy keeps the item's name, and the service refuses a copy onto
        // the item itself: into its own folder it cannot go.
        if (m_copy && folded(WFParentPath(item.path())) == folded(m_target)) {
            //% "“%1” is in this folder already; copy it into another folder."
            m_failures.append(WFText("relocate.samefolder").arg(item.name()));
            m_items.removeFirst();
            continue;
        }
        send(false);
        return;
    }
    finish();
}

void WFRelocation::send(bool autorename) {
    const WFEntry &item = m_items.first();
    const int position = m_total - int(m_items.size()) + 1;
    //% "Copying “%1”…"
    QString text = m_copy ? WFText("relocate.copying").arg(item.name())
                          //% "Moving “%1”…"
                          : WFText("relocate.moving").arg(item.name());
    if (m_total > 1)
        text += WFText("transfer.nth").arg(WFNumberText(position), WFNumberText(m_total));
    if (m_delegate)
        m_delegate->relocationStatus(text, double(position - 1) / m_total);
    m_waiting = true;
    m_worker->relocateEntry(item.path(), m_target, m_copy, autorename);
}

void WFRelocation::advance() {
    if (!m_items.isEmpty())
        m_items.removeFirst();
    sendNext();
}

void WFRelocation::workerDidRelocate(const WFRelocationResult &result) {
    if (!active() || !m_waiting || m_items.isEmpty())
        return;
    m_waiting = false;
    if (!result.failure) {
        // No entry: the item was where it was sent.
        m_sources.append(m_items.first());
        m_arrived.append(result.entry.name().isEmpty() ? m_items.first() : result.entry);
        advance();
        return;
    }
    const WFFailure &failure = *result.failure;
    if (failure.nameTaken() && !m_cancelled) {
        if (m_forAll == Choice::KeepBoth)
            send(true);
        else if (m_forAll == Choice::Skip)
            advance();
        else
            ask();
        return;
    }
    const QString name = m_items.first().name();
    m_failures.append(QStringLiteral("%1: %2").arg(name, failure.text));
    if (!failure.endsBatch()) {
        advance();
        return;
    }
    m_refused = failure.refusedCredentials();
    if (m_items.size() > 1)
        m_failures.append(
            WFCountText(QStringLiteral("transfer.remaining"), int(m_items.size()) - 1));
    finish();
}

void WFRelocation::ask() {
    if (m_attention)
        m_attention();
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("relocateExists"));
    box->setIcon(QMessageBox::Question);
    // The title carries a file name: shown as typed, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(WFText("exists.title").arg(m_items.first().name()));
    //% "Keep both (the copy gets a free name), skip this item, or stop?"
    box->setInformativeText(WFText("relocate.exists.info"));
    const QList<QAbstractButton *> order = {
        box->addButton(WFText("exists.keepboth"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.skip"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.stop"), QMessageBox::ActionRole),
    };
    if (m_items.size() > 1) {
        //% "Apply to all"
        auto *all = new QCheckBox(WFText("exists.applyall"), box);
        all->setObjectName(QStringLiteral("applyAll"));
        box->setCheckBox(all);
    }
    box->setDefaultButton(static_cast<QPushButton *>(order[0]));
    box->setEscapeButton(order[2]);
    m_question = box;
    connect(box, &QMessageBox::finished, this, [this, box, order] {
        const int code = 1000 + int(order.indexOf(box->clickedButton()));
        const bool all = box->checkBox() && box->checkBox()->isChecked();
        m_question = nullptr;
        box->deleteLater();
        answered(code, all);
    });
    box->open();
}

void WFRelocation::answered(int code, bool all) {
    if (!active() || m_items.isEmpty())
        return;
    if (m_cancelled) {
        finish();
        return;
    }
    switch (code) {
    case kKeepBoth:
        if (all)
            m_forAll = Choice::KeepBoth;
        send(true);
        break;
    case kSkip:
        if (all)
            m_forAll = Choice::Skip;
        advance();
        break;
    default:
        m_cancelled = true;
        finish();
        break;
    }
}

void WFRelocation::finish() {
    const bool copy = m_copy;
    const WFEntryList sources = m_sources;
    const WFEntryList arrived = m_arrived;
    const QStringList lines = m_failures;
    const bool cancelled = m_cancelled && !m_items.isEmpty();
    const bool refused = m_refused;
    // The batch is over before the delegate hears of it, so that it may start
    // the next one from inside the message.
    m_total = 0;
    m_items.clear();
    m_waiting = false;
    if (m_delegate)
        m_delegate->relocationFinished(copy, sources, arrived, cancelled, lines, refused);
}
