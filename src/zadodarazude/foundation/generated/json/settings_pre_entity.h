#pragma once

#include "foundation/generated/json/base/json_convert.h"

#include <QMap>

// The signed-in account's trading and display preferences as the back office stores them.
// Every value is a text (switches "1"/"0", numbers in digits) except the map of expanded
// buy/sell buttons. The settings service owns records and gives the values their meaning.
struct SettingsPreEntity {
    static constexpr const char *kTypeName = "SettingsPreEntity";

    std::optional<QString> order_refresh;
    std::optional<QString> order_entry_confirm;
    std::optional<QString> price_increment;
    std::optional<QString> lot_trading;
    std::optional<QString> trade_one_click;
    std::optional<QString> market_depth;
    std::optional<QString> language;
    std::optional<QString> night_mode;
    std::optional<QString> skin;
    std::optional<QString> show_ticker_tape;
    std::optional<QString> price_alert;
    // A JSON object arrives as its compact JSON text.
    std::optional<QString> palette;
    std::optional<QString> notification_settings;
    std::optional<QString> show_trade_level;
    std::optional<QString> show_ask_price;
    std::optional<QString> price_color_mode;
    std::optional<QString> show_order_entry_message;
    std::optional<QString> sound;
    std::optional<QString> stay_in_order_entry;
    std::optional<QString> number_days;
    std::optional<QString> show_buy_sell_button;
    std::optional<QMap<QString, QString>> expand_buy_sell_buttons;
    std::optional<QString> show_news_update;
    std::optional<QString> toast_duration;
    std::optional<QString> toast_transparency;
    std::optional<QString> timeZone;
    std::optional<QString> showSummaryHeader;

    // None when "expand_buy_sell_buttons" holds a member that is not a text.
    static std::optional<SettingsPreEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const SettingsPreEntity &, const SettingsPreEntity &) = default;
};

std::optional<SettingsPreEntity> SettingsPreEntityFromJson(const Json &json,
                                                           QString *error = nullptr);
Json SettingsPreEntityToJson(const SettingsPreEntity &entity);
