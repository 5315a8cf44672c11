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

// The signed-in account's trading preferences in memory, at their defaults until the settings
// service fills them in with the account preferences.
class SettingsDataManager final
{
public:
    static SettingsDataManager &instance()
    {
        static SettingsDataManager manager;
        return manager;
    }

    // The device flag that turns the order confirmations of this computer off.
    static inline const QString kSuppressOrderConfirm = QStringLiteral("SUPPRESS_ORDER_CONFIRM");

    // True when order sizes are entered in lots, false when in quantity.
    bool isTradeByLots = true;

    // "order_entry_confirm": "1" asks before an order is sent; none (not received yet) asks too.
    std::optional<QString> orderEntryConfirm;
    // "price_increment": the price step of the ticket forms in pips; none until the preferences
    // were applied.
    std::optional<int> priceIncrement;

    // The account's own choice; the one-click buttons ask by it alone.
    bool showOrderEntryConfirm() const { return !orderEntryConfirm || *orderEntryConfirm == QLatin1String("1"); }
    // Orders are confirmed before they are sent: the account asks and this device does not
    // suppress it.
    bool isOrderConfirm() { return showOrderEntryConfirm() && !suppressOrderConfirmOnThisDevice(); }
    // The device flag, read once from the preference store (false when absent or the store is
    // not open yet) and kept until clear.
    bool suppressOrderConfirmOnThisDevice()
    {
        if (!_suppressOrderConfirm) {
            const SpUtils &store = SpUtils::instance();
            if (!store.isOpen())
                return false;
            _suppressOrderConfirm = store.getBool(kSuppressOrderConfirm, false);
        }
        return *_suppressOrderConfirm;
    }
    // The price step callers use: 1 until the preferences were applied.
    int priceIncrementOrDefault() const { return priceIncrement.value_or(1); }

    // The chart preferences the main window reads; unset until the account preferences arrive.
    std::optional<bool> showAskPrice;        // "show_ask_price", off when unset
    std::optional<bool> showTradeLevel;      // "show_trade_level", on when unset
    std::map<int, bool> expandBuySellButtons;  // "expand_buy_sell_buttons", on when a pane has none
    Observable<bool> showTickerTape{true};   // "show_ticker_tape"
    std::optional<QString> timeZone;         // "timeZone": the short zone name of the world-clock city
    std::optional<int> marketDepth;          // "market_depth": depth levels counted in the book's figures
    std::optional<bool> showOrderEntryMessage;  // "show_order_entry_message": order notices, on when unset
    std::optional<bool> sound;                  // "sound": order sounds, on when unset
    // The notification items' pop-up switches, each on when unset.
    std::optional<bool> stopLossPopUp;
    std::optional<bool> takeProfitPopUp;
    std::optional<bool> pendingOrderFilledPopUp;
    std::optional<bool> depositWithdrawPopUp;

    // The sign-out: the next account starts from the defaults until its preferences arrive.
    void clear()
    {
        isTradeByLots = true;
        orderEntryConfirm.reset();
        priceIncrement.reset();
        _suppressOrderConfirm.reset();
        showAskPrice.reset();
        showTradeLevel.reset();
        expandBuySellButtons.clear();
        showTickerTape.set(true);
        marketDepth.reset();
        showOrderEntryMessage.reset();
        sound.reset();
        stopLossPopUp.reset();
        takeProfitPopUp.reset();
        pendingOrderFilledPopUp.reset();
        depositWithdrawPopUp.reset();
    }

private:
    SettingsDataManager() = default;

    std::optional<bool> _suppressOrderConfirm;
};
