/*
 * Initialises OpenSSL's crypto library without registering its exit-time cleanup handler.
 */
#include "ravlen_mds/util/tls_exit.h"

#include <openssl/crypto.h>

namespace mds {

void keepTlsLibraryUntilExit()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace mds
