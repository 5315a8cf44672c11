#pragma once

#include <ravlen_mds/util/json.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The edition family.
enum class WhiteLabel { ravlen7 };
QString whiteLabelText(WhiteLabel value);  // "WhiteLabel.ravlen7"

// One sign-in host preset of the edition.
struct WlHostPreset
{
    QString host;  // normalised, never empty
    QString type;  // "live", "demo" or any other word, possibly empty
    QString name;

    // The name and the (translated) type, leaving out empty ones, joined by "-".
    QString label() const;

    // Drops a scheme, a path and surrounding dots; letter case and a port stay.
    static QString normalizeHost(const QString &text);
    // The presets of a list value, in order, without empty hosts and without a host that
    // repeats an earlier one ignoring case.
    static QList<WlHostPreset> listFrom(const Json &value);

    friend bool operator==(const WlHostPreset &, const WlHostPreset &) = default;
};

// The chart preset of the edition.
struct WlChartCfg
{
    QString chartType;  // a multi-chart layout name
    QStringList syms;   // never empty, in the order of the panes

    static std::optional<WlChartCfg> from(const Json &value);
    friend bool operator==(const WlChartCfg &, const WlChartCfg &) = default;
};

// The running edition's configuration, read once at start-up from "assets/json/white_label.json":
// typed option lookups with a per-language override, the default language, the window title,
// host presets and limitation, skins and the chart preset. AppConfigs holds the one instance.
// UI thread.
class WhiteLabelConfigs final
{
public:
    static constexpr char kAssetPath[] = "assets/json/white_label.json";

    WhiteLabelConfigs() = default;
    static WhiteLabelConfigs fromProductName() { return {}; }

    // Loads the edition from the asset; nothing when a record is already held. False when the
    // asset cannot be read or is not JSON: the configuration then stays empty and every option
    // takes its default.
    bool initCfg();
    // The same from the file's text (the asset's contents).
    bool initFrom(const QByteArray &text);

    // The raw option, with the interface language's override; none when the record lacks it.
    std::optional<Json> getOptionValueBy(const QString &key) const;
    bool getBoolCfgBy(const QString &key, bool def = true) const;
    // The text option; else def when given; else the key's translation.
    QString getStringCfgBy(const QString &key, const std::optional<QString> &def = std::nullopt) const;

    bool staleQuoteWarningOnOrderEnter() const;
    bool displaySignInBgImage() const;
    bool displayMcpServer() const;
    bool buySellUseEnglish() const;
    bool poweredBy() const;
    QString windowTitle() const;
    QList<WlHostPreset> hostPresets() const;
    std::optional<WlChartCfg> chartCfg() const;
    QStringList allowedSkinNames() const;
    QString defaultSkinName() const;

    // The edition's language as "xx_YY" and its parts.
    std::pair<QString, QStringList> getLanguage() const;
    QString getAppNameEnUs() const;
    // Whether the edition lets the user sign in to host.
    bool hostLimitedVerification(const QString &host) const;

    WhiteLabel whiteLabel = WhiteLabel::ravlen7;
    int runAs = 1;
    std::optional<QStringList> hostLimitations;
    Json record = Json::object();
    QString wlHomeLogoFormat = QStringLiteral("png");

    static QStringList _rawSkinNames(const Json &value);
    static QString _normalizeSkinName(const QString &text);

private:
    QStringList _configuredSkinNames() const;
    std::optional<QString> _configuredSkinName() const;

    mutable std::optional<QList<WlHostPreset>> _hostPresets;
    mutable QString _hostPresetsLanguage;
};
