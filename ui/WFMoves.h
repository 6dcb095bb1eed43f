// WFMoves: what the user moves with the mouse or the clipboard, and the
// moves and copies on the service they start. It owns the clipboard (Cut,
// Copy, Paste), the drags of rows (inside the window they move the items;
// out of it, files are promised to the file manager and downloaded where
// they are dropped), the drops on the table (local files are uploaded, rows
// moved onto a folder row) and on the path bar, and the batches of moves and
// copies (WFRelocation) with their outcome: the rows of the items moved away
// go, what arrived in the folder shown is inserted and selected there. Main
// thread only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFRelocation.h"
#include "ui/WFTableModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QMimeData;
class WFArkExtractor;
struct WFWindowContext;

class WFMoves : public QObject, public WFTableDropTarget, private WFRelocationDelegate {
    Q_OBJECT
public:
    // `context` is not owned and outlives this object.
    explicit WFMoves(const WFWindowContext &context, QObject *parent = nullptr);
    ~WFMoves() override;

    WFRelocation *relocation() const { return m_relocation.get(); }
    bool relocating() const { return m_relocation->active(); }
    bool stopPressed() const { return m_stopPressed; }
    void stop();

    // The items that Paste puts into the folder shown, and whether they move.
    WFEntryList clipboard() const { return m_clipboard; }
    bool clipboardCuts() const { return m_cut; }
    void cut(const WFEntryList &items);
    void copy(const WFEntryList &items);
    void paste();
    // Signed out: the clipboard names the account's items.
    void signedOut() { m_clipboard.clear(); }

    // The data of a drag of these rows out of the table, or null when no drag
    // may start (the caller owns the data).
    QMimeData *writeRows(const QList<int> &rows);
    // A drop of rows on a segment of the path bar.
    void dropOnPath(const QString &path, const QMimeData *data);
    // The items of this window's last drag of rows when `data` is that
    // drag's (its token), else none.
    WFEntryList rowDragEntries(const QMimeData *data) const;

    // WFTableDropTarget
    QString validateDrop(int row, bool onRow) const override;
    bool acceptDrop(const QMimeData *data, int row, bool onRow) override;
    bool validateRowDrop(const QMimeData *data, int row, bool onRow) const override;
    bool acceptRowDrop(const QMimeData *data, int row, bool onRow) override;

private:
    // WFRelocationDelegate
    void relocationStatus(const QString &status, double fraction) override;
    void relocationFinished(bool copy, const WFEntryList &sources, const WFEntryList &arrived,
                            bool cancelled, const QStringList &failures, bool refused) override;

    bool mayDrag() const;
    void start(const WFEntryList &items, const QString &folder, bool copy);

    const WFWindowContext &m_ctx;
    std::unique_ptr<WFRelocation> m_relocation;
    WFEntryList m_clipboard;
    bool m_cut = false;
    bool m_stopPressed = false;
    QByteArray m_dragToken; // the token of the last drag of rows
    WFEntryList m_dragEntries;
    QPointer<WFArkExtractor> m_extractor; // the D-Bus object of the last drag
};
