// WFPathBar: the folder shown, as a row of clickable segments: "Dropbox"
// (the root) and then one segment per folder of the path. It holds no
// decisions: a click, a typed path and a drop become signals, and the owner
// decides what they mean (and calls setPath when a folder is shown). Main
// thread only.
//
// When the segments do not fit, the middle ones give way to a "…" button
// whose menu lists them; the root and the last segments stay visible, and
// the last one is shortened in the middle if it alone is too wide.
//
// While the matches of a search are shown, the bar says so ("Search: …")
// in place of the segments.
//
// The bar is one stop in the window's Tab order: the segment that has it
// (the folder shown, unless the arrows moved it) takes the focus, Left and
// Right (Home and End) move it along the path, and Return, Enter or Space
// open the folder. Clicks never take the focus away from where it is.
//
// Object names: "pathSegment0" (the root), "pathSegment1" ... (one per
// folder; QToolButtons whose "wfPath" property holds the segment's path),
// "pathSeparator" (the QLabels between them), "pathEllipsis" (the "…"
// button) with its menu "pathHiddenMenu", "pathSearch" (the QLabel of the
// search) and "pathEdit" (the QLineEdit of editing mode). A segment under a
// drag has the property "dropHighlight".
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QToolButton;

class WFPathBar : public QWidget {
    Q_OBJECT
public:
    explicit WFPathBar(QWidget *parent = nullptr);

    // The folder shown: "" for the root, else "/A/B" (empty parts and a
    // trailing slash are ignored). While editing, the typed text stays.
    void setPath(const QString &path);
    QString path() const { return m_path; }

    // Disconnected (the initial state), the bar shows nothing and editing
    // ends; connected, it shows the segments of the path.
    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }

    // Drops of data with this MIME type are accepted on a segment and
    // proposed as a move; an empty type (the default) accepts no drops.
    void setDropMimeType(const QString &mimeType);
    QString dropMimeType() const { return m_dropMime; }
    // Data of that type is accepted only when `check` answers true for it
    // (the owner knows which drags are its own); none set: all of it.
    void setDropCheck(std::function<bool(const QMimeData *)> check) {
        m_dropCheck = std::move(check);
    }

    // While `query` is not empty the bar shows "Search: query" instead of
    // the segments (the path stays for afterwards); empty: the segments.
    void setSearch(const QString &query);
    QString search() const { return m_search; }

    // Turns the bar into a text field holding the path ("/" for the root),
    // selected and focused. Does nothing while disconnected.
    void beginEditing();
    // Back to the segments, with nothing reported.
    void endEditing();
    bool isEditing() const { return m_editing; }

    // The path of every segment, root first, for the path shown.
    QStringList segmentPaths() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A segment (or an entry of the "…" menu) was clicked: its path, "" for
    // the root.
    void pathActivated(const QString &path);
    // Enter in editing mode: the text as typed, trimmed (the bar has gone
    // back to the segments when this arrives).
    void pathEntered(const QString &text);
    // Data of the drop MIME type was dropped on the segment of `path`, as a
    // move. `data` is valid only during the call.
    void dropOnPath(const QString &path, const QMimeData *data);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QToolButton *segment(int index);
    QLabel *separator(int index);
    void rebuild();
    void relayout();
    void fillHiddenMenu();
    QToolButton *segmentAt(const QPoint &pos) const;
    void highlight(QToolButton *button);
    bool acceptsDrag(const QMimeData *mime) const;
    QList<QToolButton *> tabStops() const;
    void setTabStop(QToolButton *button);
    bool stopKey(QToolButton *button, const QKeyEvent *event);
    void layoutSearch();

    QString m_path;
    QStringList m_parts; // the folder names of the path
    bool m_connected = false;
    bool m_editing = false;
    QString m_dropMime;
    std::function<bool(const QMimeData *)> m_dropCheck;
    QString m_search;
    QLabel *m_searchLabel;
    QToolButton *m_tabStop = nullptr; // the one button in the window's Tab order
    bool m_stopAtEnd = false;         // the next layout puts it on the last folder
    QList<QToolButton *> m_segments;  // a pool: only the first m_parts.size() + 1 are used
    QList<QLabel *> m_separators;     // m_separators[i] stands before segment i + 1
    QLabel *m_ellipsisSeparator;
    QToolButton *m_ellipsis;
    QMenu *m_hiddenMenu;
    int m_firstTail = 1; // the first folder segment shown after the root
    int m_contentRight = 0;
    QToolButton *m_highlighted = nullptr;
    QLineEdit *m_edit;
};
