#pragma once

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

// The signed-in account's trading preferences in memory. Only the lots-or-quantity switch is
// here for now; the settings service fills in the rest with the account preferences.
class SettingsDataManager final
{
public:
    static SettingsDataManager &instance()
    {
        static SettingsDataManager manager;
        return manager;
    }

    // True when order sizes are entered in lots, false when in quantity.
    bool isTradeByLots = true;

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

    // The sign-out: the next account starts from the defaults until its preferences arrive.
    void clear()
    {
        isTradeByLots = true;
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
    }

private:
    SettingsDataManager() = default;
};
