#pragma once

#include "state/chart_config.h"
#include "foundation/languages/multi_language.h"

#include <ravlen_mds/util/event_bus.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// Carries the text notifications "accountChangedNotification" and
// "lastTradedLotsChangedNotification" (as QString events).
mds::EventBus &accountChangedEventBus();

// The size of the last order placed.
struct TradedSize
{
    double quantity = 0;
    double lots = 0;
    friend bool operator==(const TradedSize &, const TradedSize &) = default;
};

// The settings of this computer rather than of the trading account: theme, skin, interface
// scale, language, the chart's time zone, colour mode, toolbar flags and per-chart interval and
// series style, the last traded size. Stored as one record under "LOCAL_SETTINGS_CONFIGS"
// (compressed); every change writes the whole record again. Nothing is cleared at sign-out.
// Lazily created singleton; UI thread.
class LocalSettings final
{
public:
    static constexpr int kChartCount = 4;
    static inline const QString kStorageKey = QStringLiteral("LOCAL_SETTINGS_CONFIGS");

    static LocalSettings &instance();

    // Back to the defaults, then the stored record again: start-up calls it once the preference
    // store is open, in case something read the settings before.
    void reload();

    bool isDarkMode() const { return _isDarkMode; }
    void setIsDarkMode(bool value);
    bool orderSimpleMode() const { return _orderSimpleMode; }
    const QString &skinName() const { return _skinName; }
    void setSkinName(const QString &value);
    const QString &palette() const { return _palette; }
    const QString &chartTimezoneId() const { return _chartTimezoneId; }
    void setChartTimezoneId(const QString &value);
    const std::array<bool, kChartCount> &chartLeftToolbar() const { return _chartLeftToolbar; }
    MultiLanguage languageUsed() const { return _languageUsed; }
    void setLanguageUsed(MultiLanguage language);
    double scale() const { return _scale; }
    void setScale(double value);
    const QString &chartPriceColorMode() const { return _chartPriceColorMode; }
    void setChartPriceColorMode(const QString &value);
    const std::optional<TradedSize> &lastTradedSize() const { return _lastTradedSize; }
    void setLastTradedSize(const std::optional<TradedSize> &size);

    // The last traded size as the order ticket prefills it: lots or quantity.
    std::optional<double> lastTradedInput() const;
    QString chartLeftToolbarParam() const;
    void setChartLeftToolbarVisible(int index, bool visible);

    void syncChartSettingsTo(ChartConfig &config, int chartIndex);
    void saveChartSettings(const ChartConfig &config, int chartIndex, bool remove = false);
    void loadChartSettingsFrom(const Json &map, int chartIndex);
    std::optional<Json> chartSettings(int chartIndex) const;

    QString toString() const;

    static ChartSeriesStyle seriesStyleOf(std::optional<qint64> number);

private:
    LocalSettings();
    void _defaults();
    void _load();
    void _save() const;
    void _loadLanguage(const std::optional<QStringList> &list);

    bool _isDarkMode = true;
    bool _orderSimpleMode = false;
    QString _skinName;
    QString _palette = QStringLiteral("{}");
    QString _chartTimezoneId;
    std::array<bool, kChartCount> _chartLeftToolbar{};
    MultiLanguage _languageUsed = MultiLanguage::enUS;
    std::vector<std::pair<int, Json>> _chartSettings;  // in the order the entries were added
    double _scale = 1.0;
    QString _chartPriceColorMode = QStringLiteral("follow");
    std::optional<TradedSize> _lastTradedSize;
};
