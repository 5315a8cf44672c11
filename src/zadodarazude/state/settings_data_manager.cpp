/*
 * Fills in the notification items that are absent, settles the settings that depend on more than
 * one source, and wipes the state between accounts. The item getters and the lot check only read,
 * so a default they hand out is not written back to the fields. The two device flags also touch
 * the preference store: one is loaded on first use, the other is written through when it changes.
 */
#include "state/settings_data_manager.h"

#include "state/app_configs.h"
#include "state/session.h"

namespace {

SettingsItem item(bool popUp, std::optional<QString> unit = std::nullopt, std::optional<double> value = std::nullopt)
{
    SettingsItem made;
    made.onAppPopUp = popUp;
    made.unit = std::move(unit);
    made.value = value;
    return made;
}

} // namespace

SettingsItem SettingsDataManager::takeProfitItem() const { return takeProfit.value_or(item(true)); }
SettingsItem SettingsDataManager::stopLossItem() const { return stopLoss.value_or(item(true)); }
SettingsItem SettingsDataManager::pendingOrderFilledItem() const { return pendingOrderFilled.value_or(item(true)); }
SettingsItem SettingsDataManager::marginCallItem() const { return marginCall.value_or(item(true)); }
SettingsItem SettingsDataManager::usedMarginExceedItem() const
{
    return usedMarginExceed.value_or(item(false, QStringLiteral("USD"), 100000));
}
SettingsItem SettingsDataManager::orderNumExceedItem() const
{
    return orderNumExceed.value_or(item(false, std::nullopt, 100));
}
SettingsItem SettingsDataManager::todayLossExceedItem() const
{
    return todayLossExceed.value_or(item(false, QStringLiteral("USD"), 10000));
}
SettingsItem SettingsDataManager::tradeAmountExceedItem() const
{
    return tradeAmountExceed.value_or(item(false, std::nullopt, 10000));
}
SettingsItem SettingsDataManager::depositWithdrawItem() const { return depositWithdraw.value_or(item(true)); }
SettingsItem SettingsDataManager::priceAlertItem() const { return priceAlertNotice.value_or(item(true)); }

void SettingsDataManager::resetNotificationItems()
{
    // The list holds pointers, so the members themselves are reset; a list of the optionals would
    // only reset copies.
    for (std::optional<SettingsItem> *stored :
         {&takeProfit, &stopLoss, &pendingOrderFilled, &marginCall, &usedMarginExceed, &orderNumExceed,
          &todayLossExceed, &tradeAmountExceed, &depositWithdraw, &priceAlertNotice})
        stored->reset();
}

bool SettingsDataManager::isTradeByLots() const
{
    const Session &session = Session::instance();
    // The order of the tests matters: the mode wins over the permission, and the permission over
    // the account's choice. A user without enableLotTrading gets false even when lotTrading is
    // "1"; a permitted user whose lotTrading is absent gets true.
    if (session.retailMarginMode || AppConfigs::instance().serverKind >= 1)
        return true;
    if (!session.userInfo().enableLotTrading)
        return false;
    return lotTrading.value_or(QStringLiteral("1")) == QLatin1String("1");
}

bool SettingsDataManager::suppressOrderConfirmOnThisDevice()
{
    if (!_suppressOrderConfirm) {
        const SpUtils &store = SpUtils::instance();
        // This answer is not cached, so a call made before the store opens does not fix the flag
        // at false; the next call tries again.
        if (!store.isOpen())
            return false;
        _suppressOrderConfirm = store.getBool(kSuppressOrderConfirm, false);
    }
    return *_suppressOrderConfirm;
}

void SettingsDataManager::oneClickTrading(bool on)
{
    tradeOneClick = flagText(on);
    Session::instance().setIsOneClickTradingInBigChart(on);
}

void SettingsDataManager::stayInOrderEntry(bool on)
{
    // Set before the store is tried, so the running application has the new value even when the
    // store is closed.
    _stayInOrderEntry = on;
    SpUtils &store = SpUtils::instance();
    if (store.isOpen()) {
        // Started, not awaited: a failed write leaves the previous value on the computer.
        QCoro::Task<bool> writing = store.setBool(kStayInOrderEntry, on);
        Q_UNUSED(writing);
    }
}

void SettingsDataManager::clear()
{
    orderRefresh.reset();
    orderEntryConfirm.reset();
    lotTrading.reset();
    tradeOneClick.reset();
    priceIncrement.reset();
    marketDepth.reset();
    priceAlert.reset();
    notificationSettings.reset();
    showTradeLevel.reset();
    showAskPrice.reset();
    showOrderEntryMessage.reset();
    sound.reset();
    numberOfDays.reset();
    showBSBtnOnChart.reset();
    expandBuySellButtons = {};
    showNewsUpdate.reset();
    showTickerTape.set(true);
    toastDuration.reset();
    toastTransparency.reset();
    timeZone.reset();
    showSummaryHeader.reset();
    resetNotificationItems();
    _stayInOrderEntry.reset();
    // Only the cached copy goes; the stored flag is left alone and the next query reads it again.
    _suppressOrderConfirm.reset();
}
