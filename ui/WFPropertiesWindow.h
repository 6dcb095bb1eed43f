// WFPropertiesWindow: what the service knows about one item, in a window of
// its own beside the main window (not modal; its questions block only it).
// Three tabs: General (name, folder, exact size, both modified times,
// revision, content hash and id, from a lookup of the item; for a folder
// the folders, files and bytes below it, counted when asked, with progress
// and Stop), Versions (WFVersionsTab) and Links (WFLinksTab). The window is
// the one owner of what it shows and of its requests: the worker's replies
// come to it while it is open, and closing it stops its count and its
// download. It deletes itself when closed. Main thread only.
//
// Object names: "propertiesWindow", "propertiesTabs", the values
// "prop.name", "prop.kind", "prop.folder", "prop.size", "prop.modified",
// "prop.servermodified", "prop.rev", "prop.hash", "prop.id", "prop.contents",
// the button "countButton" (Count, Stop while counting), the line
// "propertiesStatus" and "closeButton".
#pragma once

#include "model/WFEntry.h"
#include "worker/WFResults.h"
#include "worker/WFWorker.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QFormLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class WFFolderView;
class WFLinksTab;
class WFOpenRun;
class WFSession;
class WFSettings;
class WFTransfer;
class WFVersionsTab;

enum class WFPropertiesTab { General, Versions, Links };

// A button of a tab, known by `name` and titled with the text of `key`.
QPushButton *WFTabButton(QWidget *tab, const char *name, const char *key);

// What the windows work with; nothing of it is owned.
struct WFPropertiesParts {
    WFWorker *worker = nullptr;
    WFSession *session = nullptr;   // refused credentials end it
    WFFolderView *folder = nullptr; // the rows a restore changes
    WFTransfer *queue = nullptr;    // earlier versions are downloaded through the lanes
    WFOpenRun *open = nullptr;      // and opened through the cache of opened files
    WFSettings *settings = nullptr; // the folder downloads are saved into
    // No run holds the main window (an open can start).
    std::function<bool()> windowFree;
    // The rows changed (a restore): the main window's commands follow.
    std::function<void()> rowsChanged;
};

class WFPropertiesWindow : public QWidget {
    Q_OBJECT
public:
    WFPropertiesWindow(const WFEntry &entry, const WFPropertiesParts &parts,
                       QWidget *parent = nullptr);
    ~WFPropertiesWindow() override;

    // The item as last known (the table's entry, then the service's).
    WFEntry entry() const { return m_entry; }
    QString contentHash() const { return m_hash; }
    void showTab(WFPropertiesTab tab);
    // Revisions asked for elsewhere (opening a deleted file) instead of a
    // request of the tab's own.
    void showRevisions(const WFRevisionList &list);
    WFVersionsTab *versions() const { return m_versions; }
    WFLinksTab *links() const { return m_links; }

    // The window's line at the bottom: an outcome, or a failure.
    void setStatus(const QString &text, bool error = false);
    // A failure of one of the window's requests: said in the line, with a
    // text of its own for a missing permission; refused credentials end
    // the session.
    void showFailure(const WFFailure &failure);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildGeneral(QWidget *page);
    QLabel *addValue(QFormLayout *form, const char *name, const char *label);
    void fillGeneral();
    void detailsArrived(const WFItemDetails &details);
    void restoredVersion(const WFEntry &entry);
    void tabShown(int index);
    void countClicked();
    void counted(const WFFolderCount &count);

    WFPropertiesParts m_parts;
    WFEntry m_entry;
    QString m_hash; // the content hash the lookup gave; empty until then
    QTabWidget *m_tabs;
    QFormLayout *m_form = nullptr;
    QHash<QString, QLabel *> m_values; // by object name
    QPushButton *m_countButton = nullptr;
    WFStopFlag m_countStop; // set while a count runs
    WFVersionsTab *m_versions;
    WFLinksTab *m_links;
    QLabel *m_status;
};
