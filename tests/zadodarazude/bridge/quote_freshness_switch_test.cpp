#include <state/app_configs.h>
#include <bridge/business_manager.h>

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

// The stale-quote warning follows the edition's setting.
TEST(QuoteFreshnessSwitch, FollowsTheEdition)
{
    BusinessManager::instance();  // installs the edition as the switch's source
    WhiteLabelConfigs &configs = AppConfigs::instance().whiteLabelConfigs;
    const Json saved = configs.record;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        configs.record["wl_stale_quote_warning_on_order_enter"] = on;
        EXPECT_EQ(mds::QuoteFreshnessTracker::readWarningSwitch(), on);

        // A tracker on that switch records quotes only when it is on.
        mds::ManualClock clock;
        mds::QuoteFreshnessTracker tracker(&clock, &mds::QuoteFreshnessTracker::readWarningSwitch);
        mds::MarketData quote;
        quote.symbol = std::make_shared<mds::Symbol>();
        quote.symbol->code = "EURUSD";
        tracker.onMarketData(quote);
        EXPECT_EQ(tracker.isPossiblyStale("EURUSD"), !on);
    }
    configs.record.erase("wl_stale_quote_warning_on_order_enter");
    EXPECT_FALSE(mds::QuoteFreshnessTracker::readWarningSwitch()) << "off by default";
    configs.record = saved;
}

} // namespace
