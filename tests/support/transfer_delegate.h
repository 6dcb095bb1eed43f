// A transfer queue's delegate that records what it is told, for the tests of
// the queue with and without its window. Header only: the gtest and the Qt
// test programs both use it.
#pragma once

#include "worker/WFTransferQueue.h"

#include <QList>
#include <QStringList>

namespace wftest {

struct TransferDelegate final : WFTransferDelegate {
    QList<WFBatchOutcome> finished;
    QList<WFTransferTotals> totals;
    QStringList events; // "finished", "reconnect"

    void transferTotals(const WFTransferTotals &t) override { totals.append(t); }
    void transferFinished(const WFBatchOutcome &outcome) override {
        finished.append(outcome);
        events.append(QStringLiteral("finished"));
    }
    void transferNeedsReconnect() override { events.append(QStringLiteral("reconnect")); }
};

} // namespace wftest
