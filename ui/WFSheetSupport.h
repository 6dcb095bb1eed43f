// Small widgets shared by the sheets.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

class QTimer;

// A small spinning busy indicator, hidden while stopped.
class WFSpinner : public QWidget {
    Q_OBJECT
public:
    explicit WFSpinner(QWidget *parent = nullptr);
    void start();
    void stop();
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

// A dialog whose Escape key and window close go through one handler instead
// of closing it directly, so that the owner can refuse (for example while a
// request is out).
class WFSheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit WFSheetDialog(QWidget *parent = nullptr) : QDialog(parent) {}
    void setCancelHandler(std::function<void()> fn) { m_cancelHandler = std::move(fn); }
    void reject() override;

private:
    std::function<void()> m_cancelHandler;
};
