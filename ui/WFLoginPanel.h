// WFLoginPanel: the sign-in sheet. Prepares a PKCE pair and the authorization
// page's address, shows it as a QR code and as text, and gets the one-time
// code from the user by phone (the hand-off server on the local network) or by
// typing. The code goes to the target with loginPanelSubmitCode; the panel is
// busy until the target answers with end() or showError(). Main thread only,
// apart from the hand-off server's callback, which only posts the code here.
#pragma once

#include "client/dbx_auth.h"
#include "ui/WFSheetSupport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>

class QButtonGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class WFQRView;
struct code_server;
class WFLoginPanel;

// The receiver of the panel's code; usually the application controller.
class WFLoginPanelTarget {
public:
    // A normalized, non-empty code. The target copies the PKCE pair (pkce())
    // at once and answers later, on the main thread, with end() on success or
    // showError() on failure.
    virtual void loginPanelSubmitCode(WFLoginPanel *panel, const QString &code) = 0;

protected:
    ~WFLoginPanelTarget() = default;
};

class WFLoginPanel : public QObject {
    Q_OBJECT
public:
    // Builds the dialog and all its controls; `target` is not owned.
    explicit WFLoginPanel(WFLoginPanelTarget *target, QObject *parent = nullptr);
    // Stops the server, wipes the pair and deletes the dialog. The dialog is
    // a child of the window it was last shown on; should that window go
    // first, beginForWindow, showError and end do no more than stop the
    // server and wipe the pair.
    ~WFLoginPanel() override;

    // Starts a sign-in: new PKCE pair and authorization address, the local
    // address, then opens the dialog window-modal on `window`. When no pair
    // can be made it beeps and shows nothing.
    void beginForWindow(QWidget *window);
    // The pair of this sign-in (88 bytes); copy it at once, end() wipes it.
    const dbx_pkce *pkce() const { return &m_pair; }
    // Ends the busy state and shows `text` in red. A running hand-off server
    // keeps running, so a later code from the phone is submitted in turn.
    void showError(const QString &text);
    // Ends the sign-in: stops the server, wipes the pair, clears the code and
    // closes the dialog.
    void end();
    // The dialog (owned by this object).
    QDialog *panel() const;

    // Normalization of a typed code: every U+0020 removed, then white space
    // and line breaks trimmed from both ends; other characters stay.
    static QString normalizeCode(const QString &text);

    // Seams. The local network address (default code_server_address): 0 and
    // dotted text in `buf`, or -1. Tests give 127.0.0.1 here.
    using AddressFn = std::function<int(char *buf, size_t size)>;
    void setAddressProvider(AddressFn fn);
    // The system beep (default QApplication::beep).
    void setBeeper(std::function<void()> fn);
    // Makes the PKCE pair (default dbx_pkce_new): 0, or -1 when the random
    // source fails, which keeps the sheet closed.
    using PairFn = int (*)(dbx_pkce *out);
    void setPairMaker(PairFn fn);

    // State, for the controller's enabling and for tests.
    bool isBusy() const { return m_busy; }
    bool serverRunning() const { return m_server != nullptr; }
    bool byPhone() const;
    QString code() const;
    QString authorizeURL() const { return m_authorizeAddress; }

    // Control actions (also reachable through the widgets).
    void methodChanged();
    void toggleServer();
    void copyURL();
    void cancel();
    void submit();

signals:
    // A code from the hand-off page reached the main thread; `submitted` is
    // false when it was dropped (server already stopped, or busy).
    void codeArrived(bool submitted);

private:
    void build();
    void updateState();
    void setBusy(bool flag);
    void showAuthorize();
    void showURL(const QString &url, const QString &step);
    void stopServer();
    void showMessage(const QString &text, bool error);
    void clearMessage();
    void focusCode();
    Q_INVOKABLE void receivedCode(const QString &code);
    static void serverCallback(const char *code, void *user);

    QPointer<WFSheetDialog> m_sheet; // owned; QPointer because the window may delete it first
    WFQRView *m_qrView = nullptr;
    QPlainTextEdit *m_urlField = nullptr;
    QLineEdit *m_codeField = nullptr;
    QLabel *m_countField = nullptr;
    QLabel *m_messageField = nullptr;
    QLabel *m_stepField = nullptr;
    QLabel *m_hintField = nullptr;
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QButtonGroup *m_methodMatrix = nullptr;
    WFSpinner *m_spinner = nullptr;
    dbx_pkce m_pair{};
    WFLoginPanelTarget *m_target; // not owned
    bool m_busy = false;
    QString m_authorizeAddress;
    code_server *m_server = nullptr;
    char m_address[64] = {};
    AddressFn m_addressProvider;
    std::function<void()> m_beeper;
    PairFn m_pairMaker = &dbx_pkce_new;
};
