// WFQuickPreview: a look at an item without opening it (Space, as in file
// managers): a panel over the view of the rows that shows the item's
// picture (a thumbnail of 1024 by 768 from the service), the first 256 KiB of
// a text, or else its icon with its name, size, kind and date. It is the one
// owner of what the preview shows: the item (by its row key) and the request
// for its content, which WFThumbnails fetches and decodes off the main
// thread and which is kept in memory only, while the panel shows it.
//
// Space or Escape closes it; Left and Right show the row before and after in
// the views' order, and select it. Another folder, or the item's row gone,
// closes it. Main thread only.
//
// Object names: "quickPreview", with "previewTitle", "previewPicture",
// "previewText", "previewCut" and "previewInfo" (itself with "previewIcon",
// "previewSize", "previewKind", "previewModified").
#pragma once

#include "model/WFEntry.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class WFPreviewPanel;
class WFPreviewPicture;
class WFThumbnails;
class WFWindow;
struct WFPreview;

// What a preview shows of an entry.
enum class WFPreviewKind {
    Picture, // a kind the service makes thumbnails of
    Text,    // a text kind (plain text and the kinds built on it, source code among them)
    Other,   // its icon and its properties only (folders too)
};
WFPreviewKind WFPreviewKindOf(const WFEntry &entry);

// How much of a text file is read: 256 KiB.
inline constexpr int kPreviewTextBytes = 256 * 1024;

class WFQuickPreview : public QObject {
    Q_OBJECT
public:
    // Neither is owned; both outlive the preview.
    WFQuickPreview(WFWindow *window, WFThumbnails *thumbnails, QObject *parent = nullptr);
    ~WFQuickPreview() override;

    bool isShown() const;
    // Opens on the current row (or the first selected one), or closes.
    void toggle();
    void close();
    // The key of the item shown (WFRowKey), empty while closed.
    QString shownKey() const { return m_key; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void showRow(int row);
    void move(int step);
    void arrived(const WFPreview &preview);
    void fitPanel();
    void rowsRemoved();

    WFWindow *m_window;               // not owned
    WFThumbnails *m_thumbnails;       // not owned
    QPointer<WFPreviewPanel> m_panel; // a child of the window's content
    QLabel *m_title = nullptr;
    QStackedWidget *m_pages = nullptr;
    WFPreviewPicture *m_picture = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_info = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_modified = nullptr;
    QLabel *m_cut = nullptr;
    QString m_key;
    quint64 m_ticket = 0;
};
