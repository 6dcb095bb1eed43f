// WFLinksTab: the Links tab of a Properties window, the one owner of the
// item's shared links as last listed: each address with its expiry. A new
// link can be made (or the one the item has found), an address copied, an
// expiry set from the date field or taken away where the account allows it
// (the service's refusal is said plainly), and a link revoked after a
// question. Each change shows the link as the service answered it. One
// request at a time. Main thread only.
//
// Object names: "linksTable", "linkCreate", "linkCopy", "linkExpiry" (the
// date field), "linkSetExpiry", "linkRemoveExpiry", "linkRevoke", the note
// "linksNote"; the question "revokeLinkAlert".
#pragma once

#include "model/WFEntry.h"
#include "ui/WFPropertiesWindow.h"
#include "worker/WFResults.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;

class WFLinksTab : public QWidget {
    Q_OBJECT
public:
    // `window` is the tab's window (its status line), which owns the tab.
    WFLinksTab(const WFEntry &entry, const WFPropertiesParts &parts, WFPropertiesWindow *window);

    // Lists the item's links, once (the tab was looked at).
    void load();
    const WFLinkList &links() const { return m_links; }

private:
    void listNow();
    void listed(const WFLinksResult &result);
    // Fills the table, the link at `url` (or the only one) chosen.
    void showLinks(const QString &url);
    const WFLink *chosen() const;
    void updateButtons();
    void create();
    void copy();
    void setExpiry(bool remove);
    void askRevoke();
    void answered(const WFLinkResult &result, const QString &done);

    WFPropertiesParts m_parts;
    QString m_path;
    WFPropertiesWindow *m_window;
    QTreeWidget *m_table;
    QPushButton *m_create;
    QPushButton *m_copy;
    QDateEdit *m_date;
    QPushButton *m_set;
    QPushButton *m_remove;
    QPushButton *m_revoke;
    QLabel *m_note;
    WFLinkList m_links;
    bool m_asked = false;
    bool m_busy = false; // a request of the tab runs
};
