// WFSheets: the window-modal sheets of the main window (dialogs, alerts,
// choosers of any owner), one at a time. Tells whether one is up, hands each
// the quit command (a sheet blocks the menu bar that holds the shortcut, and
// Ctrl+Q must still end the program), and shows lists of failures as one
// alert, holding a list back while another sheet is up. Main thread only.
//
// The failure alert's object name is "failureAlert".
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMessageBox;
class QWidget;

// Makes both texts of an alert plain text: alerts show file names, which
// must never be read as markup.
void WFPlainTextAlert(QMessageBox *box);

// Opens a question window-modal on `parent`, deleted when closed: `text`
// and `info` as plain text, Cancel (the escape) and `accept` (the default
// button, or a destructive one that is not the default). `answered` gets
// whether `accept` was clicked.
QMessageBox *WFAsk(QWidget *parent, const QString &name, const QString &text, const QString &info,
                   const QString &accept, bool destructive, std::function<void(bool)> answered);

class WFSheets : public QObject {
    Q_OBJECT
public:
    explicit WFSheets(QObject *parent = nullptr);

    // The window the sheets belong to, and the item handed to each sheet
    // (neither owned).
    void setWindow(QWidget *window) { m_window = window; }
    void setQuitItem(QAction *quit) { m_quit = quit; }

    // A window-modal sheet is shown on the window.
    bool attached() const;
    // A window of the program appeared (`shown`) or went away: adopts a
    // sheet of the window, and once no sheet is left, shows the next list of
    // failures waiting, or else emits freed() for the next question.
    void windowShownOrHidden(QWidget *window, bool shown);

    // `lines` as one alert titled `title`: the first eight lines, then how
    // many more. Nothing for no lines; held back while another sheet is up.
    void showFailures(const QStringList &lines, const QString &title);

Q_SIGNALS:
    // A sheet appeared or went away.
    void changed();
    // The last sheet went and no failure list waits: another question may
    // come (the transfers' name conflicts).
    void freed();

private:
    void adopt(QWidget *sheet);
    void afterChange();

    QPointer<QWidget> m_window;
    QPointer<QAction> m_quit;
    // Failure lists (lines, title) waiting for another sheet to go.
    QList<QPair<QStringList, QString>> m_waiting;
};
