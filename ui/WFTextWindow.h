// WFTextWindow: a window of the program that shows one of its text files
// (Help > Privacy, Help > Licenses) as plain text, read-only, never as rich
// text. A file that is missing or cannot be read shows a message saying so
// instead of an empty window. Close, Ctrl+W and Escape close the window; it
// is kept (not deleted) so that it can be shown again. Main thread only.
//
// Object names: "textWindow", "viewerText" (the QPlainTextEdit),
// "viewerMessage" (the QLabel of a failure) and "viewerClose".
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

class WFTextWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window; with a parent it stays with the parent's window.
    explicit WFTextWindow(QWidget *parent = nullptr);

    // Reads `path` (UTF-8) and shows its text under the window title `title`;
    // an empty path stands for a file the program could not find. Returns
    // false when the file could not be read (the window then holds the
    // message). Does not show the window.
    bool loadFile(const QString &title, const QString &path);
    // loadFile, then shows the window and brings it to the front.
    bool showFile(const QString &title, const QString &path);

    // The text shown: the file's, or the failure message.
    QString text() const;
    bool failed() const { return m_failed; }

private:
    void showMessage(const QString &message);

    QPlainTextEdit *m_text;
    QLabel *m_message;
    bool m_failed = false;
};
