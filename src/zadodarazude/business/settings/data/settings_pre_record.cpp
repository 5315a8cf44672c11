/*
 * Defines the account preference record's keys, its default values and the rules for reading its
 * texts. Switches are held as "1" or "0" and numbers as decimal text, so the parsers here turn
 * them into bool and int with a fallback. The change builders each fill one field of an otherwise
 * fresh entity, and changeMap reduces such an entity to the keys that carry a value. Edition
 * supplies the defaults that depend on the signed-in session and the white label.
 */
#include "business/settings/data/settings_pre_record.h"

#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"

namespace {

// The one place that writes a switch as text; switchOn and switchOnUnlessOff both read its two
// forms back correctly.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// A snapshot: later changes to the session or the white label do not reach an Edition already
// taken.
SettingsPreRecord::Edition SettingsPreRecord::Edition::current()
{
    Edition edition;
    edition.oneClickTrading = Session::instance().isOneClickTradingInBigChart();
    const WhiteLabelConfigs &whiteLabel = AppConfigs::instance().whiteLabelConfigs;
    edition.language = whiteLabel.getLanguage().first;
    edition.skin = whiteLabel.defaultSkinName();
    return edition;
}

const QStringList &SettingsPreRecord::keys()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const QStringList all = {
        QStringLiteral("order_refresh"),       QStringLiteral("order_entry_confirm"),
        QStringLiteral("price_increment"),     QStringLiteral("lot_trading"),
        QStringLiteral("trade_one_click"),     QStringLiteral("market_depth"),
        QStringLiteral("language"),            QStringLiteral("night_mode"),
        QStringLiteral("skin"),                QStringLiteral("show_ticker_tape"),
        QStringLiteral("price_alert"),         QStringLiteral("palette"),
        QStringLiteral("notification_settings"), QStringLiteral("show_trade_level"),
        QStringLiteral("show_ask_price"),      QStringLiteral("price_color_mode"),
        QStringLiteral("show_order_entry_message"), QStringLiteral("sound"),
        QStringLiteral("stay_in_order_entry"), QStringLiteral("number_days"),
        QStringLiteral("show_buy_sell_button"), QStringLiteral("expand_buy_sell_buttons"),
        QStringLiteral("show_news_update"),    QStringLiteral("toast_duration"),
        QStringLiteral("toast_transparency"),  QStringLiteral("timeZone"),
        QStringLiteral("showSummaryHeader")};
    return all;
}

bool SettingsPreRecord::isKey(const QString &key)
{
    // The match is exact and case-sensitive: "timeZone" is a key, "timezone" is not.
    return keys().contains(key);
}

// Four keys are not set here: price_alert, palette, notification_settings and price_color_mode.
SettingsPreEntity SettingsPreRecord::defaultEntity(const Edition &edition)
{
    SettingsPreEntity e;
    e.order_refresh = QStringLiteral("1");
    e.order_entry_confirm = QStringLiteral("1");
    e.price_increment = QStringLiteral("1");
    e.lot_trading = QStringLiteral("1");
    e.trade_one_click = flag(edition.oneClickTrading);
    e.market_depth = QStringLiteral("1");
    // A language without a region cannot be split into a pair, so an edition language of "en" is
    // stored as "en_US".
    e.language = edition.language.contains(QLatin1Char('_')) ? edition.language : QStringLiteral("en_US");
    e.night_mode = QStringLiteral("1");
    e.skin = edition.skin;
    e.show_ticker_tape = QStringLiteral("1");
    e.show_trade_level = QStringLiteral("1");
    e.show_ask_price = QStringLiteral("0");
    e.show_order_entry_message = QStringLiteral("1");
    e.sound = QStringLiteral("0");
    e.stay_in_order_entry = QStringLiteral("1");
    e.number_days = QStringLiteral("2");
    e.show_buy_sell_button = QStringLiteral("0");
    // Chart 0 starts expanded; keys are chart indexes as text, the form chartExpansion reads.
    e.expand_buy_sell_buttons = QMap<QString, QString>{{QStringLiteral("0"), QStringLiteral("1")}};
    e.show_news_update = QStringLiteral("1");
    e.toast_duration = QStringLiteral("5");
    e.toast_transparency = QStringLiteral("20");
    e.timeZone = QStringLiteral("EST");
    e.showSummaryHeader = QStringLiteral("1");
    return e;
}

// Removes the null entries from the entity's JSON, so the map names just the preferences to change
// and says nothing about the rest.
Json SettingsPreRecord::changeMap(const SettingsPreEntity &changes)
{
    Json map = changes.toJson();
    for (auto it = map.begin(); it != map.end();) {
        if (it->is_null())
            it = map.erase(it);
        else
            ++it;
    }
    return map;
}

// Like the builders below, sets one field and leaves the others as a new entity has them, ready
// for changeMap.
SettingsPreEntity SettingsPreRecord::timeZoneChange(const QString &zone)
{
    SettingsPreEntity e;
    e.timeZone = zone;
    return e;
}

SettingsPreEntity SettingsPreRecord::languageChange(const QString &language)
{
    SettingsPreEntity e;
    e.language = language;
    return e;
}

SettingsPreEntity SettingsPreRecord::nightModeChange(bool dark)
{
    SettingsPreEntity e;
    // True is stored as "1", the same value defaultEntity gives night_mode.
    e.night_mode = flag(dark);
    return e;
}

SettingsPreEntity SettingsPreRecord::skinChange(const QString &skin)
{
    SettingsPreEntity e;
    e.skin = skin;
    return e;
}

SettingsPreEntity SettingsPreRecord::tickerTapeChange(bool shown)
{
    SettingsPreEntity e;
    e.show_ticker_tape = flag(shown);
    return e;
}

SettingsPreEntity SettingsPreRecord::priceAlertChange(const QString &encoded)
{
    SettingsPreEntity e;
    // The text is stored as given, so the caller must have encoded it already.
    e.price_alert = encoded;
    return e;
}

SettingsPreEntity SettingsPreRecord::orderEntryMessageChange(bool shown)
{
    SettingsPreEntity e;
    e.show_order_entry_message = flag(shown);
    return e;
}

SettingsPreEntity SettingsPreRecord::summaryHeaderChange(bool shown)
{
    SettingsPreEntity e;
    e.showSummaryHeader = flag(shown);
    return e;
}

// Works on a copy and returns the whole map, because the preference is one value covering all
// charts. With {"0": "1"} stored, chart 2 and false give {"0": "1", "2": "0"}; an index already
// present is overwritten.
QMap<QString, QString> SettingsPreRecord::withChartExpansion(const std::optional<QMap<QString, QString>> &stored,
                                                            int chartIndex, bool expanded)
{
    QMap<QString, QString> map = stored.value_or(QMap<QString, QString>{});
    map.insert(QString::number(chartIndex), flag(expanded));
    return map;
}

// Strict reading: just "1" is on, so "true" or an empty text is off. The absent value applies only
// when there is no text at all.
bool SettingsPreRecord::switchOn(const std::optional<QString> &text, bool absent)
{
    return text ? *text == QLatin1String("1") : absent;
}

// Lenient reading: whatever is not "0" is on, an empty text included. The two readings differ only
// for texts other than "1" and "0".
bool SettingsPreRecord::switchOnUnlessOff(const std::optional<QString> &text, bool absent)
{
    return text ? *text != QLatin1String("0") : absent;
}

// The key serves only the log message. There is no range check: "-3" is returned as -3, while
// "5.0", an empty text or a number too large for int gives the fallback.
int SettingsPreRecord::wholeNumber(const char *key, const std::optional<QString> &text, int fallback)
{
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->toInt(&ok, 10);
    if (ok)
        return value;
    // A value the back office holds in another form: the terminal runs with the fallback and
    // leaves the stored text as it is (nothing is saved back for it).
    Log::w(QStringLiteral("Account preference \"%1\" is not a whole number: \"%2\"; %3 is used")
               .arg(QLatin1String(key), *text)
               .arg(fallback));
    return fallback;
}

std::map<int, bool> SettingsPreRecord::chartExpansion(const std::optional<QMap<QString, QString>> &stored)
{
    std::map<int, bool> expansion;
    if (!stored)
        return expansion;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        bool ok = false;
        int index = it.key().toInt(&ok, 10);
        // A key that is not a number counts as chart 0. Entries come in text order and the later
        // one wins, so {"0": "1", "x": "0"} leaves chart 0 collapsed.
        if (!ok)
            index = 0;
        expansion[index] = it.value() == QLatin1String("1");
    }
    return expansion;
}

// "zh_CN" gives zh and CN, and parts after the second are ignored. The edition's language stands
// in only for an absent text; one without an underscore, such as "fr", gives en and US.
std::pair<QString, QString> SettingsPreRecord::languagePair(const std::optional<QString> &language,
                                                           const Edition &edition)
{
    const QStringList parts = language.value_or(edition.language).split(QLatin1Char('_'));
    if (parts.size() < 2)
        return {QStringLiteral("en"), QStringLiteral("US")};
    return {parts.at(0), parts.at(1)};
}
