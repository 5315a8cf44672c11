#pragma once

#include <QString>

namespace testsupport {

// The folder of the tests' data files (tests/data) in this checkout.
QString testDataDir();

} // namespace testsupport
