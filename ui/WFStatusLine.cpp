#include "ui/WFStatusLine.h"

#include "model/WFText.h"
#include "ui/WFColors.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFWindowWidgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {
// The bar's range stands for the fraction 0 to 1.
constexpr int kBarScale = 1000;
} // namespace

QString WFOutcomeText(const QString &text, bool cancelled) {
    return cancelled ? QStringLiteral("%1 %2").arg(WFText("transfer.cancelled"), text) : text;
}

WFStatusLine::WFStatusLine(const WFStatusWidgets &widgets, QObject *parent)
    : QObject(parent), m_w(widgets) {
    connect(m_w.stop, &QPushButton::clicked, this, [this] { Q_EMIT stopClicked(); });
    setControlsShown(false);
    refresh();
    setAccount(QString());
}

void WFStatusLine::set(const QString &text, bool error) {
    m_text = text;
    const bool relayout = error != m_error;
    m_error = error;
    refresh();
    if (relayout)
        layout();
}

void WFStatusLine::refresh() {
    // While transfers run, their totals follow the message, so that neither
    // hides the other.
    QString text = m_text;
    const QString suffix = m_suffix ? m_suffix() : QString();
    if (!suffix.isEmpty())
        text = text.isEmpty() ? suffix : QStringLiteral("%1  /  %2").arg(text, suffix);
    m_w.status->setText(text);
    // Read out with what it is, and never empty.
    //% "Status: %1"
    m_w.status->setAccessibleName(text.isEmpty() ? WFText("a11y.status.none")
                                                 //% "Status"
                                                 : WFText("a11y.status").arg(text));
    if (m_error) {
        // Red that stands out from the window's own colour, dark or light.
        QPalette pal = m_w.status->palette();
        pal.setColor(QPalette::WindowText, WFErrorTextColor(m_w.status->window()->palette()));
        // Tool tips take text that looks like markup as rich text; a failure
        // naming a file called "<img src=...>" must show as typed.
        m_w.status->setToolTip(Qt::mightBeRichText(text)
                                   ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped())
                                   : text);
        m_w.status->setPalette(pal);
    } else {
        // The window's own colours, whatever palette the desktop gives it.
        m_w.status->setPalette(QPalette());
        m_w.status->setToolTip(QString());
    }
}

namespace {
QString countLine(const QString &outcome, const QString &count) {
    return outcome.isNull() ? count : QStringLiteral("%1  /  %2").arg(outcome, count);
}
} // namespace

void WFStatusLine::showCount(const QString &count, bool quiet) {
    // A change seen elsewhere leaves a message shown in the line; only a
    // count (with the outcome it follows) is brought up to date. The text is
    // compared without the transfers' totals, which follow it.
    if (quiet && (m_error || m_text != countLine(m_shownOutcome, m_lastCount)))
        return;
    if (!m_outcome.isNull()) {
        m_shownOutcome = m_outcome;
        m_outcome = QString();
    } else if (!quiet) {
        m_shownOutcome = QString();
    }
    m_lastCount = count;
    set(countLine(m_shownOutcome, count), false);
}

void WFStatusLine::setBusy(bool busy) {
    m_busy = busy;
    if (busy)
        m_w.spinner->start();
    else
        m_w.spinner->stop();
}

void WFStatusLine::setAccount(const QString &line) {
    m_w.account->setText(line);
    m_w.account->setToolTip(line);
    //% "Account: %1"
    m_w.account->setAccessibleName(line.isEmpty() ? WFText("a11y.account.none")
                                                  //% "Account"
                                                  : WFText("a11y.account").arg(line));
    layout();
}

QString WFStatusLine::account() const {
    return m_w.account->text();
}

void WFStatusLine::setControlsShown(bool shown) {
    // Asked after every change of state: only a change of its own counts, so
    // that the stop button of a long listing stays while nothing runs.
    if (m_controlsSet && shown == m_controls)
        return;
    m_controlsSet = true;
    m_controls = shown;
    m_w.progress->setVisible(shown);
    m_w.stop->setVisible(shown);
    layout();
    if (!shown) {
        m_w.progress->setRange(0, kBarScale);
        m_w.progress->setValue(0);
    }
}

void WFStatusLine::showProgress(double fraction) {
    const bool indeterminate = m_w.progress->maximum() == 0;
    if (fraction < 0) {
        if (!indeterminate)
            m_w.progress->setRange(0, 0);
    } else {
        if (indeterminate)
            m_w.progress->setRange(0, kBarScale);
        m_w.progress->setValue(int(std::lround(std::min(1.0, fraction) * kBarScale)));
    }
}

void WFStatusLine::showSteps(int done, int total) {
    if (m_w.progress->maximum() == 0)
        m_w.progress->setRange(0, kBarScale);
    m_w.progress->setValue(total > 0 ? int(double(done) / total * kBarScale) : 0);
}

void WFStatusLine::setStopShown(bool shown) {
    m_w.stop->setVisible(shown);
}

void WFStatusLine::setStopEnabled(bool enabled) {
    m_w.stop->setEnabled(enabled);
}

void WFStatusLine::layout() {
    WFContentView *content = m_w.content;
    if (!content)
        return;
    constexpr int kRight = 672, kStatusLeft = 28, kGap = 8;
    const int kMost = content->width() / 2;
    const bool run = m_w.progress->isVisibleTo(content->window());
    // The account line gives way to the controls of a run, and to a failure,
    // which is read whole.
    m_w.account->setVisible(!run && !m_error);
    const QString text = m_error ? QString() : m_w.account->text();
    const int width = text.isEmpty()
                          ? 0
                          : std::min(kMost, m_w.account->fontMetrics().horizontalAdvance(text) + 6);
    content->setFrame(m_w.account, QRect(kRight - width, 4, width, 16));
    const int statusRight = run ? 448 : (width > 0 ? kRight - width - kGap : kRight);
    content->setFrame(m_w.status, QRect(kStatusLeft, 4, statusRight - kStatusLeft, 16));
}
