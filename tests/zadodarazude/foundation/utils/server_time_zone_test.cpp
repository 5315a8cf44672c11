#include "support/spin.h"

#include <state/app_configs.h>
#include <bridge/business_manager.h>
#include <foundation/utils/app_utils.h>
#include <foundation/utils/time_utils.h>

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Ticket queries around the server's midnight use the server's date: the offset is the one the
// server reported for the signed-in client, New York's only without a client.
TEST(ServerTimeZone, TakenFromTheSignedInServer)
{
    mds::ManualClock clock;
    clock.install();
    clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch());
    BusinessManager::instance().clear();
    EXPECT_EQ(AppUtils::instance().timezone(), TimeUtils::kDefaultTimeZone());

    AppConfigs::instance().serverKind = 0;
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    mds::BasicBizHandler &dispatcher = *BusinessManager::instance().biz()->basicBiz();
    struct Case {
        int offsetMinutes;
        const char *date;
    };
    const Case cases[] = {{120, "2026/03/11"}, {0, "2026/03/10"}, {-300, "2026/03/10"}, {30, "2026/03/11"}};
    for (const Case &c : cases) {
        dispatcher.serverInfo.offsetMinutes = c.offsetMinutes;
        EXPECT_EQ(AppUtils::instance().timezone(), c.offsetMinutes);
        EXPECT_EQ(AppUtils::instance().serverDateTime(), c.date) << c.offsetMinutes;
    }
    BusinessManager::instance().clear();
    EXPECT_EQ(AppUtils::instance().timezone(), TimeUtils::kDefaultTimeZone());
    // The retired client winds down on the event loop, on this test's clock.
    mds::Microtasks::drain();
    testsupport::drainEvents();
}

} // namespace
