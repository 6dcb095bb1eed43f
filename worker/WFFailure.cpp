/*
 * Answers the window's questions about a failure from its stored code: some compare it with one or
 * two client codes, while endsBatch and outcomeUnknown ask the client's own classifiers.
 */
#include "worker/WFFailure.h"

#include "client/dbx.h"
#include "worker/WFWorkerTexts.h"

WFFailure WFFailure::of(int code, const dbx_resp *resp) {
    // Keeps the finished text but no pointer to resp.
    return WFFailure{code, WFErrorText(code, resp)};
}

bool WFFailure::refusedCredentials() const {
    return code == DBX_ERR_AUTH;
}

bool WFFailure::missingPermission() const {
    return code == DBX_ERR_MISSING_SCOPE;
}

bool WFFailure::cancelled() const {
    return code == DBX_ERR_CANCELLED;
}

bool WFFailure::nameTaken() const {
    return code == DBX_ERR_EXISTS;
}

bool WFFailure::routeError() const {
    return code == DBX_ERR_CONFLICT;
}

bool WFFailure::endsBatch() const {
    return code != 0 && dbx_code_ends_batch(static_cast<dbx_code>(code)) != 0;
}

bool WFFailure::networkLost() const {
    return code == DBX_ERR_NETWORK || code == DBX_ERR_TIMEOUT;
}

bool WFFailure::outcomeUnknown() const {
    // Code 0, a default-made WFFailure, answers false without asking the classifier.
    return code != 0 && dbx_code_outcome_unknown(static_cast<dbx_code>(code)) != 0;
}

bool WFFailure::unconfirmed() const {
    return code == DBX_ERR_UNCONFIRMED;
}
