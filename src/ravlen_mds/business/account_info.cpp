/*
 * Turns the account messages of two kinds of server into one AccountInfo record. The Json
 * constructors read the own server's sections and the fromMT functions read the MetaTrader ones;
 * in both cases AccountInfo hands each section to the type that keeps it, so a ReadError from one
 * section abandons the whole record. An absent settings or value section is read as an empty map.
 * Profile can also be written back with toMap, and its text form is built from that map.
 */
#include "account_info.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

// Hands out a reference and not a copy, so message must stay alive while the result is in use. The
// empty map is one static object shared by the calls that find no section, which lets callers read
// keys without testing for null.
const Json &mapOrEmpty(const Json &message, const char *key)
{
    static const Json kEmpty = Json::object();
    const Json *value = records::optionalMap(message, key);
    return value ? *value : kEmpty;
}

// Dart-like text form of a JSON value, as the profile's text form shows it.
QString textForm(const Json &value)
{
    // Texts go in without quotes or escapes, so the result is meant for reading and cannot be
    // parsed back as JSON.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_object()) {
        QStringList parts;
        // Nested values take the same form by recursion: {"a": "x", "b": [null]} becomes {a: x, b:
        // [null]}.
        for (const auto &[key, item] : value.items()) parts << QString::fromStdString(key) + ": " + textForm(item);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json &item : value) parts << textForm(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.is_null()) return QStringLiteral("null");
    return Util::textForm(value);
}

// Text that does not parse gives nullopt, while the valid text null gives an optional holding a
// null value. Callers therefore still have to test the kind of what they get.
std::optional<Json> parseJsonText(const std::string &text)
{
    Json decoded = parseOutsideJson(text, "a JSON text inside the account information");
    if (decoded.is_discarded()) return std::nullopt;
    return decoded;
}

} // namespace

AcctSetting::AcctSetting(const Json &map)
{
    const qint64 category = records::integer(map, "loginCate", 0);
    // 1 means user and 2 means account; 0, which is also the fallback for a missing key, and other
    // numbers such as 7 mean regular and raise no error.
    loginCategory = category == 1 ? LoginCategory::user : category == 2 ? LoginCategory::account : LoginCategory::regular;
    if (auto domainNumber = records::valueAt(map, "domain")) {
        // The domain is kept as text but has to arrive as a number; a text is refused, not
        // converted.
        if (!domainNumber->is_number()) records::wrongKind("domain", "a number", *domainNumber);
        domain = Util::textForm(*domainNumber);
    }
    viewOnly = records::optionalFlag(map, "viewonly");
    // The field's present value is passed as the fallback, so the currency stays USD when the
    // message names none.
    settlCurrency = records::text(map, "SettlCurrency", settlCurrency);
    demo = records::optionalFlag(map, "demo");
    minQtyOnOrdEntry = getDbl(map, "minQtyOnOrdEntry");
    marginRates.required = getDbl(map, "mrgnRt");
    marginRates.maintenance = getDbl(map, "mntnMrgnRt");
    marginRates.liquidation = getDbl(map, "liqdMrgnRt");
    // Carried but not kept; their kinds are still checked.
    getDbl(map, "enable");
    records::optionalFlag(map, "credit");
    getDbl(map, "lastOrdId");
}

// Combines two sections: the read-only state comes from "UserInfo", the domain and currency from
// "ConGroup". The login category, demo flag, smallest order quantity and margin rates are not set
// here and keep their defaults.
AcctSetting AcctSetting::fromMT(const Json &message)
{
    AcctSetting setting;
    const Json &user = mapOrEmpty(message, "UserInfo");
    const Json &group = mapOrEmpty(message, "ConGroup");
    setting.domain = records::text(group, "group");
    // The flag arrives as a number: 1 gives true and 0 gives false. Without the key viewOnly stays
    // empty, which callers can tell from false.
    if (auto readOnly = records::optionalNumber(user, "enable_read_only")) setting.viewOnly = *readOnly > 0;
    setting.settlCurrency = records::text(group, "currency", setting.settlCurrency);
    // Neither number is kept, but both have to be there. A message without "UserInfo" reads as an
    // empty map and so ends here with a ReadError.
    for (const char *key : {"enable", "credit"}) {
        if (!records::optionalNumber(user, key)) throw ReadError(std::string("\"UserInfo\" has no \"") + key + "\"");
    }
    return setting;
}

AcctValue::AcctValue(const Json &map)
{
    login = records::text(map, "login");
    dayCumQty = getDbl(map, "dayCumQty");
    numTickets = getInt(map, "numTickets");
    balance = getDbl(map, "bal");
    closedPL = getDbl(map, "clsPL");
    commission = getDbl(map, "commission");
    margins.required = getDbl(map, "rqdMrgn");
    margins.maintenance = getDbl(map, "mntnMrgn");
    margins.liquidation = getDbl(map, "liqdMrgn");
}

// Sets the login, balance and required margin only; the other figures stay zero. Either argument
// may be the empty map that AccountInfo::fromMT passes for an absent section.
AcctValue AcctValue::fromMT(const Json &userInfo, const Json &marginInfo)
{
    AcctValue value;
    value.login = getStr(userInfo, "login");
    value.balance = getDbl(userInfo, "balance");
    value.margins.required = getDbl(marginInfo, "margin");
    return value;
}

// The sums and positionsMoved keep their values; reset is the call that returns those to their
// defaults as well.
void AcctValueCalculated::clear()
{
    netQtyBySecType.clear();
    currentValueBySecType.clear();
}

// Assigning a fresh object takes the defaults from the header, so a field added to the struct
// later is reset without a change here.
void AcctValueCalculated::reset()
{
    *this = AcctValueCalculated{};
}

Profile::Profile(const Json &map)
{
    // Null stands for "no profile" and leaves each field empty; both AccountInfo readers pass it
    // when the message lacks the key.
    if (map.is_null()) return;
    if (!map.is_object()) records::wrongKind("Profile", "a map", map);
    using namespace records;
    // Kept as raw JSON of whatever kind arrived, so toMap gives it back unchanged.
    if (const Json *v = valueAt(map, "alertTransparent")) alertTransparent = *v;
    sltpType = optionalInteger(map, "sltpType");
    isTradeByLots = optionalFlag(map, "isTradeByLots");
    priceIncrement = optionalInteger(map, "priceIncrement");
    if (const Json *v = valueAt(map, "alertAppearSec")) alertAppearSec = *v;
    language = optionalText(map, "language");
    chartDays = optionalInteger(map, "chartDays");
    isShowTradeLevels = optionalFlag(map, "isShowTradeLevels");
    isShowEntryTips = optionalFlag(map, "isShowEntryTips");
    isRefreshOrderBox = optionalFlag(map, "isRefreshOrderBox");
    isShowOrderConfirm = optionalFlag(map, "isShowOrderConfirm");
    isShowNewsUpdate = optionalFlag(map, "isShowNewsUpdate");
    theme = optionalText(map, "theme");
    timezoneCity = optionalText(map, "timezoneCity");
    isShowAskLine = optionalFlag(map, "isShowAskLine");
    marketDepth = optionalText(map, "marketDepth");
    oneClickTrading = optionalFlag(map, "oneClickTrading");
    priceAlertJson = optionalText(map, "priceAlertJson");
    // A value that cannot be brought to a map leaves the field empty and raises no error.
    if (const Json *v = valueAt(map, "personalPreferenceJson"))
        personalPreferenceJson = _normalizeProfileJson(*v, "personalPreferenceJson");
    if (const Json *v = valueAt(map, "symbolListJson")) symbolListJson = _normalizeProfileJson(*v, "symbolListJson");
}

// Decodes a text, requires a map, then looks inside a map whose sole key is the given name. With
// key "symbolListJson", a map {"symbolListJson": "{}"} gives {}. One wrapper is removed at most; a
// second one inside it would stay.
std::optional<Json> Profile::_normalizeProfileJson(const Json &value, const std::string &key)
{
    std::optional<Json> decoded = value;
    if (value.is_string()) decoded = parseJsonText(value.get<std::string>());
    if (!decoded || !decoded->is_object()) return std::nullopt;
    // The size test keeps a map that merely has this name among other keys from being taken for a
    // wrapper and losing those keys.
    if (decoded->size() == 1 && decoded->contains(key)) {
        const Json &inner = (*decoded)[key];
        if (inner.is_object()) return inner;
        if (inner.is_string()) {
            auto innerDecoded = parseJsonText(inner.get<std::string>());
            if (innerDecoded && innerDecoded->is_object()) return innerDecoded;
        }
        // The sole key holds neither a map nor the text of one, so the outer map counts as the
        // content: {"symbolListJson": 5} comes back as it stands.
        return decoded;
    }
    return decoded;
}

// Only maps that are present are emptied, so an absent one stays absent and toMap still omits its
// key. The other preferences are kept.
void Profile::clear()
{
    if (personalPreferenceJson) personalPreferenceJson = Json::object();
    if (symbolListJson) symbolListJson = Json::object();
}

Json Profile::toMap() const
{
    Json map = Json::object();
    const auto put = [&map](const char *key, const auto &field) {
        // An empty field is left out of the map and not written as null.
        if (!field) return;
        // Chosen at compile time for each field type: texts are converted to UTF-8, while numbers,
        // flags and raw JSON are assigned directly.
        if constexpr (std::is_same_v<std::decay_t<decltype(*field)>, QString>) map[key] = field->toStdString();
        else map[key] = *field;
    };
    put("alertTransparent", alertTransparent);
    put("sltpType", sltpType);
    put("isTradeByLots", isTradeByLots);
    put("priceIncrement", priceIncrement);
    put("alertAppearSec", alertAppearSec);
    put("language", language);
    put("chartDays", chartDays);
    put("isShowTradeLevels", isShowTradeLevels);
    put("isShowEntryTips", isShowEntryTips);
    put("isRefreshOrderBox", isRefreshOrderBox);
    put("isShowOrderConfirm", isShowOrderConfirm);
    put("isShowNewsUpdate", isShowNewsUpdate);
    put("theme", theme);
    put("timezoneCity", timezoneCity);
    put("isShowAskLine", isShowAskLine);
    put("marketDepth", marketDepth);
    put("oneClickTrading", oneClickTrading);
    put("priceAlertJson", priceAlertJson);
    put("personalPreferenceJson", personalPreferenceJson);
    put("symbolListJson", symbolListJson);
    return map;
}

QString Profile::toString() const
{
    return textForm(toMap());
}

LinkedAccount LinkedAccount::form(const Json &map)
{
    LinkedAccount account;
    if (auto login = records::optionalText(map, "login")) account.login = *login;
    if (const Json *domain = records::valueAt(map, "domain")) {
        if (!domain->is_number()) records::wrongKind("domain", "a number", *domain);
        account.domain = Util::textForm(*domain);
    }
    // Read for the check of its kind only; the number is dropped.
    records::optionalInteger(map, "loginCate");
    return account;
}

AccountInfo::AccountInfo(const Json &message)
{
    const Json &settingMap = mapOrEmpty(message, "AcctSetting");
    // The record's login comes from the settings section. The value section has a login of its
    // own, which goes to value.login and is not compared with this one.
    login = records::text(settingMap, "login");
    setting = AcctSetting(settingMap);
    value = AcctValue(mapOrEmpty(message, "AcctVal"));
    linkedAccounts = _parseLinkedAcct(message);
    const Json *profileMap = records::valueAt(message, "Profile");
    profile = Profile(profileMap ? *profileMap : Json());
}

// Linked accounts are not read from a MetaTrader message, so that map stays empty.
AccountInfo AccountInfo::fromMT(const Json &message)
{
    AccountInfo info;
    const Json &user = mapOrEmpty(message, "UserInfo");
    info.login = getStr(user, "login");
    info.setting = AcctSetting::fromMT(message);
    info.value = AcctValue::fromMT(user, mapOrEmpty(message, "MarginInfo"));
    const Json *profileMap = records::valueAt(message, "UserProfile");
    info.profile = Profile(profileMap ? *profileMap : Json());
    info.isInvestor = records::optionalFlag(message, "IsInverstor");
    return info;
}

// The result is keyed by login: of two entries with the same login the later one wins, and entries
// without a login share the empty key. One entry that is not a map fails the whole list.
std::map<QString, LinkedAccount> AccountInfo::_parseLinkedAcct(const Json &message)
{
    std::map<QString, LinkedAccount> accounts;
    const Json *list = records::optionalList(message, "LinkedAccts");
    if (!list) return accounts;
    for (const Json &item : *list) {
        if (!item.is_object()) records::wrongKind("LinkedAccts", "a list of maps", item);
        LinkedAccount account = LinkedAccount::form(item);
        accounts.insert_or_assign(account.login, std::move(account));
    }
    return accounts;
}

// The login, settings, server values and isInvestor survive, and so do the calculated sums, since
// calculated.clear empties only its maps.
void AccountInfo::clear()
{
    calculated.clear();
    linkedAccounts.clear();
    profile.clear();
}

} // namespace mds
