/*
 * Checks how asset definitions are parsed from JSON and how their manager stores, finds and
 * announces them. Parsing is tested row by row from a table. The manager hands lists to
 * subscribers through the microtask queue, so the listener test must drain that queue before it
 * counts deliveries.
 */
#include <ravlen_ams/amsInf/asset_definition.h>
#include <ravlen_mds/util/microtask.h>

#include <QObject>

#include <gtest/gtest.h>

using namespace ams;

namespace {

TEST(AssetDefinition, FromJsonFallsBackToDefaults)
{
    struct Case {
        const char *json;
        const char *asset;
        int decimals;
    };
    // Numeric strings count as numbers, even padded ones, and fractions are cut toward zero, so
    // -4.9 gives -4, not -5. Anything else, booleans included, leaves the default of 2.
    const Case cases[] = {
        {R"({"asset":"USDT","qtyDecimal":6})", "USDT", 6},
        {R"({"asset":"BTC","qtyDecimal":"6"})", "BTC", 6},
        {R"({"asset":"BTC","qtyDecimal":"x"})", "BTC", 2},
        {R"({"asset":"BTC"})", "BTC", 2},
        {R"({"asset":"BTC","qtyDecimal":null})", "BTC", 2},
        {R"({"asset":"BTC","qtyDecimal":4.9})", "BTC", 4},
        {R"({"asset":"BTC","qtyDecimal":-4.9})", "BTC", -4},
        {R"({"asset":"BTC","qtyDecimal":true})", "BTC", 2},
        {R"({"asset":7,"qtyDecimal":" 3 "})", "7", 3},
        {R"({"asset":null,"id":1,"description":"x","isFiat":"y","collateralRatio":"z"})", "", 2},
        {R"([1])", "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const AssetDefinition d = AssetDefinition::fromJson(Json::parse(c.json));
        EXPECT_EQ(d.asset, c.asset);
        EXPECT_EQ(d.qtyDecimal, c.decimals);
    }
}

TEST(AssetDefinitionManager, LookUpIgnoresCaseAndTakesTheFirst)
{
    AssetDefinitionManager manager;
    EXPECT_EQ(manager.getAssetDefinitionByCCY("usd"), nullptr);
    // Two entries differ only in case: a lookup of "usdt" must give 6 from the first, not 4 from
    // the exact spelling.
    manager.setAssetDefinitions({{"USDT", 6}, {"usdt", 4}, {"EUR", 2}});
    ASSERT_NE(manager.getAssetDefinitionByCCY("usdt"), nullptr);
    EXPECT_EQ(manager.getAssetDefinitionByCCY("usdt")->qtyDecimal, 6);
    EXPECT_EQ(manager.getAssetDefinitionByCCY("GBP"), nullptr);
}

TEST(AssetDefinitionManager, ListenersGetListsSetAfterTheySubscribed)
{
    AssetDefinitionManager manager;
    manager.setAssetDefinitions({{"USD", 2}});
    QObject context;
    std::vector<AssetDefinitionList> received;
    auto subscription = manager.subscribeAssetDefinitions(
        &context, [&received](const AssetDefinitionList &list) { received.push_back(list); });
    // Draining here would deliver anything the first setter had queued, so an empty result proves
    // there is no replay.
    mds::Microtasks::drain();
    EXPECT_TRUE(received.empty());  // the earlier list is read, not received

    manager.setAssetDefinitions({{"EUR", 2}, {"BTC", 8}});
    EXPECT_TRUE(received.empty());  // delivered after the setter returns
    mds::Microtasks::drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().size(), 2u);

    // Disposal empties the list and ends delivery: the later JPY list is stored, yet the received
    // count stays at 1.
    manager.dispose();
    EXPECT_TRUE(manager.assetDefinitions().empty());
    manager.setAssetDefinitions({{"JPY", 0}});
    mds::Microtasks::drain();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(manager.assetDefinitions().size(), 1u);  // stored only
}

} // namespace
