/*
 * Moves a preference record, whose fields are optional texts, into the typed values of
 * SettingsDataManager. Each field goes through a SettingsPreRecord parser or takes its fallback
 * directly, so the target ends up with a value even for an empty record. Nothing is written back
 * to the record.
 */
#include "business/settings/data/account_preference_values.h"

#include "state/settings_data_manager.h"

void AccountPreferenceValues::copyTo(SettingsDataManager &target, const SettingsPreEntity &record,
                                     const SettingsPreRecord::Edition &edition, bool keepTickerTape)
{
    using R = SettingsPreRecord;
    const QString on = QStringLiteral("1");
    target.orderRefresh = record.order_refresh.value_or(on);
    target.orderEntryConfirm = record.order_entry_confirm.value_or(on);
    target.priceIncrement = R::wholeNumber("price_increment", record.price_increment, 1);
    target.tradeByLot(R::switchOn(record.lot_trading, true));
    // Only "0" turns this off; the other switches, except the ticker tape, need exactly "1" to be
    // on. Absent, the edition decides.
    target.oneClickTrading(R::switchOnUnlessOff(record.trade_one_click, edition.oneClickTrading));
    target.marketDepth = R::wholeNumber("market_depth", record.market_depth, 3);
    target.priceAlert = record.price_alert.value_or(QString());
    target.notificationSettings = record.notification_settings.value_or(QString());
    target.showTradeLevel = R::switchOn(record.show_trade_level, true);
    target.showAskPrice = R::switchOn(record.show_ask_price, false);
    target.showOrderEntryMessage = R::switchOn(record.show_order_entry_message, true);
    target.sound = R::switchOn(record.sound, true);
    target.stayInOrderEntry(R::switchOn(record.stay_in_order_entry, true));
    // Skipping the set leaves the present tape state alone while a hide is still being saved.
    if (!keepTickerTape)
        target.showTickerTape.set(R::switchOnUnlessOff(record.show_ticker_tape, true));
    target.numberOfDays = R::wholeNumber("number_days", record.number_days, 2);
    target.showBSBtnOnChart = R::switchOn(record.show_buy_sell_button, false);
    // An absent map gives an empty one, with no entry for any chart.
    target.expandBuySellButtons = R::chartExpansion(record.expand_buy_sell_buttons);
    target.showNewsUpdate = R::switchOn(record.show_news_update, true);
    target.toastDuration = R::wholeNumber("toast_duration", record.toast_duration, 5);
    target.toastTransparency = R::wholeNumber("toast_transparency", record.toast_transparency, 20);
    target.timeZone = record.timeZone.value_or(QStringLiteral("EST"));
    target.showSummaryHeader = R::switchOn(record.showSummaryHeader, true);
}
