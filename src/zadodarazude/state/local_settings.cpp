/*
 * Holds the device's settings in memory and keeps them in one JSON record in the key-value store.
 * The constructor loads the record; from then on getters read the fields, and a setter that really
 * changes something rewrites the whole record through _save(). toString() is that record's format,
 * so its keys and value shapes must agree with what _load() reads. Chart entries are kept per
 * chart index and exchanged with ChartConfig. Loading checks each value's type and falls back to a
 * default, so one bad entry does not cost the others.
 */
#include "state/local_settings.h"

#include "state/settings_data_manager.h"
#include "foundation/languages/language_utils.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/number_util.h"
#include "themes/skin_names.h"

#include <ravlen_mds/util/outside_json.h>

#include <cmath>

namespace {

std::string chartKey(int index)
{
    return "chart-" + std::to_string(index);
}

QString textOf(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string str(const QString &text)
{
    return text.toStdString();
}

// Normalises like setSkinName(), so " Dark " and "dark" are the same id. An id the catalog does
// not know yields an empty name.
QString loadSkinName(const Json *value)
{
    if (!value || !value->is_string())
        return {};
    const QString id = textOf(*value).trimmed().toLower();
    return SkinCatalog::isRegistered(id) ? id : QString();
}

// Reads the form chartLeftToolbarParam() writes. Missing items stay false and surplus ones are
// ignored: "1,0" switches on only the first chart's toolbar.
std::array<bool, LocalSettings::kChartCount> loadChartLeftToolbar(const Json *value)
{
    std::array<bool, LocalSettings::kChartCount> flags{};
    if (!value || !value->is_string() || textOf(*value).isEmpty())
        return flags;
    const QStringList items = textOf(*value).split(QLatin1Char(','));
    for (int i = 0; i < LocalSettings::kChartCount && i < items.size(); ++i)
        flags[i] = items.at(i).trimmed() == QLatin1String("1");
    return flags;
}

// toString() writes a chart entry as JSON text inside the record, which needs a second parse here;
// a nested object is accepted as well.
std::optional<Json> decodeChartSettings(const Json &value)
{
    if (value.is_string()) {
        const Json decoded = mds::parseOutsideJson(value.get<std::string>(), "a stored local setting");
        if (!decoded.is_discarded() && decoded.is_object())
            return decoded;
        return std::nullopt;
    }
    if (value.is_object())
        return value;
    return std::nullopt;
}

// The pointer leads into object and is valid only while that lives unchanged.
const Json *member(const Json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

mds::EventBus &accountChangedEventBus()
{
    static mds::EventBus bus;
    return bus;
}

LocalSettings &LocalSettings::instance()
{
    static LocalSettings settings;
    return settings;
}

LocalSettings::LocalSettings()
{
    // Runs while instance() is still constructing its static object, so nothing reached from
    // _load() may call LocalSettings::instance().
    _load();
}

void LocalSettings::reload()
{
    // The reset has to come first: _load() appends to the chart entries without clearing them, and
    // its path for an empty record sets only theme and language.
    _defaults();
    _load();
}

void LocalSettings::_defaults()
{
    _isDarkMode = true;
    _orderSimpleMode = false;
    _skinName.clear();
    _palette = QStringLiteral("{}");
    _chartTimezoneId.clear();
    _chartLeftToolbar = {};
    _languageUsed = MultiLanguage::enUS;
    _chartSettings.clear();
    _scale = 1.0;
    _chartPriceColorMode = QStringLiteral("follow");
    _lastTradedSize.reset();
}

void LocalSettings::_loadLanguage(const std::optional<QStringList> &list)
{
    const QStringList pair = LanguageUtils::convert2LocallySupported(list);
    // value() returns an empty string for a missing position, so a short list does no harm.
    _languageUsed = MultiLanguage::formLocale(pair.value(0), pair.value(1));
}

void LocalSettings::_load()
{
    SpUtils &sp = SpUtils::instance();
    // Must use the same key and the same compress option as _save().
    const QString stored = sp.getString(kStorageKey, SpUtils::compress);
    Json record = Json::object();
    if (!stored.isEmpty()) {
        const Json decoded = mds::parseOutsideJson(stored.toStdString(), "the stored local settings");
        if (!decoded.is_discarded() && decoded.is_object())
            record = decoded;
    }
    // A missing, unparsable or non-object record ends up here just like an empty one.
    if (record.empty()) {
        // First start after the older storage: read its two keys once, then keep the record.
        _isDarkMode = sp.getBool(QStringLiteral("theme"), true);
        _loadLanguage(sp.getListString(QStringLiteral("language")));
        _save();
        return;
    }

    // Stands in for missing keys. The lambda below returns references, either into record or to
    // this object, so both must outlive its use.
    const Json null;
    auto at = [&](const char *key) -> const Json & {
        const Json *value = member(record, key);
        return value ? *value : null;
    };
    _scale = DynamicValueUtils::toDouble(at("interfaceScale")).value_or(1.0);
    const auto lots = DynamicValueUtils::toDoubleList(at("lastTradedLots"));
    // The order is quantity, then lots, as toString() writes it: [1000, 0.01] means quantity 1000
    // and 0.01 lots. A list of another length counts as no size.
    _lastTradedSize = lots && lots->size() == 2 ? std::optional<TradedSize>(TradedSize{lots->at(0), lots->at(1)})
                                                : std::nullopt;
    _isDarkMode = at("theme").is_boolean() ? at("theme").get<bool>() : true;
    _orderSimpleMode = at("orderSimpleMode").is_boolean() ? at("orderSimpleMode").get<bool>() : false;
    _skinName = loadSkinName(member(record, "skin"));
    _palette = at("palette").is_string() && !textOf(at("palette")).isEmpty() ? textOf(at("palette"))
                                                                             : QStringLiteral("{}");
    _chartTimezoneId = at("timezoneId").is_string() ? textOf(at("timezoneId")) : QString();
    _chartPriceColorMode = at("chartPriceColorMode").is_string() && !textOf(at("chartPriceColorMode")).isEmpty()
                               ? textOf(at("chartPriceColorMode"))
                               : QStringLiteral("follow");
    _chartLeftToolbar = loadChartLeftToolbar(member(record, "chartLeftToolbar"));
    _loadLanguage(DynamicValueUtils::toStringList(at("language")));
    // Only indexes below kChartCount are looked up; an entry that cannot be decoded is left out,
    // and that chart then counts as having none.
    for (int index = 0; index < kChartCount; ++index)
        if (const Json *value = member(record, chartKey(index)))
            if (auto entry = decodeChartSettings(*value))
                _chartSettings.emplace_back(index, std::move(*entry));
}

QString LocalSettings::toString() const
{
    Json record = Json::object();
    record["language"] = Json::array({str(_languageUsed.languageCode()), str(_languageUsed.countryCode())});
    record["theme"] = _isDarkMode;
    record["orderSimpleMode"] = _orderSimpleMode;
    record["skin"] = str(_skinName);
    record["palette"] = str(_palette);
    record["timezoneId"] = str(_chartTimezoneId);
    record["chartLeftToolbar"] = str(chartLeftToolbarParam());
    record["interfaceScale"] = _scale;
    record["chartPriceColorMode"] = str(_chartPriceColorMode);
    record["lastTradedLots"] =
        _lastTradedSize ? Json::array({_lastTradedSize->quantity, _lastTradedSize->lots}) : Json(nullptr);
    // Each entry is dumped to text first, so the record holds a string under "chart-0", not an
    // object.
    for (const auto &[index, entry] : _chartSettings)
        record[chartKey(index)] = entry.dump();
    return QString::fromStdString(record.dump());
}

void LocalSettings::_save() const
{
    // Started, not awaited: the store queues the write.
    (void)SpUtils::instance().setString(kStorageKey, toString(), SpUtils::compress);
}

void LocalSettings::setIsDarkMode(bool value)
{
    if (value == _isDarkMode)
        return;
    _isDarkMode = value;
    _save();
}

void LocalSettings::setSkinName(const QString &value)
{
    const QString id = value.trimmed().toLower();
    // An unregistered id is ignored and the current skin stays, so the stored name is either empty
    // or was registered when it was set.
    if (id == _skinName || !SkinCatalog::isRegistered(id))
        return;
    _skinName = id;
    _save();
}

void LocalSettings::setChartTimezoneId(const QString &value)
{
    if (value == _chartTimezoneId)
        return;
    _chartTimezoneId = value;
    _save();
}

void LocalSettings::setLanguageUsed(MultiLanguage language)
{
    if (language == _languageUsed)
        return;
    _languageUsed = language;
    // Passes the language on to the interface texts' side; _loadLanguage() sets only the field.
    MultiLanguage::updateBy(language);
    _save();
}

void LocalSettings::setScale(double value)
{
    if (value == _scale)
        return;
    _scale = value;
    _save();
}

void LocalSettings::setChartPriceColorMode(const QString &value)
{
    if (value == _chartPriceColorMode)
        return;
    _chartPriceColorMode = value;
    _save();
}

void LocalSettings::setLastTradedSize(const std::optional<TradedSize> &size)
{
    if (size == _lastTradedSize)
        return;
    // When both sizes exist, only the unit the user trades in counts. Trading by lots, going from
    // quantity 1000 and 0.01 lots to quantity 2000 and 0.01 lots is no change: nothing is stored
    // or announced. Setting or clearing the size always passes.
    if (_lastTradedSize && size) {
        const bool byLots = SettingsDataManager::instance().isTradeByLots();
        if (byLots ? size->lots == _lastTradedSize->lots : size->quantity == _lastTradedSize->quantity)
            return;
    }
    _lastTradedSize = size;
    _save();
    // Fired after the field is set, so a listener that asks lastTradedInput() gets the new size.
    accountChangedEventBus().fire(QStringLiteral("lastTradedLotsChangedNotification"));
}

std::optional<double> LocalSettings::lastTradedInput() const
{
    if (!_lastTradedSize)
        return std::nullopt;
    // The unit is looked up at each call, so switching it changes the result without a new trade.
    return SettingsDataManager::instance().isTradeByLots() ? _lastTradedSize->lots : _lastTradedSize->quantity;
}

QString LocalSettings::chartLeftToolbarParam() const
{
    QStringList flags;
    for (bool flag : _chartLeftToolbar)
        flags << (flag ? QStringLiteral("1") : QStringLiteral("0"));
    return flags.join(QLatin1Char(','));
}

void LocalSettings::setChartLeftToolbarVisible(int index, bool visible)
{
    // The range test must stand before the array access. Out-of-range indexes are ignored.
    if (index < 0 || index >= kChartCount || _chartLeftToolbar[index] == visible)
        return;
    _chartLeftToolbar[index] = visible;
    _save();
}

ChartSeriesStyle LocalSettings::seriesStyleOf(std::optional<qint64> number)
{
    return chartSeriesStyleOf(number).value_or(ChartSeriesStyle::candles);
}

// Returns a copy, so changing the result does not alter the stored entry.
std::optional<Json> LocalSettings::chartSettings(int chartIndex) const
{
    for (const auto &[index, entry] : _chartSettings)
        if (index == chartIndex)
            return entry;
    return std::nullopt;
}

void LocalSettings::syncChartSettingsTo(ChartConfig &config, int chartIndex)
{
    const auto entry = chartSettings(chartIndex);
    // With nothing stored the direction reverses: the chart's present configuration becomes the
    // stored entry.
    if (!entry) {
        saveChartSettings(config, chartIndex);
        return;
    }
    const Json *interval = member(*entry, "interval");
    // A missing or non-text interval passes the configuration's own, which changes nothing. A
    // stored "15" with seriesType 3 gives 30 days, group size 15, range "12h" and the area style.
    config.initByInterval(interval && interval->is_string() ? textOf(*interval) : config.interval);
    const Json *series = member(*entry, "seriesType");
    // A missing or unknown style becomes candles here, whereas ChartConfig::fromMap() keeps the
    // style it had.
    config.seriesType = seriesStyleOf(series ? DynamicValueUtils::toInt(*series) : std::nullopt);
}

void LocalSettings::saveChartSettings(const ChartConfig &config, int chartIndex, bool remove)
{
    auto it = std::find_if(_chartSettings.begin(), _chartSettings.end(),
                           [chartIndex](const auto &entry) { return entry.first == chartIndex; });
    if (remove) {
        if (it != _chartSettings.end())
            _chartSettings.erase(it);
    } else {
        // The entry is built anew and replaces the old one whole, so other keys that
        // loadChartSettingsFrom() brought in are dropped.
        Json entry = Json::object();
        entry["interval"] = str(config.interval);
        entry["seriesType"] = int(config.seriesType);
        if (it != _chartSettings.end())
            it->second = std::move(entry);
        else
            _chartSettings.emplace_back(chartIndex, std::move(entry));
    }
    _save();
}

// Takes the map over as it is, replacing any entry of that index, and changes memory only; it
// reaches the store with the next _save(). Its contents are checked when syncChartSettingsTo()
// reads them.
void LocalSettings::loadChartSettingsFrom(const Json &map, int chartIndex)
{
    if (!map.is_object())
        return;
    auto it = std::find_if(_chartSettings.begin(), _chartSettings.end(),
                           [chartIndex](const auto &entry) { return entry.first == chartIndex; });
    if (it != _chartSettings.end())
        it->second = map;
    else
        _chartSettings.emplace_back(chartIndex, map);
}
