#include "ui/WFRelocation.h"

#include "model/WFText.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFTable.h"
#include "ui/WFTableModel.h"
#include "worker/WFWorker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {
// Answers of the taken-name question, by button order.
constexpr int kKeepBoth = 1000;
constexpr int kSkip = 1001;
// Names refused one after the other before a copy beside its item gives up.
constexpr int kCopyNameTries = 100;

QString folded(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// A copy's name from its parts: the name without its extension, the number
// and the extension with its dot.
QString copyName(const QString &stem, int number, const QString &extension) {
    //% "%1 (copy)%2"
    if (number <= 1)
        return WFText("copy.name").arg(stem, extension);
    //% "%1 (copy %2)%3"
    return WFText("copy.name.n").arg(stem, QString::number(number), extension);
}

// `stem` without the copy suffix it ends with, and the number of that copy
// (0 when it is no copy's name).
int copyNumberOf(QString *stem) {
    const QString plain = copyName(QString(), 1, QString());
    if (stem->endsWith(plain)) {
        stem->chop(plain.size());
        return 1;
    }
    const QString marker = QStringLiteral("WFCOPYNUMBER");
    QString pattern = QRegularExpression::escape(
        copyName(QString(), 2, QString()).replace(QLatin1Char('2'), marker));
    pattern.replace(marker, QStringLiteral("([0-9]+)"));
    const QRegularExpression numbered(pattern + QLatin1Char('$'));
    const QRegularExpressionMatch m = numbered.match(*stem);
    if (!m.hasMatch())
        return 0;
    stem->truncate(m.capturedStart());
    return m.captured(1).toInt();
}

} // namespace

QString WFCopyName(const QString &name, bool folder, int number) {
    const int stem = WFTableView::baseNameLength(name, folder);
    return copyName(name.left(stem), number, name.mid(stem));
}

QString WFFreeCopyName(const QString &name, bool folder, const QStringList &taken, int *number) {
    const int length = WFTableView::baseNameLength(name, folder);
    QString stem = name.left(length);
    const QString extension = name.mid(length);
    const int copied = copyNumberOf(&stem);
    QSet<QString> names;
    for (const QString &t : taken)
        names.insert(folded(t));
    int n = std::max({1, *number, copied + 1});
    while (names.contains(folded(copyName(stem, n, extension))))
        ++n;
    *number = n;
    return copyName(stem, n, extension);
}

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
        // A copy into its own folder goes beside the item, under a copy's
        // name.
        if (m_copy && folded(WFParentPath(item.path())) == folded(m_target)) {
            sendCopyBeside(0);
            return;
        }
        send(false);
        return;
    }
    finish();
}

void WFRelocation::sendCopyBeside(int number) {
    const WFEntry &item = m_items.first();
    const QStringList taken = m_takenNames ? m_takenNames(m_target) : QStringList();
    m_copyNumber = number;
    m_copyName = WFFreeCopyName(item.name(), item.isFolder(), taken, &m_copyNumber);
    send(false);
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
    m_worker->relocateEntry(item.path(), m_target, m_copy, autorename, m_copyName);
}

void WFRelocation::advance() {
    if (!m_items.isEmpty())
        m_items.removeFirst();
    m_copyName.clear();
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
    if (failure.nameTaken() && !m_copyName.isEmpty() && !m_cancelled &&
        m_copyNumber < kCopyNameTries) {
        // Taken meanwhile by an item the rows did not show: the next number.
        sendCopyBeside(m_copyNumber + 1);
        return;
    }
    if (failure.nameTaken() && m_copyName.isEmpty() && !m_cancelled) {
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
    auto *box = new WFQuestionBox(m_window);
    box->setObjectName(QStringLiteral("relocateExists"));
    box->setIcon(QMessageBox::Question);
    // The title carries a file name: shown as typed, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(WFText("exists.title").arg(m_items.first().name()));
    //% "Keep both (the new one gets a free name), skip this item, or stop?"
    box->setInformativeText(WFText("relocate.exists.info"));
    const QList<QAbstractButton *> order = {
        box->addButton(WFText("exists.keepboth"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.skip"), QMessageBox::ActionRole),
        box->addButton(WFText("exists.stop"), QMessageBox::ActionRole),
    };
    if (m_items.size() > 1) {
        //% "&Apply to all"
        auto *all = new QCheckBox(WFText("exists.applyall"), box);
        all->setObjectName(QStringLiteral("applyAll"));
        box->setCheckBox(all);
    }
    box->setDefaultButton(static_cast<QPushButton *>(order[0]));
    // Escape (or a close) skips this item alone; the batch goes on.
    box->setEscapeButton(order[1]);
    m_question = box;
    connect(box, &QMessageBox::finished, this, [this, box, order] {
        const int code = 1000 + int(order.indexOf(box->clickedButton()));
        const bool all = !box->escaped() && box->checkBox() && box->checkBox()->isChecked();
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
    m_copyName.clear();
    m_waiting = false;
    if (m_delegate)
        m_delegate->relocationFinished(copy, sources, arrived, cancelled, lines, refused);
}
