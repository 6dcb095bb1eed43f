// The transfer queue's test fixture on the window: a service emulator on
// loopback, a signed-in worker whose credentials the queue's lanes use, a
// window for the name-conflict question, and a fresh local folder per test
// with "down" in it. The test classes call its steps from their own init and
// cleanup slots.
#pragma once

#include "ui/WFTransfer.h"

#include "client/token_store.h"
#include "emulator/emulator.h"
#include "tests/support/transfer_delegate.h"
#include "worker/WFWorker.h"

#include <QAbstractButton>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace wftransfer {

using Delegate = wftest::TransferDelegate;

struct WorkerDelegate : WFWorkerDelegate {
    QList<WFSessionResult> loads;
    void workerDidLoadSession(const WFSessionResult &r) override { loads.append(r); }
    void workerDidLogin(const WFSessionResult &) override {}
    void workerDidLogout(const WFSessionResult &) override {}
    void workerListCount(quint32) override {}
    void workerDidList(const WFListing &) override {}
    void workerDidCreateFolder(const WFFolderCreated &) override {}
    void workerDeleteProgress(quint32) override {}
    void workerDidDelete(const WFDeleteResult &) override {}
};

class TransferFixture {
protected:
    void startCase();
    void endCase();
    void startTest();
    void endTest();

    WFEntry put(const std::string &path, const std::string &bytes = "hello");
    QString local(const QString &name) const { return m_tmp->filePath(name); }
    const WFTransferRecord *row(const QString &name) const;
    WFTransferState stateOf(const QString &name) const;
    int rowsIn(WFTransferState state) const;
    QAbstractButton *button(const char *key) const;
    bool waitFinished(int count, int ms = 60000);

    std::unique_ptr<wfemu::Emulator> m_emu;
    token_store_memory m_mem{};
    token_store_backend m_backend{};
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<WorkerDelegate> m_workerDelegate;
    std::unique_ptr<WFWorker> m_worker;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Delegate> m_delegate;
    std::unique_ptr<WFTransfer> m_transfer;
    int m_attention = 0;
};

} // namespace wftransfer
