// The widgets of the main window that Qt lacks: the window that hands its
// close button to the controller, a content view that places its children by
// fixed frames with autoresizing rules, and a label that elides in the middle.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QRect>
#include <QWidget>

#include <functional>

// Autoresizing rules: the parts of a child's frame that follow the parent's
// size; the rest keeps its distance to the parent's bottom-left corner.
enum WFResizeMask {
    WFResizeNone = 0,
    WFWidthSizable = 1,
    WFHeightSizable = 2,
    WFLeftMarginFlexible = 4,   // keeps its distance to the right edge
    WFBottomMarginFlexible = 8, // keeps its distance to the top edge
};

// A view whose children are placed by frames given from the bottom-left
// corner (y upwards) of a design size, and moved or stretched by their masks
// when the view has another size.
class WFContentView : public QWidget {
    Q_OBJECT
public:
    WFContentView(QSize designSize, QWidget *parent = nullptr);
    // Places `child` (made a child of this view) at `frame` with `mask`.
    void place(QWidget *child, const QRect &frame, int mask);
    // Gives a placed child another frame (at the design size), same mask.
    void setFrame(QWidget *child, const QRect &frame);
    QSize sizeHint() const override { return m_design; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placed {
        QWidget *widget;
        QRect frame;
        int mask;
    };
    void apply(const Placed &p);
    QSize m_design;
    QList<Placed> m_children;
};

// The size the main window opens at on a screen whose free area is
// `available`: about 1000 by 650, less where that does not fit with a margin.
QSize WFInitialWindowSize(const QSize &available);

// The main window. Its close button (and the close command) never closes it:
// the close request is handed to `shouldClose`, which runs the quit flow.
class WFMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit WFMainWindow(std::function<bool()> shouldClose);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_shouldClose;
};

// A one-line label that shortens long texts in the middle (text() keeps the
// whole text).
class WFElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WFElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
