/*
 * Runs the suite once, or replays a listed order by narrowing the GoogleTest filter to one line at
 * a time and calling RUN_ALL_TESTS() again in the same process. GoogleTest must already be
 * initialised.
 */
#include "support/ordered_run.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {

int runAllTests()
{
    const QString orderFile = qEnvironmentVariable("RAVLEN_TEST_ORDER");
    if (orderFile.isEmpty())
        return RUN_ALL_TESTS();
    QFile file(orderFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read the test order %s\n", qPrintable(orderFile));
        // Distinct from the 1 that RUN_ALL_TESTS() returns for a failed test.
        return 2;
    }
    GTEST_FLAG_SET(shuffle, false);
    int status = 0;
    int ran = 0;
    while (!file.atEnd()) {
        const QByteArray name = file.readLine().trimmed();
        if (name.isEmpty() || name.startsWith('#'))
            continue;
        GTEST_FLAG_SET(filter, name.toStdString());
        // A failure sticks: 0, 1, 0 combine to 1, so a later pass cannot hide it.
        status |= RUN_ALL_TESTS();
        ++ran;
    }
    std::fprintf(stderr, "ran %d tests in the given order: %s\n", ran, status == 0 ? "all passed" : "FAILED");
    return status;
}

} // namespace testsupport
