#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <state/settings_data_manager.h>
#include <foundation/storage/secret_vault/secret_vault.h>
#include <foundation/storage/sp_utils.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(_dir.path())));
        settings().clear();
    }
    void TearDown() override
    {
        Session::instance().retailMarginMode = false;
        Session::instance().userInfo().enableLotTrading = true;
        AppConfigs::instance().serverKind = 0;
        settings().clear();
        QCoro::waitFor(SpUtils::instance().init(_spare.path()));
        settings().clear();
    }
    static SettingsDataManager &settings() { return SettingsDataManager::instance(); }

    QTemporaryDir _dir;
    QTemporaryDir _spare;
};

// Before the account's preferences arrive, every reader gets the default the account would
// have: confirmations on (unless this computer turned them off), depth 3, sound off.
TEST_F(SettingsDataManagerTest, BeforeAnyReadTheReadersGetTheDefaults)
{
    EXPECT_TRUE(settings().isOrderConfirm());
    EXPECT_TRUE(settings().showOrderEntryConfirm());
    EXPECT_EQ(settings().marketDepthOrDefault(), 3);
    EXPECT_FALSE(settings().soundOn());
    EXPECT_EQ(settings().priceIncrementOrDefault(), 1);
    EXPECT_EQ(settings().timeZoneOrDefault(), QStringLiteral("EST"));
    EXPECT_EQ(settings().toastDurationOrDefault(), 5);
    EXPECT_EQ(settings().toastTransparencyOrDefault(), 20);
    EXPECT_EQ(settings().numberOfDaysOrDefault(), 2);
    EXPECT_TRUE(settings().expandBuySellButtons.empty());
    EXPECT_TRUE(settings().showTickerTape());
}

// The device flag turns the confirmations of order entry off, not the account's own choice
// that the one-click buttons follow; it is read once and again after clear.
TEST_F(SettingsDataManagerTest, TheDeviceFlagSuppressesConfirmationsUntilClear)
{
    struct Case {
        const char *name;
        std::optional<QString> account;
        bool suppressed;
        bool confirm;
        bool accountAsks;
    };
    const Case cases[] = {
        {"no preference, flag off", std::nullopt, false, true, true},
        {"no preference, flag on", std::nullopt, true, false, true},
        {"account asks, flag on", QStringLiteral("1"), true, false, true},
        {"account does not ask", QStringLiteral("0"), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setBool(SettingsDataManager::kSuppressOrderConfirm, c.suppressed)));
        settings().clear();
        settings().orderEntryConfirm = c.account;
        EXPECT_EQ(settings().isOrderConfirm(), c.confirm);
        EXPECT_EQ(settings().showOrderEntryConfirm(), c.accountAsks);
        EXPECT_EQ(settings().suppressOrderConfirmOnThisDevice(), c.suppressed);
    }
    // Cached: a later change of the flag is seen only after clear.
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setBool(SettingsDataManager::kSuppressOrderConfirm, true)));
    EXPECT_FALSE(settings().suppressOrderConfirmOnThisDevice());
    settings().clear();
    EXPECT_TRUE(settings().suppressOrderConfirmOnThisDevice());
}

// Lots or quantity: the bridges and retail margin mode always trade lots; a user without the
// lot permission never does on the own server; otherwise the account's "lot_trading".
TEST_F(SettingsDataManagerTest, TradeByLotsFollowsTheServerThePermissionAndThePreference)
{
    struct Case {
        const char *name;
        int serverKind;
        bool retail;
        bool permission;
        std::optional<QString> lotTrading;
        bool lots;
    };
    const Case cases[] = {
        {"own server, no preference", 0, false, true, std::nullopt, true},
        {"own server, lots off", 0, false, true, QStringLiteral("0"), false},
        {"own server, lots on", 0, false, true, QStringLiteral("1"), true},
        {"own server without permission, lots on", 0, false, false, QStringLiteral("1"), false},
        {"bridge 4, lots off", 4, false, true, QStringLiteral("0"), true},
        {"bridge 5 without permission, lots off", 5, false, false, QStringLiteral("0"), true},
        {"retail margin, lots off", 0, true, false, QStringLiteral("0"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppConfigs::instance().serverKind = c.serverKind;
        Session::instance().retailMarginMode = c.retail;
        Session::instance().userInfo().enableLotTrading = c.permission;
        settings().lotTrading = c.lotTrading;
        EXPECT_EQ(settings().isTradeByLots(), c.lots);
    }
    settings().tradeByLot(false);
    EXPECT_EQ(settings().lotTrading, QStringLiteral("0"));
}

// A default item is made anew for each call: a caller that changes its copy changes nothing
// for the next; a stored item is returned as stored until the items are reset.
TEST_F(SettingsDataManagerTest, NotificationItemsAreFreshDefaultsUntilStored)
{
    SettingsItem first = settings().usedMarginExceedItem();
    EXPECT_FALSE(first.onAppPopUp);
    EXPECT_EQ(first.unit, QStringLiteral("USD"));
    EXPECT_EQ(first.value, 100000);
    EXPECT_TRUE(first.show);
    first.value = 5;
    first.unit = QStringLiteral("EUR");
    EXPECT_EQ(settings().usedMarginExceedItem().value, 100000);
    EXPECT_EQ(settings().usedMarginExceedItem().unit, QStringLiteral("USD"));
    EXPECT_EQ(settings().usedMarginExceedItem().copyWith(QStringLiteral("JPY")).unit, QStringLiteral("JPY"));

    EXPECT_EQ(settings().orderNumExceedItem().value, 100);
    EXPECT_FALSE(settings().orderNumExceedItem().unit);
    EXPECT_EQ(settings().todayLossExceedItem().value, 10000);
    EXPECT_EQ(settings().tradeAmountExceedItem().value, 10000);
    for (const SettingsItem &on : {settings().takeProfitItem(), settings().stopLossItem(),
                                   settings().pendingOrderFilledItem(), settings().marginCallItem(),
                                   settings().depositWithdrawItem(), settings().priceAlertItem()})
        EXPECT_TRUE(on.onAppPopUp && on.show && !on.unit && !on.value);

    settings().stopLoss = SettingsItem{false, std::nullopt, std::nullopt, true};
    EXPECT_FALSE(settings().stopLossItem().onAppPopUp);
    settings().resetNotificationItems();
    EXPECT_TRUE(settings().stopLossItem().onAppPopUp);
}

// clear empties every preference; the ticker tape's value is the same object, set back to
// shown, so what watches it keeps hearing of it.
TEST_F(SettingsDataManagerTest, ClearKeepsTheTickerTapeObservable)
{
    Observable<bool> *tape = &settings().showTickerTape;
    settings().showTickerTape.set(false);
    settings().marketDepth = 10;
    settings().sound = true;
    settings().expandBuySellButtons[2] = false;
    settings().takeProfit = SettingsItem{false};
    settings().oneClickTrading(false);
    EXPECT_EQ(settings().tradeOneClick, QStringLiteral("0"));
    QSignalSpy heard(tape, &ObservableBase::changed);

    settings().clear();

    EXPECT_EQ(&settings().showTickerTape, tape);
    EXPECT_TRUE(settings().showTickerTape());
    EXPECT_EQ(heard.count(), 1);
    EXPECT_EQ(settings().marketDepthOrDefault(), 3);
    EXPECT_FALSE(settings().soundOn());
    EXPECT_TRUE(settings().expandBuySellButtons.empty());
    EXPECT_TRUE(settings().takeProfitItem().onAppPopUp);
    EXPECT_FALSE(settings().tradeOneClick);
    Session::instance().setIsOneClickTradingInBigChart(true);
}

// Staying in order entry is kept on this computer as well.
TEST_F(SettingsDataManagerTest, StayInOrderEntryIsWrittenToTheDevice)
{
    EXPECT_TRUE(SettingsDataManager::defaultStayInOrderEntry);
    settings().stayInOrderEntry(false);
    EXPECT_EQ(settings().stayInOrderEntry(), std::optional<bool>(false));
    EXPECT_FALSE(SpUtils::instance().getBool(SettingsDataManager::kStayInOrderEntry, true));
}

} // namespace
