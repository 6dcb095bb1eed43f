// The two commands that change one item's name or make one: a rename typed
// into the name cell (the table model's edit target) and a new folder named
// in its sheet. Each holds the window's spinner while the worker works, and
// changes the rows from its own result: the renamed item stays selected
// under its new name, the new folder is inserted and selected. Main thread
// only.
//
// The new folder's sheet: "folderPanel" with "folderField", "createButton"
// and "cancelButton".
#pragma once

#include "ui/WFTableModel.h"
#include "worker/WFResults.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QLineEdit;
struct WFWindowContext;

class WFRenameRun : public QObject, public WFTableEditTarget {
    Q_OBJECT
public:
    // `context` is not owned and outlives the run.
    explicit WFRenameRun(const WFWindowContext &context, QObject *parent = nullptr);

    // Opens the name cell of the one row selected for editing.
    void begin();
    // WFTableEditTarget
    bool canRename(const WFEntry &entry) const override;
    bool renameEntry(const WFEntry &entry, const QString &name) override;

    void didRename(const WFRenameResult &result);

private:
    const WFWindowContext &m_ctx;
    bool m_renaming = false;
};

class WFNewFolderRun : public QObject {
    Q_OBJECT
public:
    explicit WFNewFolderRun(const WFWindowContext &context, QObject *parent = nullptr);

    // Opens the sheet with the default name selected.
    void begin();
    // Closes the sheet (quitting).
    void endSheet();

    void didCreate(const WFFolderCreated &result);

private:
    void makeSheet();
    void create();

    const WFWindowContext &m_ctx;
    QPointer<QDialog> m_sheet; // a child of the window, made on first use
    QLineEdit *m_field = nullptr;
};
