#include "business/main/global_data_manager.h"
#include "zadodarazude/ui/registry_guard.h"

#include "app/session_scope.h"
#include "business/books/trade_message_manager.h"
#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/asset_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_view_model.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "business/market_watch/data/trade_view_model_mobile.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include "ui/view_model_registry.h"
#include "support/spin.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Each maker names what it makes, so the order of the releases reads by name. The market watch's
// view model is made without its start (that needs a signed-in service).
template <class T>
std::function<std::unique_ptr<T>()> named(const char *name)
{
    return [name] {
        auto made = std::make_unique<T>();
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
}

std::function<std::unique_ptr<SharedViewModelStandIn>()> standIn(const QString &tag)
{
    return [tag] {
        auto made = std::make_unique<SharedViewModelStandIn>(tag);
        made->setObjectName(tag);
        return made;
    };
}

GlobalDataManager::Makers testMakers()
{
    GlobalDataManager::Makers makers;
    makers.chartAndBooksPanelModel = named<ChartAndBooksPanelModel>("panel");
    makers.tradeViewModelDesktop = named<TradeViewModelDesktop>("marketWatch");
    makers.accountPageDataManager = named<AccountPageDataManagerStandIn>("account");
    makers.assetsPageDataManager = standIn(GlobalDataManager::kAssetsPageTag);
    makers.menuSettingsViewModel = [] {
        auto made = std::make_unique<MenuSettingsViewModel>();
        made->setObjectName(GlobalDataManager::kCommonSettingTag);
        return made;
    };
    makers.notificationSettingsViewModel = standIn(GlobalDataManager::kNotificationSettingTag);
    makers.priceAlertViewModel = standIn(GlobalDataManager::kPriceAlertTag);
    makers.orderManager = standIn(GlobalDataManager::kOrderManagerKey);
    makers.ticketManager = standIn(GlobalDataManager::kTicketManagerKey);
    makers.positionManager = standIn(GlobalDataManager::kPositionManagerKey);
    makers.accessServerViewModel = named<AccessServerViewModel>("accessServers");
    makers.tradeMessageManager = [] {
        auto made = std::make_unique<TradeMessageManager>(TradeMessageEnvironment{}, BulkMessageTexts{});
        made->setObjectName(QStringLiteral("tradeMessages"));
        return made;
    };
    return makers;
}

class GlobalDataManagerTest : public ::testing::Test
{
protected:
    // The root navigator and the registered view models as found, put back in TearDown.
    ScreenTestGuard screenGuard;

    void SetUp() override { _before = ViewModelRegistry::instance().size(); }
    void TearDown() override
    {
        scope.clear();
        screenGuard.restore();
        testsupport::drainEvents();
    }

    // The view models registered since the test started.
    int addedToRegistry() const { return ViewModelRegistry::instance().size() - _before; }

    // Every member made, in another order than the one clear follows.
    void makeAll()
    {
        scope.notificationSettingsViewModel();
        scope.priceAlertViewModel();
        scope.accessServerViewModel();
        scope.tradeViewModelDesktop();
        scope.menuSettingsViewModel();
        scope.positionManager();
        scope.ticketManager();
        scope.orderManager();
        scope.assetsPageDataManager();
        scope.accountPageDataManager();
        scope.chartAndBooksPanelModel();
        scope.tradeMessageManager();
    }

    GlobalDataManager scope{testMakers()};
    int _before = 0;
};

TEST_F(GlobalDataManagerTest, EachObjectIsMadeOnFirstUseOnceAndLeavesTheRegistryAlone)
{
    EXPECT_TRUE(scope.empty());
    EXPECT_EQ(scope.marketWatch(), nullptr);  // never makes one
    EXPECT_EQ(scope.heldAccessServerViewModel(), nullptr);
    makeAll();
    const std::vector<QObject *> held = scope.heldObjects();
    EXPECT_EQ(held.size(), 12u);
    makeAll();
    EXPECT_EQ(scope.heldObjects(), held);
    EXPECT_EQ(scope.marketWatch(), scope.tradeViewModelDesktop());
    EXPECT_EQ(scope.heldAccessServerViewModel(), scope.accessServerViewModel());
    // The scope is the one owner: nothing of it sits in the registry.
    EXPECT_EQ(addedToRegistry(), 0);

    // A scope without a maker has no such object.
    GlobalDataManager partial(GlobalDataManager::Makers{});
    EXPECT_EQ(partial.chartAndBooksPanelModel(), nullptr);
    EXPECT_EQ(partial.accessServerViewModel(), nullptr);
    EXPECT_TRUE(partial.empty());
}

TEST_F(GlobalDataManagerTest, ClearReleasesInTheSignOutOrderAndKeepsOnlyTheTabKind)
{
    makeAll();
    scope.setMainDataManager(std::make_unique<MainDataManager>(&scope, QString(), false));
    const QString observerTag = scope.mainDataManager()->observerTag();
    EXPECT_TRUE(ViewModelRegistry::instance().contains(observerTag));
    scope.bigChartToggled = true;
    scope.bookPanelTabIndex = 3;
    scope.bookPanelTitleType = BookPanelTitleType::position;
    scope.bookPanelTabCounts[QStringLiteral("order")] = 4;
    // The narrow-screen market watch is never made here, but one registered goes too.
    auto *mobile = ViewModelRegistry::instance().put(TradeViewModelMobile::kTag, std::make_unique<TradeViewModelMobile>());

    QStringList released;
    std::vector<QPointer<CleanupController>> watched;
    for (QObject *object : scope.heldObjects()) {
        auto *controller = qobject_cast<CleanupController *>(object);
        ASSERT_NE(controller, nullptr) << object->objectName().toStdString();
        watched.emplace_back(controller);
        QObject::connect(object, &QObject::destroyed, [&released, name = object->objectName()] { released << name; });
    }
    scope.clear();
    EXPECT_TRUE(mobile->isCleanedUp());
    EXPECT_FALSE(ViewModelRegistry::instance().contains(observerTag));
    EXPECT_EQ(scope.mainDataManager(), nullptr);
    EXPECT_TRUE(scope.empty());
    for (const QPointer<CleanupController> &object : watched)
        EXPECT_TRUE(object && object->isCleanedUp());
    EXPECT_FALSE(scope.bigChartToggled);
    EXPECT_EQ(scope.bookPanelTabIndex, 0);
    EXPECT_TRUE(scope.bookPanelTabCounts.empty());
    EXPECT_EQ(scope.bookPanelTitleType, BookPanelTitleType::position);

    // Deleted after the clean-ups, in the same order: a manager may be inside its own signal.
    testsupport::drainEvents();
    EXPECT_EQ(released, (QStringList{QStringLiteral("panel"), QStringLiteral("tradeMessages"), QStringLiteral("account"), GlobalDataManager::kAssetsPageTag,
                                     GlobalDataManager::kOrderManagerKey, GlobalDataManager::kTicketManagerKey,
                                     GlobalDataManager::kPositionManagerKey, GlobalDataManager::kCommonSettingTag,
                                     QStringLiteral("marketWatch"), QStringLiteral("accessServers"),
                                     GlobalDataManager::kPriceAlertTag, GlobalDataManager::kNotificationSettingTag}));

    // A second clear has nothing left to release; the getters start afresh.
    scope.clear();
    EXPECT_EQ(released.size(), 12);
    EXPECT_TRUE(scope.chartAndBooksPanelModel());
}

TEST_F(GlobalDataManagerTest, TheSignOutStopsTheAccessPointRoundsWithoutMakingAModel)
{
    scope.stopAccessServer();
    EXPECT_EQ(scope.heldAccessServerViewModel(), nullptr);
    auto first = std::make_unique<AccessServerViewModel>();
    QPointer<AccessServerViewModel> rounds = first.get();
    scope.setAccessServerViewModel(std::move(first));
    EXPECT_EQ(scope.accessServerViewModel(), rounds.data());
    // A new sign-in's model replaces the held one, which stops.
    scope.setAccessServerViewModel(std::make_unique<AccessServerViewModel>());
    ASSERT_TRUE(rounds);
    EXPECT_TRUE(rounds->isCleanedUp());
    QPointer<AccessServerViewModel> second = scope.heldAccessServerViewModel();
    scope.stopAccessServer();
    EXPECT_EQ(scope.heldAccessServerViewModel(), nullptr);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isCleanedUp());
    testsupport::drainEvents();
    EXPECT_TRUE(rounds.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(GlobalDataManagerTest, TheAccountPageFeedSubscribesUntilTheSignOut)
{
    AccountPageDataManagerStandIn *account = scope.accountPageDataManager();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->assets()->subscriptionCount(), 8);
    scope.clear();
    EXPECT_EQ(account->assets()->subscriptionCount(), 0);
}

// The composition's owner of the scope: one scope a session, gone at its end with everything in
// it, and a new one with new objects for the next sign-in.
TEST(SessionScopeHolderTest, EndingTheSessionDropsItsScopeAndTheNextSignInGetsANewOne)
{
    SessionScopeHolder holder;
    EXPECT_EQ(holder.current(), nullptr);
    holder.end();  // nothing to end
    holder.stopAccessServer();
    GlobalDataManager &first = holder.open();
    EXPECT_EQ(&holder.open(), &first);
    EXPECT_EQ(holder.current(), &first);
    // The terminal's makers give the account preferences' owner.
    QPointer<MenuSettingsViewModel> settings = first.menuSettingsViewModel();
    ASSERT_TRUE(settings);
    QPointer<GlobalDataManager> firstScope = &first;

    holder.end();
    EXPECT_TRUE(firstScope.isNull());
    EXPECT_EQ(holder.current(), nullptr);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isCleanedUp());
    testsupport::drainEvents();
    EXPECT_TRUE(settings.isNull());

    GlobalDataManager &second = holder.open();
    EXPECT_TRUE(second.empty());
    EXPECT_NE(second.menuSettingsViewModel(), nullptr);
    holder.end();
    testsupport::drainEvents();
}

} // namespace
