// private_keyring: the guard of the tests that write to the desktop's credential store.
#pragma once

#include <QtGlobal>

// Ends the run unless the private keyring of scripts/in-keyring.sh serves it, so that a test started by hand
// never writes to or clears the user's own store.
inline void requirePrivateKeyring()
{
    if (qEnvironmentVariableIsEmpty("LANBI_IN_KEYRING"))
        qFatal("run this test through scripts/in-keyring.sh: it writes to the credential store");
}
