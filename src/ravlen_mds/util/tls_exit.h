#pragma once

namespace mds {

// Keeps the TLS library (OpenSSL) standing until the process is gone: it then never tears
// itself down from its exit handler. Qt's threads are detached and report finished before
// their thread-exit destructors ran, so the network thread of a QNetworkAccessManager used
// for a sign-in may still be inside OpenSSL's per-thread cleanup while main runs the exit
// handlers; OpenSSL's teardown then frees the register of thread handlers under that thread,
// which corrupts the heap ("double free or corruption" as the process quits). The system
// reclaims the memory anyway. Call first thing in main, before anything touches TLS: only
// OpenSSL's first initialisation decides this.
void keepTlsLibraryUntilExit();

} // namespace mds
