#pragma once

namespace testsupport {

// Makes a test process that aborts or crashes print where: the signal, the test it was in (or
// that it was already exiting after the tests), and the stack, before it dies of the same
// signal. A fault seen once in a hundred CI runs is then diagnosable from the log alone; the
// addresses of the test binary resolve with `addr2line -Cfipe BINARY OFFSETS` (scripts/test.sh
// does that for the log it keeps). With RAVLEN_TEST_TIME_LIMIT (seconds, as CTest's limit) set,
// a test still running 10 s before it aborts the same way, where CTest would kill it silently.
// Call first thing in main.
void installCrashTrace();

} // namespace testsupport
