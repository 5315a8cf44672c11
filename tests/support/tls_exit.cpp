/*
 * Starts OpenSSL without its own exit handler, so this call has to come before the first other use
 * of OpenSSL.
 */
#include "support/tls_exit.h"

#include <openssl/crypto.h>

namespace testsupport {

void keepTlsLibraryUntilExit()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace testsupport
