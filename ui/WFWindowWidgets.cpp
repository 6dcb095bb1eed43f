/*
 * Lays out a window's children from frames stored at a fixed design size, and supplies a main
 * window and label with changed closing and painting. The stored frames are never overwritten by a
 * resize: each layout is computed afresh from them, so repeated resizing adds up no error. Placing
 * a child, changing its frame and resizing the view all go through the same calculation.
 */
#include "ui/WFWindowWidgets.h"

#include <QCloseEvent>
#include <QPainter>

WFContentView::WFContentView(QSize designSize, QWidget *parent)
    : QWidget(parent), m_design(designSize) {
    resize(designSize);
}

void WFContentView::place(QWidget *child, const QRect &frame, int mask) {
    child->setParent(this);
    m_children.append({child, frame, mask});
    apply(m_children.last());
}

// A widget that was never placed matches nothing, and the call has no effect.
void WFContentView::setFrame(QWidget *child, const QRect &frame) {
    for (Placed &p : m_children) {
        if (p.widget == child) {
            p.frame = frame;
            apply(p);
        }
    }
}

QSize WFInitialWindowSize(const QSize &available) {
    // A margin so that the window's frame and the desktop's panels fit too.
    constexpr int kMargin = 48;
    // A free area of 1024 by 600 gives 976 by 552.
    return QSize(std::min(1000, available.width() - kMargin),
                 std::min(650, available.height() - kMargin));
}

void WFContentView::apply(const Placed &p) {
    const int dw = width() - m_design.width();
    const int dh = height() - m_design.height();
    int x = p.frame.x(), y = p.frame.y(), w = p.frame.width(), h = p.frame.height();
    // Stretching wins when both horizontal flags are set; the same holds vertically.
    if (p.mask & WFWidthSizable)
        w += dw;
    else if (p.mask & WFLeftMarginFlexible)
        x += dw;
    // With design height 650, view height 750 and a frame at y 10, height 40, the top is 700;
    // WFBottomMarginFlexible makes y 110 and the top 600, as at design size.
    if (p.mask & WFHeightSizable)
        h += dh;
    else if (p.mask & WFBottomMarginFlexible)
        y += dh;
    // Frames are given from the bottom left; Qt counts from the top left.
    p.widget->setGeometry(x, height() - y - h, std::max(w, 0), std::max(h, 0));
}

void WFContentView::resizeEvent(QResizeEvent *) {
    for (const Placed &p : m_children)
        apply(p);
}

WFMainWindow::WFMainWindow(std::function<bool()> shouldClose)
    : m_shouldClose(std::move(shouldClose)) {}

void WFMainWindow::closeEvent(QCloseEvent *e) {
    // An empty function, or an answer of true, lets the close proceed.
    if (m_shouldClose && !m_shouldClose()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

WFElidedLabel::WFElidedLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

QSize WFElidedLabel::minimumSizeHint() const {
    // Zero width lets a layout shrink the label below its text's width.
    return QSize(0, fontMetrics().height());
}

void WFElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
}
