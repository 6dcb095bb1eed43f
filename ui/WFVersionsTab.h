// WFVersionsTab: the Versions tab of a Properties window, the one owner of
// the file's list of revisions as last listed: newest first with the time
// each was saved and its size. A version is opened through the cache of
// opened files (as Open opens a file), downloaded through the lanes into a
// folder chosen with the Downloads chooser's folder first (both verified
// against the content hash, as every download), or restored after a
// question, after which the list is listed again with the restored file at
// its top. Main thread only.
//
// Object names: "versionsTable", "versionOpen", "versionDownload",
// "versionRestore", "versionStop"; the question "restoreVersionAlert", the
// chooser "versionDownloadPanel".
#pragma once

#include "model/WFEntry.h"
#include "ui/WFPropertiesWindow.h"
#include "worker/WFResults.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
struct WFDownloadResult;

// The entry by which the lanes and the cache of opened files know an earlier
// version: the service's path "rev:<rev>" (which a download takes), the
// file's name, revision and size. An empty entry (no name) when the name
// cannot name a file here (empty, ".", "..", a "/" or a control character).
WFEntry WFRevisionEntry(const WFEntry &revision);

class WFVersionsTab : public QWidget {
    Q_OBJECT
public:
    // `window` is the tab's window (its status line), which owns the tab.
    WFVersionsTab(const WFEntry &entry, const WFPropertiesParts &parts, WFPropertiesWindow *window);
    ~WFVersionsTab() override;

    // Lists the revisions, once (the tab was looked at).
    void load();
    // Shows `list` as the listing's answer.
    void show(const WFRevisionList &list);
    const WFRevisionList &revisions() const { return m_list; }
    // Whether a download of a version runs.
    bool downloading() const { return m_fetch != 0; }

Q_SIGNALS:
    // A version was restored: the file as it is now.
    void restored(const WFEntry &entry);

private:
    // `note` leads the count when the answer comes.
    void listNow(const QString &note = QString());
    const WFEntry *chosen() const;
    void updateButtons();
    void openVersion();
    void chooseFolder();
    void download(const WFEntry &revision, const QString &folder);
    void fetched(const WFEntry &revision, const WFDownloadResult &result);
    void stopDownload();
    void askRestore();
    void restoreAnswered(const WFRestoreResult &result);

    WFPropertiesParts m_parts;
    QString m_path;
    WFPropertiesWindow *m_window;
    QTreeWidget *m_table;
    QPushButton *m_open;
    QPushButton *m_download;
    QPushButton *m_restore;
    QPushButton *m_stop;
    WFRevisionList m_list;
    bool m_asked = false; // the listing was asked for
    bool m_restoring = false;
    QString m_note;      // leads the count of the next answer
    quint64 m_fetch = 0; // the lanes' download of a version; 0 when none
};
