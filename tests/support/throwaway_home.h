#pragma once

#include <QString>

class QLockFile;

namespace testsupport {

// Why the tests that reach the Secret Service, preference files or databases must not run
// here; empty when HOME is the throwaway home scripts/with-test-home.sh made (RAVLEN_TEST_HOME),
// not the account's own home, with every XDG folder and the session bus inside it.
QString throwawayHomeProblem();

// Registers a global test environment that fails the run before any test starts when
// throwawayHomeProblem() is not empty. Listing the tests still works without it.
void requireThrowawayHome();

// The lock file every test that writes to the Secret Service holds (QLockFile, no stale time):
// the throwaway home's keyring is one for every test process of the run. It lives in that home.
QString sharedKeyringLockPath();

// Takes lock, waiting as long as it takes. QLockFile::lock() sleeps ever longer between tries
// (up to seconds), so a process that waits loses the lock to every newly started one and can
// starve past the test time-out while the run's other keyring tests come and go; this one
// tries again at a short fixed pace.
bool lockSharedKeyring(QLockFile &lock);

} // namespace testsupport
