// WFItemCommands: the commands about one item's side at the service and
// about deleted items: Properties and Versions (a window per item,
// WFPropertiesWindow, of which this is the one owner), Copy Link and Copy
// Download Link (the address on the clipboard, a line in the status line),
// Restore of deleted files (after a question), and the opening of a deleted
// row: a file shows its versions, a folder that is gone shows the deleted
// files below it. Copy Link and Restore hold the window's spinner while the
// worker works, as a rename does. Main thread only.
//
// Object names: "restoreAlert" (the question of Restore); the windows are
// "propertiesWindow".
#pragma once

#include "model/WFEntry.h"
#include "ui/WFPropertiesWindow.h"
#include "worker/WFResults.h"

#include <QHash>
#include <QObject>
#include <QPointer>

struct WFWindowContext;

class WFItemCommands : public QObject {
    Q_OBJECT
public:
    // `context` is not owned and outlives the commands; `parts` is what the
    // windows work with (its worker, session and folder are the context's).
    WFItemCommands(const WFWindowContext &context, const WFPropertiesParts &parts,
                   QObject *parent = nullptr);
    ~WFItemCommands() override;

    // The item's window on top, made when it has none, with `tab` chosen.
    WFPropertiesWindow *showProperties(const WFEntry &entry,
                                       WFPropertiesTab tab = WFPropertiesTab::General);
    // The address (or its download form) of the item's link on the
    // clipboard, made when the item has none.
    void copyLink(const WFEntry &entry, bool download);
    // Asks, then brings the deleted files back at their last revisions.
    void askRestore(const WFEntryList &entries);
    // A deleted row opened: its versions, or the deleted files below it.
    void openDeleted(const WFEntry &entry);
    // The item's window, or null.
    WFPropertiesWindow *window(const WFEntry &entry) const;
    // Signed out: the windows close (what they show is the account's).
    void signedOut();

Q_SIGNALS:
    // A question opened or closed, or the spinner started or stopped.
    void changed();

private:
    void begin(const QString &text);
    void end();
    void linkMade(const WFLinkResult &result, const QString &name, bool download);
    void restore(const WFEntryList &entries);
    void restored(const WFDeletedRestore &result);
    void opened(const WFEntry &entry, const WFRevisionList &result);

    const WFWindowContext &m_ctx;
    WFPropertiesParts m_parts;
    QHash<QString, QPointer<WFPropertiesWindow>> m_windows; // by the item's row key
};
