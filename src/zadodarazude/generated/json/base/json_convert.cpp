/*
 * Pairs JSON entity type names with decoders that hide the concrete type, and converts single JSON
 * values for typed readers. A lookup yields an entry whose function decodes an object into
 * std::any. The helpers below it turn text into integers, reals or dates and report unreadable
 * input as none.
 */
#include "json_convert.h"
#include "common/utils/number_text.h"
#include "common/utils/time_utils.h"
#include "generated/json/bo_users_entity.h"
#include "generated/json/security_2fa_check_entity.h"
#include "generated/json/security_2fa_enable_entity.h"
#include "generated/json/settings_pre_entity.h"

#include <ravlen_mds/util/util.h>

#include <algorithm>
#include <cmath>

namespace {

template <JsonEntity T>
JsonConvert::Entry entry(int position)
{
    // A failed fromJson gives an empty std::any, so callers must test has_value() before casting.
    return {position, QLatin1String(T::kTypeName), [](const Json &object) -> std::any {
                if (auto entity = T::fromJson(object))
                    return std::move(*entity);
                return {};
            }};
}

} // namespace

JsonConvert::JsonConvert()
{
    // Positions 1 to 11 and 15 to 17 are the sign-in and know-your-customer entities; they
    // join here, at their positions, with their screens.
    _entries = {
        entry<Security2faCheckEntity>(12),
        entry<Security2faEnableEntity>(13),
        entry<SettingsPreEntity>(14),
        entry<BoUsersEntity>(18),
        entry<BoUsersStockAccountInfos>(19),
    };
    std::sort(_entries.begin(), _entries.end(),
              [](const Entry &a, const Entry &b) { return a.position < b.position; });
}

const JsonConvert::Entry *JsonConvert::find(const QString &typeName) const
{
    // The result points into _entries and stays valid only while that vector is unchanged; an
    // unknown name gives null.
    for (const Entry &e : _entries) {
        if (e.typeName == typeName)
            return &e;
    }
    return nullptr;
}

QString JsonConvert::textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_number_float())
        return NumberText::toQString(NumberText::shortest(value.get<double>()));
    // Integers, booleans, null and containers take their JSON spelling, so null becomes the text
    // "null".
    return QString::fromStdString(value.dump());
}

const JsonConvert &jsonConvert()
{
    static const JsonConvert instance;
    return instance;
}

namespace jsonconvertdetail {

std::optional<qint64> toInteger(const QString &text)
{
    // Integers are tried first because a double would lose digits above 2^53: 9007199254740993
    // would become 9007199254740992.
    if (const auto n = mds::Util::parseIntText(text))
        return n;
    const auto x = mds::Util::parseDoubleText(text);
    if (!x)
        return std::nullopt;
    const double truncated = std::trunc(*x);
    // The upper bound is exclusive because 2^63 does not fit qint64. NaN fails both comparisons,
    // so the negated test rejects it too. "12.9" gives 12.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return qint64(truncated);
}

std::optional<double> toReal(const QString &text)
{
    return mds::Util::parseDoubleText(text);
}

std::optional<QDateTime> toDateTime(const QString &text)
{
    return TimeUtils::parseIsoDateTime(text);
}

} // namespace jsonconvertdetail

namespace JsonMapper {

bool readRawList(const Json &json, const char *key, std::optional<Json> &field, QString *error)
{
    const auto it = json.find(key);
    // An absent or null key counts as success and leaves field as it was.
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_array()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        return false;
    }
    field = *it;
    return true;
}

} // namespace JsonMapper
