/*
 * Builds the client facade with recording pools and checks how it wires its parts together. The
 * server kind selects the dispatcher and the request API, the address yields the REST and socket
 * URLs, and the dispatcher's status decides when bar subscriptions are ready. The rest covers the
 * end of a facade's life: what stop and clear empty, and who may release the display names. Those
 * are reachable through a static current pointer that follows the newest facade, so tests with two
 * facades check that an older one leaves it alone.
 */
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/mt_basic_biz_handler.h>
#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using namespace mds;

namespace {

// Records what the facade asks of the pools.
class RecordingPools final : public AccountPools
{
public:
    // The parameter has the member's name; in the initializer the outer name is the member and the
    // inner one the parameter.
    explicit RecordingPools(int protocol) : protocol(protocol) {}
    void setSymDict(SymbolDict *d) override { dict = d; }
    void setApi(HalvexClientAPI *a) override { api = a; }
    void setMDS(MarketDataService *m) override { mds = m; }
    void reset(bool resetAccount, bool disposeAssetDef) override
    {
        ++resets;
        // Both flags are folded into one, which is true only when the last reset asked for the
        // account and the asset definitions together.
        lastResetArgs = resetAccount && disposeAssetDef;
    }
    int protocol;
    // These three are borrowed from the facade and stay null until it hands them over.
    SymbolDict *dict = nullptr;
    HalvexClientAPI *api = nullptr;
    MarketDataService *mds = nullptr;
    int resets = 0;
    bool lastResetArgs = false;
};

std::unique_ptr<RavlenClientBiz> makeBiz(int protocol, const QString &address = "demo.example:443/DIROZAROR")
{
    // The last argument is a factory the facade calls with its server kind. The facade owns the
    // pools it returns, and the tests reach them again through ams().
    return std::make_unique<RavlenClientBiz>(
        nullptr, ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<NetworkHttpRequester>(), false, protocol,
        0, nullptr, address, "1001",
        [](int kind) -> std::unique_ptr<AccountPools> { return std::make_unique<RecordingPools>(kind); });
}

} // namespace

TEST(RavlenClientBiz, ChoosesDispatcherAndRequestApiByServerKind)
{
    struct Case {
        int protocol;
        const char *dispatcher;
        int mtVer;
        bool mtApi;
    };
    // 0 and -1 both select the plain dispatcher with version 0. 5 and 7 share a dispatcher class,
    // yet each reports its own number.
    const Case cases[] = {
        {0, typeid(BasicBizHandler).name(), 0, false},
        {-1, typeid(BasicBizHandler).name(), 0, false},
        {4, typeid(Mt4BasicBizHandler).name(), 4, true},
        {5, typeid(MTBasicBizHandler).name(), 5, true},
        {7, typeid(MTBasicBizHandler).name(), 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        auto biz = makeBiz(c.protocol);
        // typeid on a reference to a polymorphic object gives its actual class. A subclass would
        // therefore fail the comparison, which a dynamic_cast would let through.
        BasicBizHandler &dispatcher = *biz->basicBiz();
        EXPECT_STREQ(typeid(dispatcher).name(), c.dispatcher);
        EXPECT_EQ(biz->basicBiz()->mtVer(), c.mtVer);
        EXPECT_EQ(biz->api()->isMt(), c.mtApi);
        // The static cast is valid because the factory in makeBiz creates no other kind of pools.
        auto *pools = static_cast<RecordingPools *>(biz->ams());
        // The kind arrives unchanged, so -1 stays -1 here even though the dispatcher reports
        // version 0 for it.
        EXPECT_EQ(pools->protocol, c.protocol);
        EXPECT_EQ(pools->dict, biz->symbolDict());
        EXPECT_EQ(pools->api, biz->api());
        EXPECT_EQ(pools->mds, biz->marketDataService());
        EXPECT_EQ(biz->basicBiz()->account(), "1001");
        EXPECT_EQ(biz->basicBiz()->clientAppType(), ClientAppType::ravlen7Win);
    }
}

TEST(RavlenClientBiz, DerivesRestAndSocketAddressesFromTheServerAddress)
{
    auto withPath = makeBiz(0, "trade.example.com/DIROZAROR");
    EXPECT_EQ(withPath->comm()->restUrl(), "https://trade.example.com/DIROZAROR/rest");
    EXPECT_EQ(withPath->comm()->wsUrl(), "wss://trade.example.com/DIROZAROR/ws");
    EXPECT_TRUE(withPath->comm()->desktop());
    auto bare = makeBiz(0, "localhost:8443");
    EXPECT_EQ(bare->comm()->restUrl(), "https://localhost:8443/rest");
    EXPECT_EQ(bare->comm()->wsUrl(), "wss://localhost:8443/ws");
}

TEST(RavlenClientBiz, LiveBarSubscriptionsWaitForTheSocketLogin)
{
    auto biz = makeBiz(0);
    EXPECT_FALSE(biz->chartBarSubscribe()->ready());
    // Setting the status stands for the socket login; no connection is made.
    biz->basicBiz()->setStatus(ConnectionStatus::loginDone);
    EXPECT_TRUE(biz->chartBarSubscribe()->ready());
}

TEST(RavlenClientBiz, StopMarksTheDispatcherClosesTheSocketAndEmptiesEverything)
{
    auto biz = makeBiz(0);
    EXPECT_EQ(SymbolDisplayNames::current(), biz->displayNames());
    // The facade is logged in first, so the disconnected status checked below has to come from
    // stop.
    biz->basicBiz()->setStatus(ConnectionStatus::loginDone);
    biz->stop();
    EXPECT_TRUE(biz->basicBiz()->stopped());
    EXPECT_EQ(biz->comm()->lastCloseCode(), 1000);
    EXPECT_EQ(biz->comm()->lastCloseReason(), "Logout(clear)");
    auto *pools = static_cast<RecordingPools *>(biz->ams());
    // Exactly one reset is expected; a second one during stop would be counted here.
    EXPECT_EQ(pools->resets, 1);
    EXPECT_TRUE(pools->lastResetArgs);
    EXPECT_EQ(biz->basicBiz()->status(), ConnectionStatus::disconnected);
    // Stopping is followed by destruction, after which the static pointer must not be left
    // dangling.
    biz.reset();
    EXPECT_EQ(SymbolDisplayNames::current(), nullptr);
}

TEST(RavlenClientBiz, AnOlderFacadeLeavesTheNewerDisplayNamesCurrent)
{
    auto first = makeBiz(0);
    auto second = makeBiz(0);
    EXPECT_EQ(SymbolDisplayNames::current(), second->displayNames());
    // Destroying the older facade may clear the pointer only if it still refers to that facade's
    // own names, and by now it refers to the second's.
    first.reset();
    EXPECT_EQ(SymbolDisplayNames::current(), second->displayNames());
}

TEST(RavlenClientBiz, ClearDropsItsDisplayNamesFromCurrentButNotANewerFacades)
{
    auto first = makeBiz(0);
    auto second = makeBiz(0);
    // The same ownership rule holds for clear: the first call leaves the pointer alone, the second
    // sets it to null because the names are its own.
    first->clear();
    EXPECT_EQ(SymbolDisplayNames::current(), second->displayNames()) << "an older facade's clear";
    second->clear();
    EXPECT_EQ(SymbolDisplayNames::current(), nullptr);
    EXPECT_TRUE(second->displayNames()->empty());
}
