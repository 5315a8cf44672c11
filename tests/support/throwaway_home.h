#pragma once

#include <QString>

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

// The shared keyring's lock, held while a turn lives. The tests of one process run one after
// another, so the turns of one process share one hold of the lock: only the first waits for the
// other processes, and a suite that runs after the harness (which holds its turn for the whole
// process) goes on at once instead of waiting for its own process to let go.
class KeyringTurn final
{
public:
    // Waits as long as it takes when the process holds no turn yet.
    KeyringTurn();
    ~KeyringTurn();
    KeyringTurn(const KeyringTurn &) = delete;
    KeyringTurn &operator=(const KeyringTurn &) = delete;

    // False when the lock could not be taken (its folder unusable).
    bool taken() const { return _taken; }

private:
    bool _taken = false;
};

} // namespace testsupport
