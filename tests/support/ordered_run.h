#pragma once

namespace testsupport {

// RUN_ALL_TESTS(), or, when RAVLEN_TEST_ORDER names a file with one full test name a line, those
// tests one after another in that order in this one process. A shuffled run's failure can then be
// narrowed down: copy the order the run printed ("[ RUN      ]" lines) up to the failing test
// and halve the list until the one earlier test that leaves the state behind is left.
int runAllTests();

} // namespace testsupport
