// Parts of the credential store that only client/ and its tests use.
#pragma once

#include <libsecret/secret.h>

// The schema of the stored item (name "org.wrenfold.Token", string attributes
// "service" and "account"). Tests use it to look at and plant items behind the
// store's back. Static; never free it.
const SecretSchema *token_store_schema(void);
