// A failure as the window side sees it: the client's result code and the
// user text made from it. Every result that crosses from the worker layer to
// the window carries its failure as one of these, and the window decides what
// a failure means through the predicates below, never by comparing the
// client's codes itself (the window side does not include client headers).
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

struct dbx_resp;

struct WFFailure {
    int code = 0; // the client's result code (dbx_code), never 0 for a real failure
    QString text; // the user text: "err.<code>" and the detail, or a text of its own

    // The failure of `code` (a dbx_code) with the text of WFErrorText(code, resp).
    static WFFailure of(int code, const dbx_resp *resp = nullptr);

    // The service refused the credentials: the session is over, sign in again.
    bool refusedCredentials() const;
    // The sign-in predates a permission the request needs (sharing links for
    // a login made before the program asked for them). The session is sound
    // otherwise and stays; signing in again grants it.
    bool missingPermission() const;
    // The request was stopped by the user (or by quitting) before its end.
    bool cancelled() const;
    // The name is taken by another item that was not replaced.
    bool nameTaken() const;
    // The service answered with the route's own error (409): for a listing,
    // the folder asked for is not there (or is no folder).
    bool routeError() const;
    // The failure would hit every following file of a batch too (no network,
    // time-out, TLS, refused credentials): the batch ends.
    bool endsBatch() const;
    // The connection broke off or could not be made, or timed out: what a
    // lost network causes.
    bool networkLost() const;
    // A change was sent but whether the service made it is not known.
    bool outcomeUnknown() const;
    // A change was sent, and looking for it afterwards could not confirm
    // whether the service made it either (for instance an upload stopped in
    // its last request).
    bool unconfirmed() const;
};

Q_DECLARE_METATYPE(WFFailure)

// A result's failure, empty on success.
using WFOptionalFailure = std::optional<WFFailure>;
