/*
 * Shows one item in a window of its own, with tabs for general facts, versions and links. The
 * general page is built once as labels kept in a map by name, filled at once from the entry in
 * hand, and filled again when a details lookup answers or a version is restored. The other two
 * tabs load when they are shown. The worker counts a folder's contents on request; one shared stop
 * flag both marks the count as running and tells it to end. Failures of the lookup and the count
 * are shown in the status line under the tabs.
 */
#include "ui/WFPropertiesWindow.h"

#include "model/WFText.h"
#include "ui/WFLinksTab.h"
#include "ui/WFSession.h"
#include "ui/WFTableModel.h"
#include "ui/WFVersionsTab.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The time of the service's seconds in the window's one format; "--" when
// the item has none.
QString timeText(bool known, qint64 secs) {
    if (!known)
        return QStringLiteral("--");
    return WFDateTimeText(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
}

// The short size and the exact count of bytes beside it.
QString exactSize(double bytes) {
    //% "%1 (%2 bytes)"
    return WFText("prop.sizebytes").arg(WFSizeText(bytes), WFNumberText(qint64(bytes)));
}

// Unfinished is tested before stopped, so a count asked to stop still reads "so far" until its
// last answer: 2 folders and 5 files give "2 folders, 5 files, … so far…". The exact number of
// bytes appears only once the count has run to its end.
QString countText(const WFFolderCount &c) {
    //% "%1 folders"
    const QString folders = WFCountText(QStringLiteral("prop.folders"), int(c.folders));
    //% "%1 files"
    const QString files = WFCountText(QStringLiteral("prop.files"), int(c.files));
    if (!c.done)
        //% "%1, %2, %3 so far…"
        return WFText("prop.counting").arg(folders, files, WFSizeText(c.bytes));
    if (c.stopped)
        //% "Stopped at %1, %2, %3"
        return WFText("prop.countstopped").arg(folders, files, WFSizeText(c.bytes));
    //% "%1, %2, %3"
    return WFText("prop.counted").arg(folders, files, exactSize(c.bytes));
}

} // namespace

// Stands outside the unnamed namespace, so other sources can link to it. `name` becomes the object
// name, `key` is the id of the text, and `tab` owns the button.
QPushButton *WFTabButton(QWidget *tab, const char *name, const char *key) {
    auto *button = new QPushButton(WFText(key), tab);
    button->setObjectName(QLatin1String(name));
    return button;
}

WFPropertiesWindow::WFPropertiesWindow(const WFEntry &entry, const WFPropertiesParts &parts,
                                       QWidget *parent)
    : QWidget(parent, Qt::Window), m_parts(parts), m_entry(entry), m_tabs(new QTabWidget(this)),
      m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("propertiesWindow"));
    // Closing destroys the window, which also ends a count under way through the destructor. A
    // plain pointer to the window kept elsewhere is stale after that.
    setAttribute(Qt::WA_DeleteOnClose);
    //% "%1 Properties"
    setWindowTitle(WFText("prop.title").arg(entry.name()));
    m_tabs->setObjectName(QStringLiteral("propertiesTabs"));
    //% "Properties of the item"
    m_tabs->setAccessibleName(WFText("a11y.proptabs"));
    auto *general = new QWidget(m_tabs);
    buildGeneral(general);
    //% "&General"
    m_tabs->addTab(general, WFText("prop.tab.general"));
    // Tabs are numbered in the order they are added: general 0, versions 1, links 2. The
    // setTabEnabled calls below use these numbers, and showTab and tabShown cast WFPropertiesTab
    // to them, so a new order here must be matched in both places.
    m_versions = new WFVersionsTab(entry, parts, this);
    //% "&Versions"
    m_tabs->addTab(m_versions, WFText("prop.tab.versions"));
    m_links = new WFLinksTab(entry, parts, this);
    //% "&Links"
    m_tabs->addTab(m_links, WFText("prop.tab.links"));
    // A folder has no versions; a deleted item has only versions.
    m_tabs->setTabEnabled(1, !entry.isFolder());
    m_tabs->setTabEnabled(2, !entry.isDeleted());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { tabShown(index); });
    connect(m_versions, &WFVersionsTab::restored, this,
            [this](const WFEntry &e) { restoredVersion(e); });

    m_status->setObjectName(QStringLiteral("propertiesStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    // The program's own text, with a mnemonic in every language.
    //% "&Close"
    close->setText(WFText("prop.close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(520, 460);

    // Filled before the lookup is sent, so the window has content while the hash is still being
    // asked for. A deleted item gets no lookup, and its hash row is hidden.
    fillGeneral();
    if (!entry.isDeleted())
        m_parts.worker->itemDetails(entry.path(), this,
                                    [this](const WFItemDetails &d) { detailsArrived(d); });
}

WFPropertiesWindow::~WFPropertiesWindow() {
    // The count ends at its next page; its answer finds no window.
    if (m_countStop)
        m_countStop->store(true);
}

void WFPropertiesWindow::keyPressEvent(QKeyEvent *event) {
    // A plain QWidget window does not close on Escape as a QDialog does. Escape with a modifier
    // goes on to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Adds one row with a selectable value. `name` serves as both the object name and the key in
// m_values, while `label` is the id of the row's text. fillGeneral looks the labels up by the same
// strings and uses them unchecked, so a key that differs there would give a null pointer.
QLabel *WFPropertiesWindow::addValue(QFormLayout *form, const char *name, const char *label) {
    auto *value = new QLabel(form->parentWidget());
    value->setObjectName(QLatin1String(name));
    // Names and other values are shown literally, even where they look like markup.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setWordWrap(true);
    form->addRow(WFText(label), value);
    m_values.insert(QLatin1String(name), value);
    return value;
}

void WFPropertiesWindow::buildGeneral(QWidget *page) {
    m_form = new QFormLayout(page);
    //% "Name:"
    addValue(m_form, "prop.name", "prop.label.name");
    //% "Kind:"
    addValue(m_form, "prop.kind", "prop.label.kind");
    //% "Folder:"
    addValue(m_form, "prop.folder", "prop.label.folder");
    //% "Size:"
    addValue(m_form, "prop.size", "prop.label.size");
    //% "Modified:"
    addValue(m_form, "prop.modified", "prop.label.modified");
    //% "At the service:"
    addValue(m_form, "prop.servermodified", "prop.label.servermodified");
    //% "Revision:"
    addValue(m_form, "prop.rev", "prop.label.rev");
    //% "Content hash:"
    addValue(m_form, "prop.hash", "prop.label.hash");
    //% "ID:"
    addValue(m_form, "prop.id", "prop.label.id");
    auto *contents = new QWidget(page);
    auto *row = new QHBoxLayout(contents);
    row->setContentsMargins(0, 0, 0, 0);
    auto *count = new QLabel(contents);
    count->setObjectName(QStringLiteral("prop.contents"));
    count->setTextFormat(Qt::PlainText);
    count->setWordWrap(true);
    // This label shares its row with the button, so it is made without addValue and has to be
    // entered in the map by hand.
    m_values.insert(count->objectName(), count);
    //% "C&ount"
    m_countButton = new QPushButton(WFText("prop.count"), contents);
    m_countButton->setObjectName(QStringLiteral("countButton"));
    connect(m_countButton, &QPushButton::clicked, this, [this] { countClicked(); });
    row->addWidget(count, 1);
    row->addWidget(m_countButton);
    //% "Contents:"
    m_form->addRow(WFText("prop.label.contents"), contents);
}

void WFPropertiesWindow::fillGeneral() {
    const WFEntry &e = m_entry;
    // False for folders and for deleted items alike, which hides size, both times, revision and
    // hash for them.
    const bool file = !e.isFolder() && !e.isDeleted();
    m_values.value(QStringLiteral("prop.name"))->setText(e.name());
    m_values.value(QStringLiteral("prop.kind"))->setText(e.kind());
    // An empty parent path stands for the root and is shown as "/".
    const QString folder = WFParentPath(e.path());
    m_values.value(QStringLiteral("prop.folder"))
        ->setText(folder.isEmpty() ? QStringLiteral("/") : folder);
    m_values.value(QStringLiteral("prop.size"))->setText(exactSize(e.size()));
    m_values.value(QStringLiteral("prop.modified"))
        ->setText(timeText(e.hasClientModified(), e.clientModifiedSecs()));
    m_values.value(QStringLiteral("prop.servermodified"))
        ->setText(timeText(e.hasModified(), e.modifiedSecs()));
    m_values.value(QStringLiteral("prop.rev"))->setText(e.rev());
    //% "Asking the service…"
    m_values.value(QStringLiteral("prop.hash"))
        ->setText(m_hash.isEmpty() ? WFText("prop.asking") : m_hash);
    m_values.value(QStringLiteral("prop.id"))->setText(e.id());
    // Set only while the label is still empty, so that a refill after a lookup or a restore does
    // not wipe out the result of a count or its progress.
    if (m_values.value(QStringLiteral("prop.contents"))->text().isEmpty())
        //% "Not counted"
        m_values.value(QStringLiteral("prop.contents"))->setText(WFText("prop.notcounted"));
    // Each row only where the item has it.
    const char *fileRows[] = {"prop.size", "prop.modified", "prop.servermodified", "prop.rev",
                              "prop.hash"};
    for (const char *name : fileRows)
        m_form->setRowVisible(m_values.value(QLatin1String(name)), file);
    m_form->setRowVisible(m_values.value(QStringLiteral("prop.id")), !e.isDeleted());
    // The form's row holds the container of label and button, so the container is what must be
    // hidden, not the button alone.
    m_form->setRowVisible(m_countButton->parentWidget(), e.isFolder());
}

void WFPropertiesWindow::detailsArrived(const WFItemDetails &details) {
    if (details.failure) {
        // Written straight to the label; m_hash stays empty, so the next fillGeneral shows the
        // "asking" text again, which suits the new lookup after a restore.
        m_values.value(QStringLiteral("prop.hash"))->setText(QStringLiteral("--"));
        showFailure(*details.failure);
        return;
    }
    m_entry = details.entry;
    m_hash = details.contentHash;
    fillGeneral();
}

void WFPropertiesWindow::restoredVersion(const WFEntry &entry) {
    // The file is a new revision now: the lookup tells its hash.
    m_entry = entry;
    // Must come before fillGeneral, or the old revision's hash would be shown beside the new
    // revision.
    m_hash.clear();
    fillGeneral();
    m_parts.worker->itemDetails(entry.path(), this,
                                [this](const WFItemDetails &d) { detailsArrived(d); });
}

void WFPropertiesWindow::showTab(WFPropertiesTab tab) {
    const int index = int(tab);
    // A disabled tab is not opened; the current one stays.
    if (m_tabs->isTabEnabled(index))
        m_tabs->setCurrentIndex(index);
    // The tab widget sends no signal when the wanted tab is already current, so tabShown is called
    // directly. When the tab did change, the signal has already called it, so load() must bear
    // repeated calls.
    tabShown(m_tabs->currentIndex());
}

void WFPropertiesWindow::tabShown(int index) {
    // Each tab asks the service once it is looked at.
    if (index == int(WFPropertiesTab::Versions))
        m_versions->load();
    else if (index == int(WFPropertiesTab::Links))
        m_links->load();
}

void WFPropertiesWindow::showRevisions(const WFRevisionList &list) {
    m_versions->show(list);
}

void WFPropertiesWindow::setStatus(const QString &text, bool error) {
    m_status->setText(text);
    // Only the text colour of the label's own palette is replaced. Without an error it is taken
    // from the window again, which undoes the red of an earlier failure.
    QPalette pal = m_status->palette();
    pal.setColor(QPalette::WindowText, error ? QColor::fromRgbF(0.7f, 0.0f, 0.0f, 1.0f)
                                             : palette().color(QPalette::WindowText));
    m_status->setPalette(pal);
}

void WFPropertiesWindow::showFailure(const WFFailure &failure) {
    // Refused credentials end the session; a missing permission keeps it and shows the program's
    // own text in place of the failure's.
    if (failure.refusedCredentials())
        m_parts.session->disconnect();
    // The session stays: only signing in again grants the permission.
    setStatus(failure.missingPermission() ? WFText("link.missingscope") : failure.text, true);
}

// --- Counting ----------------------------------------------------------------

void WFPropertiesWindow::countClicked() {
    // One button starts and stops. A flag that exists means a count is running, so this click asks
    // it to end. The pointer is kept until the last answer, which counted() waits for.
    if (m_countStop) {
        m_countStop->store(true);
        m_countButton->setEnabled(false); // until the count's last answer
        return;
    }
    // Each count gets a new flag, so a stop meant for an earlier one cannot end this one. Shared
    // ownership lets the flag outlive the window.
    m_countStop = std::make_shared<std::atomic<bool>>(false);
    m_countButton->setText(WFText("button.stop"));
    WFFolderCount start;
    m_values.value(QStringLiteral("prop.contents"))->setText(countText(start));
    m_parts.worker->countFolder(m_entry.path(), m_countStop, this,
                                [this](const WFFolderCount &c) { counted(c); });
}

void WFPropertiesWindow::counted(const WFFolderCount &count) {
    QLabel *contents = m_values.value(QStringLiteral("prop.contents"));
    contents->setText(count.failure ? WFText("prop.notcounted") : countText(count));
    // Progress answers change only the text; the flag and the button stay as they are until the
    // count reports that it is done.
    if (!count.done)
        return;
    // With the flag gone, the next click starts a new count instead of stopping this one. The
    // button is enabled again because a stop had disabled it.
    m_countStop.reset();
    m_countButton->setText(WFText("prop.count"));
    m_countButton->setEnabled(true);
    if (count.failure)
        showFailure(*count.failure);
}
