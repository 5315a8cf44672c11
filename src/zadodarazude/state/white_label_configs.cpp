/*
 * Loads one edition's record from a JSON text and answers typed questions about it. Loading picks
 * the record whose id equals runAs, and must come before the lookups, which otherwise see an empty
 * record. Most options go through getOptionValueBy, which applies the override of the interface
 * language; the bool, text, host, chart and skin readers then check the type and fall back when it
 * does not fit. The edition's language, its English name and the host limitations come from the
 * record without that override.
 */
#include "state/white_label_configs.h"

#include "foundation/utils/app_assets.h"
#include "state/local_settings.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"
#include "themes/skin_names.h"

#include <ravlen_mds/util/outside_json.h>

#include <QRegularExpression>

namespace {

QString textOf(const Json &value)
{
    // The JSON library throws when the value is not a string, so callers test is_string first.
    return QString::fromStdString(value.get<std::string>());
}

// A value as text: none as empty, texts as they are, anything else by its JSON form.
QString textForm(const Json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return textOf(*value);
    return QString::fromStdString(value->dump());
}

const Json *member(const Json &object, const char *key)
{
    // The result points into the object and is good only while that object lives unchanged. A key
    // whose value is JSON null still gives a non-null pointer; only a missing key or a non-object
    // gives nullptr.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString currentLanguageCode()
{
    return LocalSettings::instance().languageUsed().code();
}

// The host name of a host text: no scheme, path, port or surrounding dots, lower case.
QString hostNameOf(const QString &text)
{
    QString host = WlHostPreset::normalizeHost(text).toLower();
    // A bracketed IPv6 address keeps its brackets and loses what follows them: "[::1]:443" becomes
    // "[::1]".
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        return end < 0 ? host : host.left(end + 1);
    }
    // Exactly one colon means a port. A bare IPv6 address has several and stays whole.
    if (host.count(QLatin1Char(':')) == 1)
        host = host.left(host.indexOf(QLatin1Char(':')));
    // Cutting the port can expose a dot that was not at the end before: "example.com.:443" is
    // "example.com." at this point.
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

} // namespace

QString whiteLabelText(WhiteLabel value)
{
    switch (value) {
    case WhiteLabel::ravlen7:
        return QStringLiteral("WhiteLabel.ravlen7");
    }
    return {};
}

// ---- WlHostPreset

QString WlHostPreset::normalizeHost(const QString &text)
{
    return StringUtils::normalizeHost(text);
}

QList<WlHostPreset> WlHostPreset::listFrom(const Json &value)
{
    QList<WlHostPreset> presets;
    if (!value.is_array())
        return presets;
    for (const Json &item : value) {
        if (!item.is_object())
            continue;
        const QString host = normalizeHost(textForm(member(item, "host")));
        if (host.isEmpty())
            continue;
        // Compared after normalising, so the first spelling wins: "Example.com" followed by
        // "example.com" keeps only the former. Ports are part of the comparison, so the same name
        // on two ports gives two presets.
        const bool repeated = std::any_of(presets.cbegin(), presets.cend(), [&](const WlHostPreset &p) {
            return p.host.compare(host, Qt::CaseInsensitive) == 0;
        });
        if (repeated)
            continue;
        presets.append({host, textForm(member(item, "type")).trimmed(), textForm(member(item, "name")).trimmed()});
    }
    return presets;
}

QString WlHostPreset::label() const
{
    QString typePart;
    if (!type.isEmpty()) {
        // Only the comparison ignores case; an unknown type is shown as it was written. Name
        // "Main" with type "Test" gives "Main-Test".
        const QString lower = type.toLower();
        if (lower == QLatin1String("live"))
            typePart = translate(QStringLiteral("sign_up_account_live"));
        else if (lower == QLatin1String("demo"))
            typePart = translate(QStringLiteral("sign_up_account_demo"));
        else
            typePart = type;
    }
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    if (!typePart.isEmpty())
        parts << typePart;
    return parts.join(QLatin1Char('-'));
}

// ---- WlChartCfg

std::optional<WlChartCfg> WlChartCfg::from(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // Blank and non-text symbols are dropped, so [" EURUSD ", "", 7] leaves just "EURUSD". Without
    // one usable symbol there is no preset at all, while an empty chart type is accepted.
    WlChartCfg cfg;
    if (const Json *syms = member(value, "syms"); syms && syms->is_array())
        for (const Json &sym : *syms)
            if (sym.is_string())
                if (const QString name = textOf(sym).trimmed(); !name.isEmpty())
                    cfg.syms << name;
    if (cfg.syms.isEmpty())
        return std::nullopt;
    cfg.chartType = textForm(member(value, "chart_type")).trimmed();
    return cfg;
}

// ---- WhiteLabelConfigs

bool WhiteLabelConfigs::initCfg()
{
    // A matched record has at least its id, so a non-empty record means loading has already
    // succeeded. When no id matched, the record is still empty and a further call reads the asset
    // again.
    if (!record.empty())
        return true;
    const auto text = AppAssets::read(QString::fromLatin1(kAssetPath));
    if (!text) {
        Log::keepUntilInit(QStringLiteral("WhiteLabelConfigs ======== %1 cannot be read").arg(QLatin1String(kAssetPath)));
        return false;
    }
    return initFrom(*text);
}

bool WhiteLabelConfigs::initFrom(const QByteArray &text)
{
    if (!record.empty())
        return true;
    Json root = mds::parseOutsideJson(std::string_view(text.constData(), size_t(text.size())), "the white-label configuration");
    if (root.is_discarded()) {
        Log::keepUntilInit(QStringLiteral("WhiteLabelConfigs ======== %1 is not valid JSON").arg(QLatin1String(kAssetPath)));
        return false;
    }
    // Valid JSON of another shape, such as a list, counts as a configuration without options: the
    // result is true and the defaults stay.
    if (!root.is_object())
        root = Json::object();

    // Read before the records because it decides which one is taken. Both 2 and "2" select id 2; a
    // text that is no number leaves runAs as it was.
    if (const Json *runAsValue = member(root, "run_as")) {
        if (runAsValue->is_number_integer()) {
            runAs = runAsValue->get<int>();
        } else if (runAsValue->is_string()) {
            bool ok = false;
            const int parsed = textOf(*runAsValue).trimmed().toInt(&ok);
            if (ok)
                runAs = parsed;
        }
    }

    const Json *records = member(root, "RECORDS");
    if (!records || !records->is_array())
        return true;
    for (const Json &candidate : *records) {
        if (!candidate.is_object())
            continue;
        const Json *id = member(candidate, "id");
        // Compared as doubles, so an id written 2.0 matches runAs 2. An id given as text does not
        // match.
        if (!id || !id->is_number() || id->get<double>() != double(runAs))
            continue;
        // Copied, because root ends with this call; the lookups below point into the kept copy.
        record = candidate;
        if (const Json *format = member(record, "wl_home_logo_format"); format && format->is_string())
            wlHomeLogoFormat = textOf(*format);
        if (const Json *limits = member(record, "host_limitations"); limits && limits->is_array()) {
            // Placeholder words are dropped so that they don't act as host names. A list left
            // empty by this is still stored, and hostLimitedVerification treats it like no
            // limitation.
            QStringList cleaned;
            for (const Json &entry : *limits) {
                if (!entry.is_string())
                    continue;
                const QString value = textOf(entry);
                if (value.isEmpty() || value == QLatin1String("none") || value == QLatin1String("null")
                    || value == QLatin1String("no"))
                    continue;
                cleaned << value.toLower();
            }
            hostLimitations = cleaned;
        }
        break;
    }
    return true;
}

std::optional<Json> WhiteLabelConfigs::getOptionValueBy(const QString &key) const
{
    const std::string name = key.toStdString();
    // The top-level entry decides whether the option exists. A key found only in a language's
    // section is not reported, so an override needs a base value beside it.
    const Json *own = member(record, name.c_str());
    if (!own)
        return std::nullopt;
    const std::string language = currentLanguageCode().toStdString();
    // With "wl_app_name" as "A" at the top and "B" in the current language's section, the result
    // is "B". Options absent from the section keep the top-level value.
    if (const Json *sub = member(record, language.c_str()); sub && sub->is_object())
        if (const Json *over = member(*sub, name.c_str()))
            return *over;
    return *own;
}

bool WhiteLabelConfigs::getBoolCfgBy(const QString &key, bool def) const
{
    const auto value = getOptionValueBy(key);
    // Only a JSON boolean counts; 1 or "true" gives def.
    return value && value->is_boolean() ? value->get<bool>() : def;
}

QString WhiteLabelConfigs::getStringCfgBy(const QString &key, const std::optional<QString> &def) const
{
    // An empty text is a value too and is returned as such, without trying def or the translation.
    if (const auto value = getOptionValueBy(key); value && value->is_string())
        return textOf(*value);
    if (def)
        return *def;
    return translate(key);
}

bool WhiteLabelConfigs::staleQuoteWarningOnOrderEnter() const
{
    return getBoolCfgBy(QStringLiteral("wl_stale_quote_warning_on_order_enter"), false);
}

bool WhiteLabelConfigs::displaySignInBgImage() const
{
    return getBoolCfgBy(QStringLiteral("wl_display_signin_bg_image"), false);
}

bool WhiteLabelConfigs::displayMcpServer() const
{
    return getBoolCfgBy(QStringLiteral("wl_display_mcp_server"), false);
}

bool WhiteLabelConfigs::buySellUseEnglish() const
{
    return getBoolCfgBy(QStringLiteral("wl_buy_sell_use_en"), false);
}

bool WhiteLabelConfigs::poweredBy() const
{
    return getBoolCfgBy(QStringLiteral("powered_by"), false);
}

QString WhiteLabelConfigs::windowTitle() const
{
    // The inner call supplies the fallback: the window title, then the application name, then the
    // translation of "wl_app_name".
    return getStringCfgBy(QStringLiteral("wl_win_title"), getStringCfgBy(QStringLiteral("wl_app_name")));
}

QList<WlHostPreset> WhiteLabelConfigs::hostPresets() const
{
    const QString language = currentLanguageCode();
    // The language is part of the cache's key because an override can give each language its own
    // presets. Load the record before the first call: a list cached earlier is kept until the
    // language changes.
    if (_hostPresets && _hostPresetsLanguage == language)
        return *_hostPresets;
    _hostPresets = WlHostPreset::listFrom(getOptionValueBy(QStringLiteral("wl_host_presets")).value_or(Json()));
    _hostPresetsLanguage = language;
    return *_hostPresets;
}

std::optional<WlChartCfg> WhiteLabelConfigs::chartCfg() const
{
    // A missing option is passed on as JSON null, which WlChartCfg::from turns into no preset.
    return WlChartCfg::from(getOptionValueBy(QStringLiteral("wl_chart_cfg")).value_or(Json()));
}

std::pair<QString, QStringList> WhiteLabelConfigs::getLanguage() const
{
    QString language;
    // Read straight from the record, since the default language must not depend on the language in
    // use. "zh-TW" and ["zh", "TW"] both give "zh_TW" with the parts "zh" and "TW".
    if (const Json *value = member(record, "wl_language")) {
        if (value->is_string()) {
            language = textOf(*value).replace(QLatin1Char('-'), QLatin1Char('_'));
        } else if (value->is_array()) {
            QStringList parts;
            for (const Json &part : *value)
                if (part.is_string())
                    parts << textOf(part);
            language = parts.join(QLatin1Char('_'));
        }
    }
    // A language without a region, such as "en", is replaced as a whole, so the parts always
    // number at least two.
    if (!language.contains(QLatin1Char('_')))
        language = QStringLiteral("en_US");
    return {language, language.split(QLatin1Char('_'))};
}

QString WhiteLabelConfigs::getAppNameEnUs() const
{
    // The English section is named outright, so the result is the same in every interface
    // language. An empty English name is passed over in favour of the top-level one.
    if (const Json *sub = member(record, "en_US"); sub && sub->is_object())
        if (const Json *name = member(*sub, "wl_app_name"); name && name->is_string() && !textOf(*name).isEmpty())
            return textOf(*name);
    if (const Json *name = member(record, "wl_app_name"); name && name->is_string())
        return textOf(*name);
    return {};
}

bool WhiteLabelConfigs::hostLimitedVerification(const QString &host) const
{
    if (!hostLimitations || hostLimitations->isEmpty())
        return true;
    // A preset is admitted even when no limitation entry covers it. The host is compared as given,
    // port included, unlike the entries below, which are compared by name alone.
    for (const WlHostPreset &preset : hostPresets())
        if (preset.host.compare(host, Qt::CaseInsensitive) == 0)
            return true;
    // Whole host names only: an entry admits itself and its subdomains, never a host that
    // merely contains its letters ("example.com" must not admit "example.com.evil.net").
    const QString name = hostNameOf(host);
    if (name.isEmpty())
        return false;
    for (const QString &entry : *hostLimitations) {
        // Entries are reduced in the same way as the host, so one written with a scheme or port
        // still matches by its name.
        const QString allowed = hostNameOf(entry);
        if (allowed.isEmpty())
            continue;
        // The leading dot keeps the match on a label boundary: "trade.example.com" passes for
        // "example.com", "myexample.com" does not.
        if (name == allowed || name.endsWith(QLatin1Char('.') + allowed))
            return true;
    }
    return false;
}

// ---- skins

QStringList WhiteLabelConfigs::_rawSkinNames(const Json &value)
{
    QStringList names;
    if (value.is_array()) {
        for (const Json &item : value)
            if (item.is_string())
                names << textOf(item);
        return names;
    }
    if (!value.is_string())
        return names;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty())
        return names;
    // A text may hold a JSON list. One that opens with a bracket but does not parse as a list goes
    // on to the separator split below.
    if (text.startsWith(QLatin1Char('['))) {
        const std::string raw = text.toStdString();
        const Json decoded = mds::parseOutsideJson(raw, "a stored white-label record");
        if (!decoded.is_discarded() && decoded.is_array()) {
            for (const Json &item : decoded)
                if (item.is_string())
                    names << textOf(item);
            return names;
        }
    }
    // Any of the three separators works, and blank pieces vanish: "dark; light|" gives "dark" and
    // "light".
    static const QRegularExpression separators(QStringLiteral("[,;|]"));
    for (const QString &piece : text.split(separators))
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            names << trimmed;
    return names;
}

QString WhiteLabelConfigs::_normalizeSkinName(const QString &text)
{
    const QString name = text.trimmed().toLower();
    // The word "default" stands for the catalog's first skin, whatever its id is.
    return name == QLatin1String("default") ? skinId(SkinCatalog::first()) : name;
}

QStringList WhiteLabelConfigs::_configuredSkinNames() const
{
    QStringList ids;
    const auto value = getOptionValueBy(QStringLiteral("wl_allowed_skins"));
    for (const QString &raw : _rawSkinNames(value.value_or(Json()))) {
        const QString id = _normalizeSkinName(raw);
        // Duplicates are judged after normalising, so "default" and the first skin's own id count
        // once. The configured order is kept, and defaultSkinName relies on it when it takes the
        // first entry.
        if (id.isEmpty() || !SkinCatalog::isRegistered(id) || ids.contains(id))
            continue;
        ids << id;
    }
    return ids;
}

std::optional<QString> WhiteLabelConfigs::_configuredSkinName() const
{
    const auto value = getOptionValueBy(QStringLiteral("wl_default_skin"));
    if (!value || !value->is_string())
        return std::nullopt;
    const QString id = _normalizeSkinName(textOf(*value));
    if (!SkinCatalog::isRegistered(id))
        return std::nullopt;
    return id;
}

QString WhiteLabelConfigs::defaultSkinName() const
{
    // The configured default wins only if the allowed list is empty or contains it. With a and b
    // allowed and c configured, the result is a; with neither option usable, it is the catalog's
    // first skin.
    const QStringList allowed = _configuredSkinNames();
    if (const auto configured = _configuredSkinName(); configured && (allowed.isEmpty() || allowed.contains(*configured)))
        return *configured;
    if (!allowed.isEmpty())
        return allowed.constFirst();
    return skinId(SkinCatalog::first());
}

QStringList WhiteLabelConfigs::allowedSkinNames() const
{
    // The list is never empty and includes the default skin. defaultSkinName must keep asking
    // _configuredSkinNames and not this method, or the two would call each other without end.
    const QStringList configured = _configuredSkinNames();
    return configured.isEmpty() ? QStringList{defaultSkinName()} : configured;
}
