/*
 * Draws the busy indicator and decides how sheets and question boxes are dismissed. A timer
 * advances the step that painting reads; the dialogs step in ahead of Qt's own handling of Escape
 * and window close.
 */
#include "ui/WFSheetSupport.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kSpokes = 12;
constexpr int kIntervalMs = 80;
} // namespace

WFSpinner::WFSpinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    // Hidden explicitly, so that showing the parent does not bring up an idle spinner.
    hide();
}

void WFSpinner::start() {
    m_step = 0;
    m_timer->start();
    show();
}

void WFSpinner::stop() {
    m_timer->stop();
    hide();
}

bool WFSpinner::isSpinning() const {
    return m_timer->isActive();
}

void WFSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(qMax<qreal>(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at m_step is darkest; the others fade behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = pen.color();
        // Age 0 is opaque; the oldest, 11, keeps about 0.27, so no spoke vanishes.
        c.setAlphaF(1.0F - 0.8F * static_cast<float>(age) / kSpokes);
        pen.setColor(c);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        painter.restore();
    }
}

void WFSheetDialog::reject() {
    // A handler that wants the dialog closed must not call reject(), which would come straight
    // back here.
    if (m_cancelHandler)
        m_cancelHandler();
    else
        QDialog::reject();
}

void WFQuestionBox::keyPressEvent(QKeyEvent *e) {
    // Set before the base class runs, which may close the box and emit finished(), whose slots can
    // already ask escaped().
    if (e->matches(QKeySequence::Cancel))
        m_escaped = true;
    QMessageBox::keyPressEvent(e);
}

void WFQuestionBox::closeEvent(QCloseEvent *e) {
    m_escaped = true;
    QMessageBox::closeEvent(e);
}
