// User texts of the worker's failures. Used by the worker's
// operations; public so that tests and the window side can build the same
// texts.
#pragma once

#include <QString>

#include <cstdint>

struct dbx_resp;

// The text of "err.<code>", followed by " (" + the translated detail message
// of resp + ")" when resp has a message that is valid UTF-8. The detail's
// part before the first ": " is looked up as a key; the rest is kept.
QString WFErrorText(int code, const dbx_resp *resp);

// The text of "keychain.error" with the credential store's status.
QString WFKeychainErrorText(int32_t status);
