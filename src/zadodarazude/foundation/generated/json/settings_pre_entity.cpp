/*
 * Maps the account preferences to and from a JSON object, mostly text by text. Two keys need their
 * own readers: the palette, which may come as a text or an object, and the button map, whose
 * members are checked one by one. Only the button map can make parsing fail. The members forward
 * to the free functions, so the key names live in one reader and one writer that must be kept in
 * step.
 */
#include "settings_pre_entity.h"

namespace {

// Accepts two forms of the value and stores both as text. A value of another type, such as a
// number or null, leaves the field as it was, without an error.
void readPalette(const Json &json, std::optional<QString> &field)
{
    const auto it = json.find("palette");
    if (it == json.end())
        return;
    // A text is copied as it is. An object is serialized by dump(), which adds no whitespace:
    // {"a": 1} is stored as {"a":1}. The field does not record which of the two forms arrived.
    if (it->is_string())
        field = QString::fromStdString(it->get_ref<const std::string &>());
    else if (it->is_object())
        field = QString::fromStdString(it->dump());
}

// Returns false only for a member that is not a text. A missing key, or a value that does not
// convert, counts as success and leaves the field unset.
bool readButtons(const Json &json, std::optional<QMap<QString, QString>> &field, QString *error)
{
    const auto it = json.find("expand_buy_sell_buttons");
    if (it == json.end())
        return true;
    const auto object = jsonConvert().convert<Json>(*it);
    if (!object)
        return true;
    // Filled locally and moved into the field only after the last member passed, so a failure
    // never leaves half a map behind. With {"a":"1","b":2} the entry for a is dropped when b is
    // rejected.
    QMap<QString, QString> map;
    for (const auto &[key, value] : object->items()) {
        if (!value.is_string()) {
            if (error)
                *error = QStringLiteral("\"expand_buy_sell_buttons\" holds a value that is not a text");
            return false;
        }
        map.insert(QString::fromStdString(key),
                   QString::fromStdString(value.get_ref<const std::string &>()));
    }
    // An empty object also gets here and sets an empty map, which is not the same as an unset
    // field: the writer emits {} for the first and null for the second.
    field = std::move(map);
    return true;
}

} // namespace

std::optional<SettingsPreEntity> SettingsPreEntityFromJson(const Json &json, QString *error)
{
    SettingsPreEntity e;
    // Input that is not an object gives an entity with no field set rather than a failure, so the
    // caller cannot tell it from an empty object.
    if (!json.is_object())
        return e;
    JsonMapper::read(json, "order_refresh", e.order_refresh);
    JsonMapper::read(json, "order_entry_confirm", e.order_entry_confirm);
    JsonMapper::read(json, "price_increment", e.price_increment);
    JsonMapper::read(json, "lot_trading", e.lot_trading);
    JsonMapper::read(json, "trade_one_click", e.trade_one_click);
    JsonMapper::read(json, "market_depth", e.market_depth);
    JsonMapper::read(json, "language", e.language);
    JsonMapper::read(json, "night_mode", e.night_mode);
    JsonMapper::read(json, "skin", e.skin);
    JsonMapper::read(json, "show_ticker_tape", e.show_ticker_tape);
    JsonMapper::read(json, "price_alert", e.price_alert);
    readPalette(json, e.palette);
    JsonMapper::read(json, "notification_settings", e.notification_settings);
    JsonMapper::read(json, "show_trade_level", e.show_trade_level);
    JsonMapper::read(json, "show_ask_price", e.show_ask_price);
    JsonMapper::read(json, "price_color_mode", e.price_color_mode);
    JsonMapper::read(json, "show_order_entry_message", e.show_order_entry_message);
    JsonMapper::read(json, "sound", e.sound);
    JsonMapper::read(json, "stay_in_order_entry", e.stay_in_order_entry);
    JsonMapper::read(json, "number_days", e.number_days);
    JsonMapper::read(json, "show_buy_sell_button", e.show_buy_sell_button);
    // The only failing step: one bad member discards the whole settings record, including the
    // fields read above. The message has been set by then if the caller passed a pointer.
    if (!readButtons(json, e.expand_buy_sell_buttons, error))
        return std::nullopt;
    JsonMapper::read(json, "show_news_update", e.show_news_update);
    JsonMapper::read(json, "toast_duration", e.toast_duration);
    JsonMapper::read(json, "toast_transparency", e.toast_transparency);
    JsonMapper::read(json, "timeZone", e.timeZone);
    JsonMapper::read(json, "showSummaryHeader", e.showSummaryHeader);
    return e;
}

Json SettingsPreEntityToJson(const SettingsPreEntity &e)
{
    using JsonMapper::write;
    Json json = Json::object();
    json["order_refresh"] = write(e.order_refresh);
    json["order_entry_confirm"] = write(e.order_entry_confirm);
    json["price_increment"] = write(e.price_increment);
    json["lot_trading"] = write(e.lot_trading);
    json["trade_one_click"] = write(e.trade_one_click);
    json["market_depth"] = write(e.market_depth);
    json["language"] = write(e.language);
    json["night_mode"] = write(e.night_mode);
    json["skin"] = write(e.skin);
    json["show_ticker_tape"] = write(e.show_ticker_tape);
    json["price_alert"] = write(e.price_alert);
    if (e.palette)  // an unset palette is left out, not written as null
        json["palette"] = write(e.palette);
    json["notification_settings"] = write(e.notification_settings);
    json["show_trade_level"] = write(e.show_trade_level);
    json["show_ask_price"] = write(e.show_ask_price);
    json["price_color_mode"] = write(e.price_color_mode);
    json["show_order_entry_message"] = write(e.show_order_entry_message);
    json["sound"] = write(e.sound);
    json["stay_in_order_entry"] = write(e.stay_in_order_entry);
    json["number_days"] = write(e.number_days);
    json["show_buy_sell_button"] = write(e.show_buy_sell_button);
    // The map is turned into an object by hand. QMap iterates in ascending key order, so the
    // members are added in that order whatever order they arrived in.
    if (e.expand_buy_sell_buttons) {
        Json buttons = Json::object();
        for (auto it = e.expand_buy_sell_buttons->cbegin(); it != e.expand_buy_sell_buttons->cend(); ++it)
            buttons[it.key().toStdString()] = it.value().toStdString();
        json["expand_buy_sell_buttons"] = std::move(buttons);
    } else {
        // An unset map is written as an explicit null, so this key is present in each output,
        // unlike the palette.
        json["expand_buy_sell_buttons"] = nullptr;
    }
    json["show_news_update"] = write(e.show_news_update);
    json["toast_duration"] = write(e.toast_duration);
    json["toast_transparency"] = write(e.toast_transparency);
    json["timeZone"] = write(e.timeZone);
    json["showSummaryHeader"] = write(e.showSummaryHeader);
    return json;
}

std::optional<SettingsPreEntity> SettingsPreEntity::fromJson(const Json &json, QString *error)
{
    return SettingsPreEntityFromJson(json, error);
}

Json SettingsPreEntity::toJson() const
{
    return SettingsPreEntityToJson(*this);
}
