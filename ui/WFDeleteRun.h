// WFDeleteRun: a delete of the selected items, the one owner of its state:
// the question, the wait for transfers of the items to end (an item being
// moved must not go from under its transfer), the delete at the worker with
// its progress, Stop, and the rows that go from its result. Folders go with
// everything in them; files keep their revision guard. Main thread only.
//
// The question's object name is "deleteAlert".
#pragma once

#include "model/WFEntry.h"
#include "worker/WFResults.h"

#include <QObject>

struct WFWindowContext;

class WFDeleteRun : public QObject {
    Q_OBJECT
public:
    // `context` is not owned and outlives the run.
    explicit WFDeleteRun(const WFWindowContext &context, QObject *parent = nullptr);

    // The delete runs at the worker.
    bool deleting() const { return m_deleting; }
    // A confirmed delete waits for transfers of its items.
    bool waiting() const { return !m_waiting.isEmpty(); }
    // Stop was pressed for it (it can be stopped once).
    bool stopPressed() const { return m_stopPressed; }

    // Asks whether to delete `items`, then deletes them (or waits).
    void ask(const WFEntryList &items);
    // Starts the waiting delete once no transfer of its items is left.
    void startWaiting();
    // Stop: the delete at the worker ends at its next item; a waiting one
    // is dropped.
    void stop();
    // Signed out: a waiting delete goes with the session.
    void signedOut() { m_waiting.clear(); }

    void progress(quint32 processed);
    void didDelete(const WFDeleteResult &result);

private:
    void answered(bool confirmed, const WFEntryList &items);
    void start(const WFEntryList &items);

    const WFWindowContext &m_ctx;
    WFEntryList m_waiting; // a confirmed delete waiting for transfers
    bool m_deleting = false;
    bool m_stopPressed = false;
    qint32 m_total = 0;
};
