#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Test main for the libraries without a screen: one event loop, driven by spinUntil.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
