/*
 * Gives the test data folder, a path fixed at compile time.
 */
#include "support/test_data.h"

namespace testsupport {

QString testDataDir()
{
    return QStringLiteral(RAVLEN_TEST_DATA_DIR);
}

} // namespace testsupport
