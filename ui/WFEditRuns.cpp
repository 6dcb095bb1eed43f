#include "ui/WFEditRuns.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFFolderView.h"
#include "ui/WFSession.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTable.h"
#include "ui/WFWindow.h"
#include "ui/WFWindowContext.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFNavigation.h"
#include "worker/WFWorker.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// --- Rename ------------------------------------------------------------------

WFRenameRun::WFRenameRun(const WFWindowContext &context, QObject *parent)
    : QObject(parent), m_ctx(context) {}

void WFRenameRun::begin() {
    const QList<int> rows = m_ctx.widgets->table()->selectedRowNumbers();
    if (rows.size() != 1)
        return;
    // The name is typed where the item is shown: in the table or the icon view.
    m_ctx.widgets->table()->editName(m_ctx.widgets->shownView(), rows.first());
}

bool WFRenameRun::canRename(const WFEntry &entry) const {
    // The state alone: the selection model asks for the flags while it works
    // out the selection, so the selection cannot be part of the answer.
    Q_UNUSED(entry);
    return !m_ctx.running() && m_ctx.session->isConnected() && !m_ctx.status->isBusy() &&
           !m_ctx.sheets->attached();
}

bool WFRenameRun::renameEntry(const WFEntry &entry, const QString &typed) {
    if (!canRename(entry))
        return false;
    // Spaces around a typed name are a slip of the keyboard, as for a new
    // folder; the worker refuses what is left if it is no name at all.
    const QString name = typed.trimmed();
    if (name == entry.name())
        return false;
    m_renaming = true;
    m_ctx.widgets->model()->setPendingName(WFRowKey(entry), name);
    m_ctx.status->setBusy(true);
    //% "Renaming “%1”…"
    m_ctx.status->set(WFText("rename.progress").arg(entry.name()));
    m_ctx.worker->renameEntry(entry.path(), name);
    m_ctx.changed();
    return true;
}

void WFRenameRun::didRename(const WFRenameResult &result) {
    if (!m_renaming)
        return;
    m_renaming = false;
    m_ctx.status->setBusy(false);
    m_ctx.widgets->model()->clearPendingNames();
    m_ctx.changed();
    if (!m_ctx.session->isConnected())
        return;
    // The row follows the item: by its id to its new name, or under its own
    // lower-case path for a change of case.
    const bool moved = !result.entry.name().isEmpty();
    if (moved)
        m_ctx.folder->changeRows({result.entry});
    if (result.failure) {
        if (result.failure->refusedCredentials())
            m_ctx.session->disconnect();
        QString text = result.failure->text;
        // A case-only rename that failed halfway left the item elsewhere: the
        // row shows where.
        if (!result.warning.isEmpty())
            text += QLatin1Char(' ') + result.warning;
        m_ctx.status->set(text, true);
        return;
    }
    // The renamed item stays selected under its new name.
    if (moved)
        m_ctx.folder->selectKeys({WFRowKey(result.entry)});
    m_ctx.folder->showOutcome(result.warning.isEmpty() ? QString() : result.warning);
}

// --- New folder ---------------------------------------------------------------

WFNewFolderRun::WFNewFolderRun(const WFWindowContext &context, QObject *parent)
    : QObject(parent), m_ctx(context) {}

void WFNewFolderRun::makeSheet() {
    m_sheet = new QDialog(m_ctx.window(), Qt::Sheet | Qt::Dialog);
    m_sheet->setObjectName(QStringLiteral("folderPanel"));
    m_sheet->setWindowModality(Qt::WindowModal);
    auto *content = new WFContentView(QSize(340, 112), m_sheet);
    m_sheet->setFixedSize(340, 112);
    auto *label = new QLabel(WFText("folder.prompt"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    content->place(label, QRect(17, 80, 306, 17), WFResizeNone);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("folderField"));
    content->place(m_field, QRect(20, 52, 300, 22), WFResizeNone);
    // The label's mnemonic goes to the field, and screen readers name the
    // field by it.
    label->setBuddy(m_field);
    auto *create = new QPushButton(WFText("button.create"));
    create->setObjectName(QStringLiteral("createButton"));
    create->setDefault(true);
    create->setAutoDefault(true);
    content->place(create, QRect(226, 10, 100, 32), WFResizeNone);
    auto *cancel = new QPushButton(WFText("button.cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    content->place(cancel, QRect(122, 10, 104, 32), WFResizeNone);
    connect(create, &QPushButton::clicked, this, [this] { this->create(); });
    connect(cancel, &QPushButton::clicked, this, [this] { endSheet(); });
    // Escape closes the dialog through reject(); keep the state in step.
    connect(m_sheet, &QDialog::finished, this, [this] { m_ctx.changed(); });
}

void WFNewFolderRun::begin() {
    if (!m_sheet)
        makeSheet();
    m_field->setText(WFText("folder.default"));
    m_sheet->open();
    m_field->setFocus();
    m_field->selectAll();
    m_ctx.changed();
}

void WFNewFolderRun::endSheet() {
    if (m_sheet && m_sheet->isVisible())
        m_sheet->done(QDialog::Rejected);
    m_ctx.changed();
}

void WFNewFolderRun::create() {
    const QString name = m_field->text().trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        WFDesktop().beep();
        return;
    }
    endSheet();
    m_ctx.status->setBusy(true);
    m_ctx.status->set(WFText("folder.creating"));
    m_ctx.worker->createFolder(QStringLiteral("%1/%2").arg(m_ctx.navigation->folder(), name));
    m_ctx.changed();
}

void WFNewFolderRun::didCreate(const WFFolderCreated &result) {
    m_ctx.status->setBusy(false);
    m_ctx.changed();
    if (result.failure) {
        if (result.failure->refusedCredentials())
            m_ctx.session->disconnect();
        m_ctx.status->set(result.failure->text, true);
        return;
    }
    // The folder is a row of the folder shown (when it still is), selected.
    m_ctx.folder->changeRows({result.entry});
    m_ctx.folder->selectKeys({WFRowKey(result.entry)});
    m_ctx.folder->showOutcome(QString());
}
