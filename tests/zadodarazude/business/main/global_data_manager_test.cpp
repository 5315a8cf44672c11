#include "business/main/global_data_manager.h"
#include "zadodarazude/ui/registry_guard.h"

#include "business/main/asset_view_model.h"

#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_view_model.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/market_watch/data/trade_view_model_mobile.h"

#include "ui/view_model_registry.h"
#include "support/spin.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

class GlobalDataManagerTest : public ::testing::Test
{
protected:
    // The root navigator and the registered view models as found, put back in TearDown.
    ScreenTestGuard screenGuard;

    void SetUp() override
    {
        SharedViewModelStandIn::cleanedTags.clear();
        // Screens that live on in the process (the terminal's sign-in page) keep their view
        // models registered: only what this holder puts in counts.
        _before = ViewModelRegistry::instance().size();
    }
    void TearDown() override
    {
        holder.clear();
        screenGuard.restore();
        testsupport::drainEvents();
        SharedViewModelStandIn::cleanedTags.clear();
    }

    // The view models registered since the test started.
    int addedToRegistry() const { return ViewModelRegistry::instance().size() - _before; }

    GlobalDataManager holder;
    int _before = 0;
};

using Getter = CleanupController *(GlobalDataManager::*)();

TEST_F(GlobalDataManagerTest, GettersAreStableAndRegisterUnderTheirTags)
{
    const std::vector<std::pair<Getter, QString>> registered{
        {&GlobalDataManager::accountPageDataManager, GlobalDataManager::kAccountPageTag},
        {&GlobalDataManager::assetsPageDataManager, GlobalDataManager::kAssetsPageTag},
        {&GlobalDataManager::menuSettingsViewModel, GlobalDataManager::kCommonSettingTag},
        {&GlobalDataManager::tradeViewModelDesktop, GlobalDataManager::kTradeViewModelDesktopTag},
        {&GlobalDataManager::notificationSettingsViewModel, GlobalDataManager::kNotificationSettingTag},
        {&GlobalDataManager::priceAlertViewModel, GlobalDataManager::kPriceAlertTag},
    };
    for (const auto &[getter, tag] : registered) {
        CleanupController *first = (holder.*getter)();
        ASSERT_NE(first, nullptr) << tag.toStdString();
        EXPECT_EQ((holder.*getter)(), first) << tag.toStdString();
        EXPECT_EQ(ViewModelRegistry::instance().findObject(tag), first) << tag.toStdString();
    }
    for (const Getter getter : {&GlobalDataManager::orderManager, &GlobalDataManager::ticketManager,
                                &GlobalDataManager::positionManager, &GlobalDataManager::accessServerViewModel}) {
        CleanupController *first = (holder.*getter)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((holder.*getter)(), first);
    }
    // Only the six tagged ones sit in the registry.
    EXPECT_EQ(addedToRegistry(), 6);
    ChartAndBooksPanelModel *panel = holder.chartAndBooksPanelModel();
    EXPECT_EQ(holder.chartAndBooksPanelModel(), panel);
    EXPECT_EQ(ViewModelRegistry::instance().findObject(ChartAndBooksPanelModel::kTag), panel);
}

TEST_F(GlobalDataManagerTest, AdoptsWhatAScreenRegisteredEarlierAndReleasesItAllTheSame)
{
    auto *early = ViewModelRegistry::instance().put(GlobalDataManager::kCommonSettingTag,
                                                    std::make_unique<SharedViewModelStandIn>(QStringLiteral("early")));
    auto *earlyPanel = ViewModelRegistry::instance().put(ChartAndBooksPanelModel::kTag,
                                                         std::make_unique<ChartAndBooksPanelModel>());
    EXPECT_EQ(holder.menuSettingsViewModel(), early);
    EXPECT_EQ(holder.chartAndBooksPanelModel(), earlyPanel);
    EXPECT_EQ(addedToRegistry(), 2);

    QPointer<QObject> watched(early);
    holder.clear();
    EXPECT_TRUE(early->isCleanedUp());
    EXPECT_TRUE(earlyPanel->isCleanedUp());
    EXPECT_EQ(addedToRegistry(), 0);
    testsupport::drainEvents();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(GlobalDataManagerTest, SettingThePanelModelClearsOnlyAnotherOne)
{
    ChartAndBooksPanelModel *held = holder.chartAndBooksPanelModel();
    holder.setChartAndBooksPanelModel(held);
    EXPECT_FALSE(held->isCleanedUp());

    auto replacement = std::make_unique<ChartAndBooksPanelModel>();
    holder.setChartAndBooksPanelModel(replacement.get());
    EXPECT_TRUE(held->isCleanedUp());
    EXPECT_FALSE(ViewModelRegistry::instance().contains(ChartAndBooksPanelModel::kTag));
    EXPECT_EQ(holder.chartAndBooksPanelModel(), replacement.get());
    holder.setChartAndBooksPanelModel(nullptr);
    EXPECT_TRUE(replacement->isCleanedUp());
}

TEST_F(GlobalDataManagerTest, ClearReleasesInTheSignOutOrderAndKeepsOnlyTheTabKind)
{
    // The market watch's and the access points' own models need a signed-in service; stand-ins
    // under their tags, adopted and handed over as the screens do, show where the holder
    // releases them.
    ViewModelRegistry::instance().put(GlobalDataManager::kTradeViewModelDesktopTag,
                                      std::make_unique<SharedViewModelStandIn>(GlobalDataManager::kTradeViewModelDesktopTag));
    // Touched in another order than the one clear follows.
    holder.notificationSettingsViewModel();
    holder.priceAlertViewModel();
    holder.setAccessServerViewModel(std::make_unique<SharedViewModelStandIn>(GlobalDataManager::kAccessServerKey));
    holder.tradeViewModelDesktop();
    holder.menuSettingsViewModel();
    holder.positionManager();
    holder.ticketManager();
    holder.orderManager();
    holder.assetsPageDataManager();
    holder.accountPageDataManager();
    ChartAndBooksPanelModel *panel = holder.chartAndBooksPanelModel();
    holder.setMainDataManager(std::make_unique<MainDataManager>(QString(), false));
    const QString observerTag = holder.mainDataManager()->observerTag();
    EXPECT_TRUE(ViewModelRegistry::instance().contains(observerTag));
    holder.bigChartToggled = true;
    holder.bookPanelTabIndex = 3;
    holder.bookPanelTitleType = BookPanelTitleType::position;
    holder.bookPanelTabCounts[QStringLiteral("order")] = 4;
    // The narrow-screen market watch is never made here, but one registered goes too.
    auto *mobile = ViewModelRegistry::instance().put(TradeViewModelMobile::kTag, std::make_unique<TradeViewModelMobile>());

    holder.clear();
    EXPECT_TRUE(mobile->isCleanedUp());

    EXPECT_EQ(SharedViewModelStandIn::cleanedTags,
              (QStringList{GlobalDataManager::kAccountPageTag, GlobalDataManager::kAssetsPageTag,
                           GlobalDataManager::kOrderManagerKey, GlobalDataManager::kTicketManagerKey,
                           GlobalDataManager::kPositionManagerKey, GlobalDataManager::kCommonSettingTag,
                           GlobalDataManager::kTradeViewModelDesktopTag, GlobalDataManager::kAccessServerKey,
                           GlobalDataManager::kPriceAlertTag, GlobalDataManager::kNotificationSettingTag}));
    EXPECT_TRUE(panel->isCleanedUp());
    EXPECT_EQ(holder.mainDataManager(), nullptr);
    EXPECT_EQ(addedToRegistry(), 0);
    EXPECT_FALSE(holder.bigChartToggled);
    EXPECT_EQ(holder.bookPanelTabIndex, 0);
    EXPECT_TRUE(holder.bookPanelTabCounts.empty());
    EXPECT_EQ(holder.bookPanelTitleType, BookPanelTitleType::position);

    // A second clear has nothing left to release; the getters start afresh.
    holder.clear();
    EXPECT_EQ(SharedViewModelStandIn::cleanedTags.size(), 10);
    EXPECT_NE(holder.chartAndBooksPanelModel(), panel);
}

TEST_F(GlobalDataManagerTest, TheSignOutStopsTheAccessPointRoundsWithoutMakingAModel)
{
    holder.stopAccessServer();
    EXPECT_TRUE(SharedViewModelStandIn::cleanedTags.isEmpty());
    holder.setAccessServerViewModel(std::make_unique<SharedViewModelStandIn>(GlobalDataManager::kAccessServerKey));
    CleanupController *rounds = holder.accessServerViewModel();
    holder.stopAccessServer();
    EXPECT_EQ(SharedViewModelStandIn::cleanedTags, QStringList{GlobalDataManager::kAccessServerKey});
    EXPECT_NE(holder.accessServerViewModel(), rounds);
}

TEST_F(GlobalDataManagerTest, ClearOnAnUntouchedHolderOnlyResetsTheTabState)
{
    holder.bookPanelTabIndex = 2;
    holder.clear();
    EXPECT_EQ(holder.bookPanelTabIndex, 0);
    EXPECT_TRUE(SharedViewModelStandIn::cleanedTags.isEmpty());
    EXPECT_EQ(addedToRegistry(), 0);
}

TEST_F(GlobalDataManagerTest, TheAccountPageFeedSubscribesUntilTheSignOut)
{
    auto *account = qobject_cast<AccountPageDataManagerStandIn *>(holder.accountPageDataManager());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->assets()->subscriptionCount(), 8);
    holder.clear();
    EXPECT_EQ(account->assets()->subscriptionCount(), 0);
}

} // namespace
