/*
 * Keeps a local list of one item's shared links and mirrors it in a two-column table in the same
 * order, so that a selected row leads back to its link by index. Listing, creating, changing an
 * expiry and revoking go to the worker; a busy flag is raised before each request and cleared in
 * the reply, and the buttons follow from that flag and the selection. A listing replaces the whole
 * list, while the reply to a change carries one link that is merged into it. The listing has to be
 * asked for first, as New Link stays disabled until then.
 */
#include "ui/WFLinksTab.h"

#include "model/WFText.h"
#include "ui/WFSheets.h"
#include "worker/WFWorker.h"

#include <QClipboard>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum LinkColumn { ColAddress = 0, ColExpires };

QString expiryText(const WFLink &link) {
    // An invalid time stands for a link without an expiry; setExpiry() sends the same value to
    // take one away.
    if (!link.expires.isValid())
        //% "Never"
        return WFText("links.never");
    return WFDateTimeText(link.expires);
}

// The end of the day chosen, in the user's zone, as the service wants it.
QDateTime endOf(const QDate &date) {
    // The time is built in local time and then converted: 10 May chosen at UTC+2 becomes 21:59:59
    // UTC on 10 May.
    return QDateTime(date, QTime(23, 59, 59)).toUTC();
}

} // namespace

WFLinksTab::WFLinksTab(const WFEntry &entry, const WFPropertiesParts &parts,
                       WFPropertiesWindow *window)
    : QWidget(window), m_parts(parts), m_path(entry.path()), m_window(window),
      m_table(new QTreeWidget(this)), m_date(new QDateEdit(this)), m_note(new QLabel(this)) {
    m_table->setObjectName(QStringLiteral("linksTable"));
    //% "Shared links of the item"
    m_table->setAccessibleName(WFText("a11y.links"));
    m_table->setRootIsDecorated(false);
    //% "Address"
    const QString address = WFText("links.col.address");
    //% "Expires"
    m_table->setHeaderLabels({address, WFText("links.col.expires")});
    m_table->header()->setSectionResizeMode(ColAddress, QHeaderView::Stretch);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    //% "&New Link"
    m_create = WFTabButton(this, "linkCreate", "links.create");
    //% "Co&py"
    m_copy = WFTabButton(this, "linkCopy", "links.copy");
    //% "&Set Expiry"
    m_set = WFTabButton(this, "linkSetExpiry", "links.setexpiry");
    //% "Re&move Expiry"
    m_remove = WFTabButton(this, "linkRemoveExpiry", "links.removeexpiry");
    //% "&Revoke…"
    m_revoke = WFTabButton(this, "linkRevoke", "links.revoke");
    m_date->setObjectName(QStringLiteral("linkExpiry"));
    //% "Expiry date"
    m_date->setAccessibleName(WFText("a11y.expiry"));
    //% "The day a link set with Set Expiry stops working, at its end"
    m_date->setAccessibleDescription(WFText("a11y.expiry.info"));
    m_date->setCalendarPopup(true);
    // An expiry lies in the future: tomorrow at the earliest.
    m_date->setMinimumDate(QDate::currentDate().addDays(1));
    m_date->setDate(QDate::currentDate().addDays(7));
    m_note->setObjectName(QStringLiteral("linksNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    connect(m_create, &QPushButton::clicked, this, [this] { create(); });
    connect(m_copy, &QPushButton::clicked, this, [this] { copy(); });
    connect(m_set, &QPushButton::clicked, this, [this] { setExpiry(false); });
    connect(m_remove, &QPushButton::clicked, this, [this] { setExpiry(true); });
    connect(m_revoke, &QPushButton::clicked, this, [this] { askRevoke(); });
    auto *grid = new QGridLayout;
    grid->addWidget(m_create, 0, 0);
    grid->addWidget(m_copy, 0, 1);
    grid->addWidget(m_revoke, 0, 3);
    grid->addWidget(m_date, 1, 0);
    grid->addWidget(m_set, 1, 1);
    grid->addWidget(m_remove, 1, 2);
    // The spare width goes to column 2, which pushes Revoke to the right edge, apart from New Link
    // and Copy.
    grid->setColumnStretch(2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(grid);
    layout->addWidget(m_note);
    // Reads the table and sets every button, the date field and the note, so it comes after all of
    // them exist. With nothing listed yet, it disables the five buttons and the date field.
    updateButtons();
}

void WFLinksTab::load() {
    // The flag is set when the listing is asked for, not when it arrives, so coming back to the
    // tab in the meantime starts no second request.
    if (!m_asked)
        listNow();
}

void WFLinksTab::listNow() {
    m_asked = true;
    m_busy = true;
    updateButtons();
    m_parts.worker->listLinks(m_path, this, [this](const WFLinksResult &r) { listed(r); });
}

void WFLinksTab::listed(const WFLinksResult &result) {
    m_busy = false;
    // Taken as a copy before m_links is replaced, because chosen() points into that list.
    const QString selected = chosen() ? chosen()->url : QString();
    if (result.failure) {
        m_links.clear();
        // The table is emptied along with the list, as a row left over would have no link behind
        // it.
        showLinks(QString());
        m_window->showFailure(*result.failure);
        return;
    }
    m_links = result.links;
    showLinks(selected);
    //% "%1 links"
    m_window->setStatus(WFCountText(QStringLiteral("links.count"), int(m_links.size())));
}

void WFLinksTab::showLinks(const QString &url) {
    m_table->clear();
    for (const WFLink &link : std::as_const(m_links)) {
        auto *item = new QTreeWidgetItem(m_table);
        item->setText(ColAddress, link.url);
        item->setText(ColExpires, expiryText(link));
        // A lone link is chosen even when `url` is empty, so its buttons work without a click;
        // with two links and no match, no row is chosen here.
        if (link.url == url || m_links.size() == 1)
            m_table->setCurrentItem(item);
    }
    // Not left to the selection signal: the busy flag may have changed while the selection did
    // not.
    updateButtons();
}

// The pointer leads into m_links and holds only until that list changes; code that waits for an
// answer has to copy what it needs. Null unless exactly one row is selected.
const WFLink *WFLinksTab::chosen() const {
    const QList<QTreeWidgetItem *> items = m_table->selectedItems();
    if (items.size() != 1)
        return nullptr;
    const int row = m_table->indexOfTopLevelItem(items.first());
    return row >= 0 && row < m_links.size() ? &m_links.at(row) : nullptr;
}

void WFLinksTab::updateButtons() {
    const WFLink *link = chosen();
    // Asked and no longer busy means that the first listing was answered, even if with a failure.
    m_create->setEnabled(!m_busy && m_asked);
    m_copy->setEnabled(link && !m_busy);
    m_revoke->setEnabled(link && !m_busy && link->canRevoke);
    // Where the account allows it; the service decides in the end.
    m_set->setEnabled(link && !m_busy && link->canSetExpiry);
    m_date->setEnabled(link && !m_busy && link->canSetExpiry);
    m_remove->setEnabled(link && !m_busy && link->canRemoveExpiry && link->expires.isValid());
    m_note->setText(link && !link->canSetExpiry ? WFText("links.notauthorized") : QString());
}

void WFLinksTab::create() {
    m_busy = true;
    updateButtons();
    m_parts.worker->createLink(m_path, this, [this](const WFLinkResult &r) {
        //% "The item has a link."
        answered(r, WFText("links.created"));
    });
}

void WFLinksTab::copy() {
    if (const WFLink *link = chosen()) {
        QGuiApplication::clipboard()->setText(link->url);
        //% "Copied the address."
        m_window->setStatus(WFText("links.copied"));
    }
}

void WFLinksTab::setExpiry(bool remove) {
    const WFLink *link = chosen();
    if (!link || m_busy)
        return;
    m_busy = true;
    updateButtons();
    // An invalid time asks for the expiry to be removed.
    const QDateTime when = remove ? QDateTime() : endOf(m_date->date());
    //% "The link no longer expires."
    const QString removed = WFText("links.expiryremoved");
    //% "The link expires at the end of the day chosen."
    const QString done = remove ? removed : WFText("links.expiryset");
    m_parts.worker->setLinkExpiry(link->url, when, this,
                                  [this, done](const WFLinkResult &r) { answered(r, done); });
}

void WFLinksTab::askRevoke() {
    const WFLink *link = chosen();
    if (!link || m_busy)
        return;
    // The address is copied, since m_links may have changed by the time the question is answered.
    const QString url = link->url;
    //% "Revoke the link?"
    const QString text = WFText("links.revoke.title");
    //% "Whoever has its address can no longer open it. A new link gets a new address."
    const QString info = WFText("links.revoke.info");
    //% "&Revoke"
    WFAsk(m_window, QStringLiteral("revokeLinkAlert"), text, info, WFText("button.revoke"), true,
          [this, url](bool confirmed) {
              // Checked again, because another request may have started while the question was
              // open.
              if (!confirmed || m_busy)
                  return;
              m_busy = true;
              updateButtons();
              m_parts.worker->revokeLink(url, this, [this](const WFLinkResult &r) {
                  //% "The link is revoked."
                  answered(r, WFText("links.revoked"));
              });
          });
}

void WFLinksTab::answered(const WFLinkResult &result, const QString &done) {
    m_busy = false;
    if (result.failure) {
        // The list and the selection stay as they were; only the buttons come back.
        updateButtons();
        m_window->showFailure(*result.failure);
        return;
    }
    // The service answered with the link as it is now (none once revoked).
    const QString selected = chosen() ? chosen()->url : QString();
    // A reply without a link can only be matched by the result's own address; when that is empty,
    // the link's address is used.
    const QString url = result.url.isEmpty() ? result.link.url : result.url;
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_links.size() && at < 0; ++i)
        if (m_links.at(i).url == url)
            at = i;
    // With A and B listed, a reply for B without a link removes row 1, one with a link replaces B
    // in its place, and a link C not yet listed is appended as a third.
    if (result.link.url.isEmpty()) {
        if (at >= 0)
            m_links.removeAt(at);
    } else if (at >= 0) {
        m_links[at] = result.link;
    } else {
        m_links.append(result.link);
    }
    // An earlier selection wins over the link just answered: with A selected, a new link C is
    // added but A stays chosen.
    showLinks(selected.isEmpty() ? result.link.url : selected);
    m_window->setStatus(done);
}
