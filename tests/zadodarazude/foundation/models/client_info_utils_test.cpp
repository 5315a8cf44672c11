/*
 * Tests how the record that identifies the client is put together from device details, hardware
 * names and the application's own details. The fixture sets the platform to Windows, installs a
 * clock that moves only by hand and replaces the two readers with coroutines under the test's
 * control. load() then runs initialize() to its end, after which current() gives the record. This
 * state is static, so the fixture resets it before and after each test.
 */
#include "foundation/models/client_info_utils.h"

#include <ravlen_mds/util/clock.h>

#include "support/spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Names = ClientInfoUtils::HardwareNames;

class ClientInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        ClientInfoUtils::reset();
        ClientInfoUtils::setPlatform("Windows");
        ClientInfoUtils::setAppDetails({"Ravlen Trader", "ravlen", "2.4.1", "315"});
    }
    void TearDown() override
    {
        // One test installs readers that refer to its local variables, so they must not outlive
        // it.
        ClientInfoUtils::setReaders({}, {});
        ClientInfoUtils::reset();
    }

    void load(QVariantMap device, std::optional<Names> hardware)
    {
        // Both readers own copies of the arguments and answer at once, so initialize() can finish
        // although the manual clock stands still.
        ClientInfoUtils::setReaders(
            [device]() -> QCoro::Task<std::optional<QVariantMap>> { co_return QVariantMap(device); },
            [hardware](QString) -> QCoro::Task<std::optional<Names>> { co_return std::optional<Names>(hardware); });
        QCoro::waitFor(ClientInfoUtils::initialize());
    }

    mds::ManualClock _clock;
};

TEST_F(ClientInfoTest, DeviceNameFromBiosValues)
{
    struct Case {
        const char *name;
        QString manufacturer;
        QString model;
        QString device;
    };
    // Filler texts such as "Default string" count as no value. A model that already begins with
    // the maker's name, whatever its case, is used alone: LENOVO plus "Lenovo ThinkPad X1" does
    // not name the maker twice. Runs of spaces shrink to one.
    const Case cases[] = {
        {"placeholders", "System manufacturer", "System Product Name",
         "Windows computer (model unavailable)"},
        {"oemPlaceholderWithDots", "To Be Filled By O.E.M.", "", "Windows computer (model unavailable)"},
        {"modelStartsWithMaker", "LENOVO", "Lenovo ThinkPad X1", "Lenovo ThinkPad X1"},
        {"modelWithoutMaker", "Dell Inc.", "  XPS   13 ", "Dell Inc. XPS 13"},
        {"makerOnly", "ASUS", "Default string", "ASUS"},
    };
    for (const Case &c : cases) {
        // Without this a row could pass on the device name left by the row before.
        ClientInfoUtils::reset();
        load({}, Names{{"manufacturer", c.manufacturer}, {"model", c.model}});
        EXPECT_EQ(ClientInfoUtils::current().Device, c.device) << c.name;
    }
}

TEST_F(ClientInfoTest, RecordFromDeviceDetailsAndApplication)
{
    // Outer spaces are trimmed, and the identifier also loses its braces. The system text joins
    // the product name, the display version and the three numbers with dots: "Windows 11 Pro 23H2
    // 10.0.22631".
    load({{"productName", " Windows 11 Pro "},
          {"displayVersion", "23H2"},
          {"majorVersion", 10},
          {"minorVersion", 0},
          {"buildNumber", 22631},
          {"deviceId", " { 4C4C4544-0042 } "}},
         Names{{"manufacturer", "HP"}, {"model", "EliteBook"}});
    const ClientInfo info = ClientInfoUtils::current();
    EXPECT_EQ(info.CID, "4C4C4544-0042");
    EXPECT_EQ(info.OS, "Windows 11 Pro 23H2 10.0.22631");
    EXPECT_EQ(info.App, "Ravlen Trader Windows App");
    EXPECT_EQ(info.AppVersion, "2.4.1.315");
    EXPECT_EQ(info.toJson().dump(),
              R"({"CID":"4C4C4544-0042","Device":"HP EliteBook","OS":"Windows 11 Pro 23H2 10.0.22631",)"
              R"("App":"Ravlen Trader Windows App","AppVersion":"2.4.1.315"})");
}

TEST_F(ClientInfoTest, MissingDetailsFallBack)
{
    // A blank application name gives way to the second value, "ravlen", and an empty build number
    // leaves no trailing dot after the version.
    ClientInfoUtils::setAppDetails({"  ", "ravlen", "2.4.1", ""});
    // An identifier that is a number instead of text is dropped. With no usable product name or
    // version number, the system text is the bare platform name.
    load({{"deviceId", 42}, {"minorVersion", ""}}, std::nullopt);
    const ClientInfo info = ClientInfoUtils::current();
    EXPECT_EQ(info.CID, "");
    EXPECT_EQ(info.OS, "Windows");
    EXPECT_EQ(info.App, "ravlen Windows App");
    EXPECT_EQ(info.AppVersion, "2.4.1");
    EXPECT_EQ(info.Device, "Windows computer (model unavailable)");
}

TEST_F(ClientInfoTest, SlowReadersAreCutOffAfterThreeSecondsAndCallsShareARun)
{
    int deviceReads = 0;
    // The device reader needs one second and the hardware reader five, so only the first can
    // answer within the limit of three.
    ClientInfoUtils::setReaders(
        [&]() -> QCoro::Task<std::optional<QVariantMap>> {
            ++deviceReads;
            co_await mds::Clock::instance().delay(1000);
            co_return QVariantMap{{"deviceId", "ID-1"}};
        },
        [](QString) -> QCoro::Task<std::optional<Names>> {
            co_await mds::Clock::instance().delay(5000);
            co_return Names{{"manufacturer", "Late"}, {"model", "Late"}};
        });
    int done = 0;
    // Both calls are made before the clock moves, so the second joins the run of the first; the
    // single device read checked below shows it.
    auto first = ClientInfoUtils::initialize().then([&] { ++done; });
    auto second = ClientInfoUtils::initialize().then([&] { ++done; });
    // Stops one millisecond short of the limit, so that the next step shows it is exactly 3000 ms.
    _clock.advance(2999);
    EXPECT_EQ(done, 0);
    _clock.advance(1);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(deviceReads, 1);
    _clock.advance(5000);  // the late answer is dropped
    const ClientInfo info = ClientInfoUtils::current();
    EXPECT_EQ(info.CID, "ID-1");
    EXPECT_EQ(info.Device, "Windows computer (model unavailable)");

    // A finished run is not reused.
    auto third = ClientInfoUtils::initialize().then([&] { ++done; });
    // The hardware reader is again too slow, so this run also ends at its own three-second limit.
    _clock.advance(3000);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(deviceReads, 2);
}

TEST(ClientInfoUtils, ReadsLinuxDmiFilesAndNothingForOtherPlatforms)
{
    QTemporaryDir dir;
    QFile vendor(dir.path() + "/sys_vendor");
    ASSERT_TRUE(vendor.open(QIODevice::WriteOnly));
    vendor.write("Framework\n");
    // Closing writes the buffered text to disk before the reader opens the file.
    vendor.close();
    const auto linux = QCoro::waitFor(ClientInfoUtils::readDesktopHardware("Linux", dir.path() + "/"));
    ASSERT_TRUE(linux);
    // The text is returned raw, with its newline. The model file does not exist and gives an empty
    // text, not a failure.
    EXPECT_EQ(linux->value("manufacturer"), "Framework\n");
    EXPECT_EQ(linux->value("model"), "");
    const auto other = QCoro::waitFor(ClientInfoUtils::readDesktopHardware("Mac"));
    // Another platform gives a present but empty map, which is different from no answer.
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isEmpty());
}

} // namespace
