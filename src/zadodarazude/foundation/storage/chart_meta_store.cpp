/*
 * Keeps chart drawings, indicator configurations and pane settings as JSON text in the compressed
 * preference store, and carries data from older per-user keys over to shared ones. Drawings and
 * indicators are stored and returned without being parsed; settings are parsed and checked,
 * because one envelope holds several panes. A load looks under the shared key first and then under
 * the older keys, and what it finds there is written to the shared key for later loads.
 * saveSettings() starts from the result of loadSettings(), so a pane is merged into migrated data
 * too.
 */
#include "foundation/storage/chart_meta_store.h"
#include "foundation/models/user_info.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/session_access.h"

#include <ravlen_mds/util/outside_json.h>

#include <QUrl>


namespace {

const QString kDrawings = QStringLiteral("USER_CHART_DRAWINGS");
const QString kIndicators = QStringLiteral("USER_INDICATOR_CONFIGS");
const QString kSettings = QStringLiteral("USER_CHART_SHARED_SETTINGS");
constexpr int kPaneCount = 4;

// As a URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QString encodedSymbol(const QString &symbol)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(symbol, "!~*'()"));
}

// Writes one compact line. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw.
QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The parameters are taken by value because the coroutine may outlive the caller's strings: some
// callers start it and do not await it.
QCoro::Task<bool> storeCompressed(QString key, QString text)
{
    co_return co_await SpUtils::instance().setString(key, text, SpUtils::compress);
}

} // namespace

QString ChartMetaStore::userSuffix()
{
    SessionAccess *session = SessionAccess::filled();
    return session ? session->userInfo().distinguish() : QString();
}

QString ChartMetaStore::drawingsStorageKey(const QString &symbol)
{
    return kDrawings + QLatin1Char('_') + encodedSymbol(symbol);
}

QString ChartMetaStore::indicatorStorageKey(int chartIndex)
{
    return kIndicators + QLatin1Char('_') + QString::number(chartIndex);
}

QString ChartMetaStore::settingsStorageKey(const QString &platform)
{
    return kSettings + QStringLiteral("_v2_") + platform;
}

QString ChartMetaStore::loadSharedString(const QString &key, const QString &olderKey)
{
    const SpUtils &sp = SpUtils::instance();
    const QSet<QString> keys = sp.getKeys();
    if (keys.contains(key))
        return sp.getString(key, SpUtils::compress);
    if (keys.contains(olderKey)) {
        const QString text = sp.getString(olderKey, SpUtils::compress);
        // The copy is started but not awaited, and the text is returned whether or not it
        // succeeds. The older entry is not removed, so after a failed copy the next load finds it
        // again.
        storeCompressed(key, text);
        return text;
    }
    return {};
}

// For the symbol "EUR/USD" and the suffix "u1" the shared key is "USER_CHART_DRAWINGS_EUR%2FUSD"
// and the older one "USER_CHART_DRAWINGS_u1_EUR%2FUSD".
QString ChartMetaStore::loadDrawings(const QString &symbol)
{
    return loadSharedString(drawingsStorageKey(symbol),
                            kDrawings + QLatin1Char('_') + userSuffix() + QLatin1Char('_') + encodedSymbol(symbol));
}

QCoro::Task<bool> ChartMetaStore::saveDrawings(QString json, QString symbol)
{
    co_return co_await storeCompressed(drawingsStorageKey(symbol), json);
}

QString ChartMetaStore::loadIndicator(int chartIndex)
{
    return loadSharedString(indicatorStorageKey(chartIndex), kIndicators + QLatin1Char('_') + userSuffix()
                                                                 + QLatin1Char('_') + QString::number(chartIndex));
}

QCoro::Task<bool> ChartMetaStore::saveIndicator(QString json, int chartIndex)
{
    co_return co_await storeCompressed(indicatorStorageKey(chartIndex), json);
}

std::optional<Json> ChartMetaStore::readSettings(const QString &key)
{
    const std::string text = SpUtils::instance().getString(key, SpUtils::compress).toStdString();
    Json json = mds::parseOutsideJson(text, "stored chart settings");
    if (!json.is_object())
        return std::nullopt;
    return json;
}

bool ChartMetaStore::isValidEnvelope(const Json &envelope, const QString &platform)
{
    const auto version = envelope.find("version");
    const auto kind = envelope.find("platform");
    const auto panes = envelope.find("panes");
    // Compared as a double, so both 2 and 2.0 pass.
    if (version == envelope.end() || !version->is_number() || version->get<double>() != 2.0)
        return false;
    if (kind == envelope.end() || !kind->is_string() || kind->get<std::string>() != platform.toStdString())
        return false;
    if (panes == envelope.end() || !panes->is_object())
        return false;
    // Pane keys are the single digits "0" to "3"; "4" fails the range and "10" the length. An
    // envelope with no panes at all is valid.
    for (auto it = panes->begin(); it != panes->end(); ++it) {
        const std::string &index = it.key();
        if (index.size() != 1 || index[0] < '0' || index[0] >= '0' + kPaneCount)
            return false;
        const auto settings = it->find("settings");
        if (!it->is_object() || settings == it->end() || !settings->is_object())
            return false;
    }
    return true;
}

// Strips the members that belong to the envelope or only identify the report, so that a pane does
// not carry its own copy of them.
Json ChartMetaStore::paneSnapshot(const Json &reported)
{
    Json pane = reported;
    for (const char *member : {"version", "platform", "chartIndex", "globalSettings"})
        pane.erase(member);
    return pane;
}

QString ChartMetaStore::loadSettings(const QString &platform)
{
    if (platform != QLatin1String("desktop") && platform != QLatin1String("mobile"))
        return {};
    const QString shared = settingsStorageKey(platform);
    const QSet<QString> keys = SpUtils::instance().getKeys();
    // Once the shared key exists it alone decides: if its content is not valid the answer is "",
    // and the older keys are not consulted.
    if (keys.contains(shared)) {
        const std::optional<Json> envelope = readSettings(shared);
        return envelope && isValidEnvelope(*envelope, platform) ? jsonText(*envelope) : QString();
    }
    const QString suffix = userSuffix();
    // Tried in this order, and the first usable one wins. With the suffix "u1" on "desktop" the
    // endings after the common name are none, "_u1_v2_desktop" and "_u1".
    const QString olderKeys[] = {kSettings, kSettings + QLatin1Char('_') + suffix + QStringLiteral("_v2_") + platform,
                                 kSettings + QLatin1Char('_') + suffix};
    for (const QString &older : olderKeys) {
        if (!keys.contains(older))
            continue;
        const std::optional<Json> stored = readSettings(older);
        if (!stored)
            continue;
        // The unsuffixed and "_u1" style keys do not name a platform, so the content has to. A
        // missing or null platform is taken to fit the one asked for.
        const auto kind = stored->find("platform");
        if (kind != stored->end() && !kind->is_null() && *kind != Json(platform.toStdString()))
            continue;
        if (isValidEnvelope(*stored, platform)) {
            storeCompressed(shared, jsonText(*stored));
            return jsonText(*stored);
        }
        const auto settings = stored->find("settings");
        const auto panes = stored->find("panes");
        // Only a snapshot with its own settings and no panes can be converted. One that has panes
        // but failed the envelope check is passed over, not repaired.
        if (settings == stored->end() || !settings->is_object() || (panes != stored->end() && !panes->is_null()))
            continue;
        // An older single-pane snapshot: every pane starts from it.
        Json envelope = {{"version", 2}, {"platform", platform.toStdString()}, {"panes", Json::object()}};
        const Json pane = paneSnapshot(*stored);
        for (int index = 0; index < kPaneCount; ++index)
            envelope["panes"][std::to_string(index)] = pane;
        // paneSnapshot() removed the global settings from the panes, so they are taken from the
        // stored original and kept once, at the top level.
        const auto global = stored->find("globalSettings");
        if (global != stored->end() && global->is_object())
            envelope["globalSettings"] = *global;
        storeCompressed(shared, jsonText(envelope));
        return jsonText(envelope);
    }
    return {};
}

QCoro::Task<bool> ChartMetaStore::saveSettings(Json snapshot, int chartIndex)
{
    const auto settings = snapshot.find("settings");
    if (chartIndex < 0 || chartIndex >= kPaneCount || !snapshot.is_object() || settings == snapshot.end()
        || !settings->is_object())
        co_return false;
    const QString platform = QStringLiteral("desktop");
    const QString current = loadSettings(platform);
    // A current text has passed isValidEnvelope(), so "panes" is known to be an object and can be
    // indexed below. With no valid envelope a new one starts, holding just the pane being saved.
    Json envelope = current.isEmpty() ? Json{{"version", 2}, {"platform", "desktop"}, {"panes", Json::object()}}
                                      : mds::parseOutsideJson(current.toStdString(), "stored chart settings");
    envelope["panes"][std::to_string(chartIndex)] = paneSnapshot(snapshot);
    // A snapshot without global settings leaves those already in the envelope as they are.
    const auto global = snapshot.find("globalSettings");
    if (global != snapshot.end() && global->is_object())
        envelope["globalSettings"] = *global;
    co_return co_await storeCompressed(settingsStorageKey(platform), jsonText(envelope));
}
