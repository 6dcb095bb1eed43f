// WFSession: the session with the service as the window sees it, the one
// owner of whether the window is connected: the saved session loaded at
// launch, the sign-in sheet and its code, the sign-out question, the
// answers of all three, and the account line (name, email and space). A
// failure anywhere that says the service refused the credentials ends the
// session through disconnect(). Main thread only.
//
// The sign-out question's object name is "logoutAlert".
#pragma once

#include "ui/WFLoginPanel.h"
#include "worker/WFResults.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class WFSheets;
class WFStatusLine;
class WFWorker;

class WFSession : public QObject, public WFLoginPanelTarget {
    Q_OBJECT
public:
    // None of them is owned; `window` carries the sheets.
    WFSession(WFWorker *worker, WFStatusLine *status, WFSheets *sheets, QWidget *window,
              QObject *parent = nullptr);
    ~WFSession() override;

    bool isConnected() const { return m_connected; }
    WFLoginPanel *login() const { return m_login.get(); }
    // Whether signing out stops transfers (the question says so).
    void setTransfersActive(std::function<bool()> active) { m_transfers = std::move(active); }
    // The edited files whose changes are not uploaded yet (the question asks
    // about them), and how to upload them first (`done` gets whether all went).
    using UploadEdits = std::function<void(std::function<void(bool sent)> done)>;
    void setUnsentEdits(std::function<QStringList()> unsent, UploadEdits upload) {
        m_unsentEdits = std::move(unsent);
        m_uploadEdits = std::move(upload);
    }

    // Loads the saved session (at launch).
    void start();
    // Connect: the sign-in sheet; Disconnect: the question, then the sign-out.
    void toggle();
    // The session is over (credentials refused, signed out).
    void disconnect();
    // Asks for the account line again (after changes of the space used).
    void refreshAccount();

    // The worker's answers.
    void didLoad(const WFSessionResult &result);
    void didLogin(const WFSessionResult &result);
    void didLogout(const WFSessionResult &result);
    void didLoadAccount(const WFAccountResult &result);

    // WFLoginPanelTarget
    void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) override;

Q_SIGNALS:
    // Signed in (true) or out (false); also for a session that failed to load.
    void connectedChanged(bool connected);
    // The user confirmed the sign-out: what belongs to the session stops
    // before the worker signs out (the lanes' contexts, opened files).
    void signingOut();
    // A sheet was opened or closed.
    void changed();
    // The signed-in account's id became known (after each sign-in).
    void accountIdentified(const QString &accountId);

private:
    void setConnected(bool connected);
    void logoutAnswered(bool disconnect);
    void askAboutEdits(const QStringList &unsent);

    WFWorker *m_worker;
    WFStatusLine *m_status;
    WFSheets *m_sheets;
    QPointer<QWidget> m_window;
    std::unique_ptr<WFLoginPanel> m_login;
    std::function<bool()> m_transfers;
    std::function<QStringList()> m_unsentEdits;
    UploadEdits m_uploadEdits;
    bool m_connected = false;
};
