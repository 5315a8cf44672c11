#pragma once

#include "foundation/storage/sp_utils.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/util/event_bus.h>

#include <QString>

#include <map>
#include <optional>

// Carries the texts of settings changes, such as "settingsTimeZoneChanged".
inline mds::EventBus &settingsChangedEventBus()
{
    static mds::EventBus bus;
    return bus;
}

// One notification setting: whether it pops up in the terminal, its currency and threshold
// where it has them, and whether it is offered at all.
struct SettingsItem
{
    bool onAppPopUp = true;
    std::optional<QString> unit;
    std::optional<double> value;
    bool show = true;

    SettingsItem copyWith(const std::optional<QString> &newUnit) const
    {
        SettingsItem copy = *this;
        copy.unit = newUnit;
        return copy;
    }
    friend bool operator==(const SettingsItem &, const SettingsItem &) = default;
};

// The signed-in account's preferences as the rest of the terminal reads them: copied out of the
// account's preference record when it is read and after each accepted save; each field is absent
// until then (and after clear), and its readers take the default named beside it. Besides them,
// the ten notification items and the two order flags that live on this computer only. One for
// the application; UI thread.
class SettingsDataManager final
{
public:
    static SettingsDataManager &instance()
    {
        static SettingsDataManager manager;
        return manager;
    }

    // The device flags: whether order entry stays open after an order (kept, read by nothing
    // here) and whether this computer turns the order confirmations off.
    static inline const QString kStayInOrderEntry = QStringLiteral("STAY_IN_ORDER_ENTRY");
    static inline const QString kSuppressOrderConfirm = QStringLiteral("SUPPRESS_ORDER_CONFIRM");
    static constexpr bool defaultStayInOrderEntry = true;

    // The account's values, "1"/"0" texts where the record keeps them so.
    std::optional<QString> orderRefresh;       // "order_refresh", "1"
    std::optional<QString> orderEntryConfirm;  // "order_entry_confirm", "1"
    std::optional<QString> lotTrading;         // "lot_trading", "1"
    std::optional<QString> tradeOneClick;      // "trade_one_click"
    std::optional<int> priceIncrement;         // "price_increment", 1
    std::optional<int> marketDepth;            // "market_depth", 3
    std::optional<QString> priceAlert;         // "price_alert", ""
    std::optional<QString> notificationSettings;  // "notification_settings", ""
    std::optional<bool> showTradeLevel;        // "show_trade_level", on
    std::optional<bool> showAskPrice;          // "show_ask_price", off
    std::optional<bool> showOrderEntryMessage;  // "show_order_entry_message", on
    std::optional<bool> sound;                 // "sound", off
    std::optional<int> numberOfDays;           // "number_days", 2
    std::optional<bool> showBSBtnOnChart;      // "show_buy_sell_button", off
    std::map<int, bool> expandBuySellButtons;  // "expand_buy_sell_buttons": by chart index, never absent
    std::optional<bool> showNewsUpdate;        // "show_news_update", on
    Observable<bool> showTickerTape{true};     // "show_ticker_tape": one value for the application's life
    std::optional<int> toastDuration;          // "toast_duration", 5
    std::optional<int> toastTransparency;      // "toast_transparency", 20
    std::optional<QString> timeZone;           // "timeZone": the short zone name of the world-clock city, "EST"
    std::optional<bool> showSummaryHeader;     // "showSummaryHeader", on

    // The ten notification items: the stored one, or a new default one (not stored).
    std::optional<SettingsItem> takeProfit;
    std::optional<SettingsItem> stopLoss;
    std::optional<SettingsItem> pendingOrderFilled;
    std::optional<SettingsItem> marginCall;
    std::optional<SettingsItem> usedMarginExceed;
    std::optional<SettingsItem> orderNumExceed;
    std::optional<SettingsItem> todayLossExceed;
    std::optional<SettingsItem> tradeAmountExceed;
    std::optional<SettingsItem> depositWithdraw;
    std::optional<SettingsItem> priceAlertNotice;
    SettingsItem takeProfitItem() const;
    SettingsItem stopLossItem() const;
    SettingsItem pendingOrderFilledItem() const;
    SettingsItem marginCallItem() const;
    SettingsItem usedMarginExceedItem() const;
    SettingsItem orderNumExceedItem() const;
    SettingsItem todayLossExceedItem() const;
    SettingsItem tradeAmountExceedItem() const;
    SettingsItem depositWithdrawItem() const;
    SettingsItem priceAlertItem() const;
    void resetNotificationItems();

    // Sizes are in lots: always in retail margin mode and on a MetaTrader bridge; never for a
    // user without the lot-trading permission; otherwise as the account chose ("lot_trading").
    bool isTradeByLots() const;
    // The account's own choice; the one-click buttons and the chart's strips ask by it alone.
    bool showOrderEntryConfirm() const { return orderEntryConfirm.value_or(QStringLiteral("1")) == QLatin1String("1"); }
    // Orders are confirmed before they are placed, closed or cancelled: the account asks and
    // this computer does not suppress it.
    bool isOrderConfirm() { return showOrderEntryConfirm() && !suppressOrderConfirmOnThisDevice(); }
    // The device flag, read once from the preference store (false when absent or the store is
    // not open yet) and kept until clear.
    bool suppressOrderConfirmOnThisDevice();

    // The readers' values while a field is absent.
    int priceIncrementOrDefault() const { return priceIncrement.value_or(1); }
    int marketDepthOrDefault() const { return marketDepth.value_or(3); }
    bool soundOn() const { return sound.value_or(false); }
    bool orderRefreshOn() const { return orderRefresh.value_or(QStringLiteral("1")) == QLatin1String("1"); }
    int numberOfDaysOrDefault() const { return numberOfDays.value_or(2); }
    bool showNewsUpdateOn() const { return showNewsUpdate.value_or(true); }
    int toastDurationOrDefault() const { return toastDuration.value_or(5); }
    int toastTransparencyOrDefault() const { return toastTransparency.value_or(20); }
    QString timeZoneOrDefault() const { return timeZone.value_or(QStringLiteral("EST")); }
    bool showSummaryHeaderOn() const { return showSummaryHeader.value_or(true); }
    const std::optional<bool> &stayInOrderEntry() const { return _stayInOrderEntry; }

    // The writers of the "1"/"0" values from a switch.
    void isOrderRefresh(bool on) { orderRefresh = flagText(on); }
    void showOrderEntryConfirm(bool on) { orderEntryConfirm = flagText(on); }
    void tradeByLot(bool on) { lotTrading = flagText(on); }
    // Also the user's own one-click flag of the big chart.
    void oneClickTrading(bool on);
    // Also this computer's flag, which nothing here reads.
    void stayInOrderEntry(bool on);

    // Every field absent again (the next account starts from the defaults until its preferences
    // arrive); the ticker tape's value stays the same object, so its watchers stay attached.
    void clear();

private:
    SettingsDataManager() = default;
    static QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

    std::optional<bool> _stayInOrderEntry;
    std::optional<bool> _suppressOrderConfirm;
};
