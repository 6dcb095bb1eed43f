// Small widgets shared by the sheets.
#pragma once

#include <QDialog>
#include <QMessageBox>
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

// A question about one item of a batch (a name that is taken). Its Escape
// key and its window's close button answer with the escape button, as any
// message box does; escaped() then tells that answer from a click, so that
// it is taken for the item asked about only, never for the rest of the batch.
class WFQuestionBox : public QMessageBox {
    Q_OBJECT
public:
    explicit WFQuestionBox(QWidget *parent = nullptr) : QMessageBox(parent) {}
    bool escaped() const { return m_escaped; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_escaped = false;
};
