/*
 * Holds the registry of entity types, the text parsing behind the scalar conversions and the list
 * readers for untyped values and texts. Converting an entity first looks its type name up in the
 * registry, then calls that type's own reader. Numbers and dates that need parsing go through
 * textForm and the jsonconvertdetail functions. The generated readers reach all this through the
 * shared instance, which is not changed after it is built.
 */
#include "json_convert.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/time_utils.h"
#include "foundation/generated/json/bo_users_entity.h"
#include "foundation/generated/json/country_and_regions_entity.h"
#include "foundation/generated/json/kyc_address_entity.h"
#include "foundation/generated/json/kyc_bank_info_save_entity.h"
#include "foundation/generated/json/kyc_contact_info_save_entity.h"
#include "foundation/generated/json/kyc_image_history_data_entity.h"
#include "foundation/generated/json/kyc_personal_cert_type_entity.h"
#include "foundation/generated/json/kyc_personal_info_save_entity.h"
#include "foundation/generated/json/risk_question_entity.h"
#include "foundation/generated/json/security_2fa_check_entity.h"
#include "foundation/generated/json/security_2fa_enable_entity.h"
#include "foundation/generated/json/settings_pre_entity.h"
#include "foundation/generated/json/sign_in_pin_code_entity.h"
#include "foundation/generated/json/sign_up_req_entity.h"
#include "foundation/generated/json/upload_img_entity.h"

#include <ravlen_mds/util/util.h>

#include <algorithm>
#include <cmath>

namespace {

template <JsonEntity T>
JsonConvert::Entry entry(int position)
{
    // The reader is called without an error pointer, so a caller of this function learns only that
    // the record failed, from the empty std::any, and not why.
    return {position, QLatin1String(T::kTypeName), [](const Json &object) -> std::any {
                if (auto entity = T::fromJson(object))
                    return std::move(*entity);
                return {};
            }};
}

} // namespace

JsonConvert::JsonConvert()
{
    // An entity type must be listed here to be convertible: convert and the list form of
    // fromJsonAsT give none for a type name that find does not know.
    _entries = {
        entry<KycBankInfoSaveEntity>(1),
        entry<KycContactInfoSaveEntity>(2),
        entry<KycAddressEntity>(3),
        entry<KycImageHistoryDataEntity>(4),
        entry<KycImageHistoryEntity>(5),
        entry<KycPersonalCertTypeEntity>(6),
        entry<KycPersonalCertTypePhotos>(7),
        entry<KycPersonalInfoSaveEntity>(8),
        entry<RiskQuestionEntity>(9),
        entry<RiskQuestionAnswers>(10),
        entry<UploadImgEntity>(11),
        entry<Security2faCheckEntity>(12),
        entry<Security2faEnableEntity>(13),
        entry<SettingsPreEntity>(14),
        entry<CountryAndRegionsEntity>(15),
        entry<SignInPinCodeEntity>(16),
        entry<SignUpReqEntity>(17),
        entry<BoUsersEntity>(18),
        entry<BoUsersStockAccountInfos>(19),
    };
    // Keeps the order tied to position, even if the lines above are rearranged.
    std::sort(_entries.begin(), _entries.end(),
              [](const Entry &a, const Entry &b) { return a.position < b.position; });
}

// The pointer refers into _entries, so it is valid only as long as this converter lives; an
// unknown name gives null.
const JsonConvert::Entry *JsonConvert::find(const QString &typeName) const
{
    for (const Entry &e : _entries) {
        if (e.typeName == typeName)
            return &e;
    }
    return nullptr;
}

QString JsonConvert::textForm(const Json &value)
{
    // Strings are handled first because dump would put quotes around them and escape their
    // content.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_number_float())
        return NumberText::toQString(NumberText::shortest(value.get<double>()));
    // Reached by integers, booleans, null, objects and arrays: 5 gives "5" and true gives "true".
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
    // Whole numbers are tried first because a double cannot hold every 64-bit integer:
    // 9007199254740993 would turn into 9007199254740992.
    if (const auto n = mds::Util::parseIntText(text))
        return n;
    const auto x = mds::Util::parseDoubleText(text);
    if (!x)
        return std::nullopt;
    // Drops the fraction towards zero, so 12.9 gives 12 and -3.7 gives -3.
    const double truncated = std::trunc(*x);
    // The upper bound is exclusive because 2^63 is exact as a double but one above the largest
    // qint64. Written as a negated range test, it also turns away NaN, which fails both
    // comparisons; casting such values would be undefined.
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
    // A missing key or null counts as success and leaves field untouched.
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

bool readTextList(const Json &json, const char *key, std::optional<QStringList> &field, QString *error)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_array()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        return false;
    }
    QStringList list;
    list.reserve(it->size());
    // A null element converts to none and becomes an empty text, so positions match the array:
    // ["a", null, 5] gives "a", "", "5".
    for (const Json &element : *it)
        list.append(jsonConvert().convert<QString>(element).value_or(QString()));
    field = std::move(list);
    return true;
}

} // namespace JsonMapper
