/*
 * Keeps the window's connection state in step with the worker. Loading a saved session, submitting
 * a login code and confirming a sign-out each send a request, and the matching did method decides
 * from the answer whether the window counts as connected. Signing out asks first, with a different
 * question when edited files are unsent, and a confirmed one leaves m_connected true until
 * didLogout(). Account details are a separate request after each successful load or login.
 */
#include "ui/WFSession.h"

#include "model/WFText.h"
#include "ui/WFDesktop.h"
#include "ui/WFSheets.h"
#include "ui/WFStatusLine.h"
#include "worker/WFWorker.h"

#include <QMessageBox>
#include <QPushButton>

WFSession::WFSession(WFWorker *worker, WFStatusLine *status, WFSheets *sheets, QWidget *window,
                     QObject *parent)
    : QObject(parent), m_worker(worker), m_status(status), m_sheets(sheets), m_window(window),
      m_login(std::make_unique<WFLoginPanel>(this)) {
    m_login->setBeeper([] { WFDesktop().beep(); });
}

WFSession::~WFSession() = default;

// The busy state set here lasts until didLoad() clears it, whether the load succeeds or fails.
void WFSession::start() {
    m_status->setBusy(true);
    m_status->set(WFText("status.connecting"));
    m_worker->loadSession();
}

// Emits even when the value is unchanged, so a failed load at startup still tells listeners that
// there is no connection. The account line is emptied before they hear of it.
void WFSession::setConnected(bool connected) {
    m_connected = connected;
    if (!connected)
        m_status->setAccount(QString());
    Q_EMIT connectedChanged(connected);
}

// Changes the state on this side only: no logout goes to the worker and signingOut() is not
// emitted, unlike in logoutAnswered().
void WFSession::disconnect() {
    setConnected(false);
}

void WFSession::toggle() {
    if (!m_connected) {
        m_login->beginForWindow(m_window);
        Q_EMIT changed();
        return;
    }
    // Asked before the plain question, since signing out removes the edited copies. Without a
    // provider set, nothing counts as unsent.
    const QStringList unsent = m_unsentEdits ? m_unsentEdits() : QStringList();
    if (!unsent.isEmpty()) {
        askAboutEdits(unsent);
        return;
    }
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("logoutAlert"));
    WFPlainTextAlert(box);
    box->setText(WFText("logout.title"));
    // Signing out ends the lanes' sessions, and with them every transfer.
    box->setInformativeText(m_transfers && m_transfers()
                                //% "The transfers under way stop, and Wrenfold signs out and
                                //% forgets the saved login. You can connect again at any time."
                                ? WFText("logout.info.transfers")
                                : WFText("logout.info"));
    QPushButton *disconnect = box->addButton(WFText("button.disconnect"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(disconnect);
    box->setEscapeButton(cancel);
    // The box deletes itself through the event loop after closing, so it can still be asked here
    // which button closed it. Escape counts as Cancel.
    connect(box, &QMessageBox::finished, this,
            [this, box, disconnect] { logoutAnswered(box->clickedButton() == disconnect); });
    // open() returns at once; the answer arrives later through finished.
    box->open();
    Q_EMIT changed();
}

void WFSession::askAboutEdits(const QStringList &unsent) {
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("logoutAlert"));
    WFPlainTextAlert(box);
    box->setText(WFText("quit.edits.title"));
    //% "What you saved in these files has not reached the account yet:\n%1\n\nSigning out
    //% removes the edited copies and stops the transfers under way."
    box->setInformativeText(WFText("logout.edits.info").arg(unsent.join(QLatin1Char('\n'))));
    //% "&Upload and Disconnect"
    QPushButton *upload = box->addButton(WFText("logout.upload"), QMessageBox::AcceptRole);
    //% "Disconnect &Without Uploading"
    QPushButton *discard = box->addButton(WFText("logout.discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(WFText("button.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(upload);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, upload, discard] {
        if (box->clickedButton() == discard) {
            logoutAnswered(true);
            return;
        }
        // Emitted here for Cancel and Upload only, because logoutAnswered() emits it itself on the
        // discard path.
        Q_EMIT changed();
        if (box->clickedButton() != upload || !m_uploadEdits)
            return;
        // Signed out once the changes are at the service; if one cannot go,
        // the session stays and the status line says so.
        QPointer<WFSession> self(this);
        // The uploads may outlast this object or the connection, so both are checked when the
        // answer comes. Without that, a session that ended meanwhile would be signed out a second
        // time.
        m_uploadEdits([self](bool sent) {
            if (!self || !self->m_connected)
                return;
            if (sent)
                self->logoutAnswered(true);
            else
                //% "Not every change could be uploaded, so Wrenfold stayed connected."
                self->m_status->set(WFText("logout.notsent"), true);
        });
    });
    box->open();
    Q_EMIT changed();
}

void WFSession::logoutAnswered(bool disconnect) {
    Q_EMIT changed();
    if (!disconnect)
        return;
    // Emitted before the logout request, so that listeners can clear what depends on the session
    // while it still exists.
    Q_EMIT signingOut();
    m_status->setBusy(true);
    m_status->set(WFText("status.disconnecting"));
    m_worker->logout();
}

// The code is sent with the PKCE data of the panel that took it, since a code can only be redeemed
// with the verifier its login began with.
void WFSession::loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) {
    m_worker->loginWithCode(code, panel->pkce());
}

void WFSession::didLoad(const WFSessionResult &result) {
    m_status->setBusy(false);
    if (!result.failure) {
        setConnected(true);
        refreshAccount();
        return;
    }
    // A warning takes precedence over the failure text, both in the status line and in the login
    // panel; a failure alone is not repeated in the panel.
    setConnected(false);
    if (!result.warning.isEmpty())
        m_status->set(result.warning, true);
    else
        m_status->set(result.failure->text, false);
    // The login panel is not opened over a sheet already attached; toggle() can bring it up later.
    if (!m_sheets->attached()) {
        m_login->beginForWindow(m_window);
        if (!result.warning.isEmpty())
            m_login->showError(result.warning);
    }
    Q_EMIT changed();
}

// A refused code leaves the panel open with the error and the connection state untouched, so
// another code can be entered.
void WFSession::didLogin(const WFSessionResult &result) {
    if (result.failure) {
        m_login->showError(result.failure->text);
        return;
    }
    m_login->end();
    setConnected(true);
    refreshAccount();
    if (!result.warning.isEmpty())
        m_sheets->showFailures({result.warning}, WFText("login.notsaved"));
    Q_EMIT changed();
}

// The window counts as disconnected even when the logout failed; the failure only changes what the
// status line says.
void WFSession::didLogout(const WFSessionResult &result) {
    m_status->setBusy(false);
    setConnected(false);
    if (result.failure)
        m_status->set(result.failure->text, true);
    else
        m_status->set(WFText("status.disconnected"));
}

void WFSession::refreshAccount() {
    if (m_connected)
        m_worker->loadAccount();
}

// An answer that arrives after the connection ended is dropped, so it cannot put an account back
// on the line setConnected() emptied.
void WFSession::didLoadAccount(const WFAccountResult &result) {
    if (!m_connected)
        return;
    // Passed on before the check for a name, so an answer with only an id still identifies the
    // account.
    if (!result.accountId.isEmpty())
        Q_EMIT accountIdentified(result.accountId);
    if (result.name.isEmpty() && result.email.isEmpty())
        return; // nothing known: the line keeps what it said
    //% "%1 (%2)"
    QString line = WFText("account.who").arg(result.name, result.email);
    // The line grows in steps: name N, email E and usage text S give "N (E) · S", or "N (E) · S
    // (team space)" for a team. Without a usage figure it stays "N (E)"; an unknown allocation is
    // passed as -1.
    if (result.spaceUsed) {
        QString space = WFSpaceUsageText(*result.spaceUsed, result.spaceAllocated.value_or(-1));
        if (result.team)
            //% "%1 (team space)"
            space = WFText("account.team").arg(space);
        //% "%1 · %2"
        line = WFText("account.line").arg(line, space);
    }
    m_status->setAccount(line);
}
