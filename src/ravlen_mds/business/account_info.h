#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <map>
#include <optional>

namespace mds {

enum class LoginCategory { regular, user, account };

// Three margin figures: rates inside AcctSetting, amounts inside AcctValue.
struct Margin
{
    double liquidation = 0;
    double maintenance = 0;
    double required = 0;
};

// The account's settings ("AcctSetting", or the MetaTrader "UserInfo" and "ConGroup").
struct AcctSetting
{
    LoginCategory loginCategory = LoginCategory::regular;
    QString domain;
    std::optional<bool> viewOnly;
    QString settlCurrency = QStringLiteral("USD");
    std::optional<bool> demo;
    double minQtyOnOrdEntry = 0;
    Margin marginRates;

    AcctSetting() = default;
    explicit AcctSetting(const Json &map);  // throws ReadError on a value of the wrong kind
    static AcctSetting fromMT(const Json &message);
};

// The account's values as the server computes them.
struct AcctValue
{
    QString login;
    double dayCumQty = 0;
    qint64 numTickets = 0;
    double balance = 0;
    double closedPL = 0;
    double commission = 0;
    Margin margins;

    AcctValue() = default;
    explicit AcctValue(const Json &map);
    static AcctValue fromMT(const Json &userInfo, const Json &marginInfo);
};

// What the account pool computes on the client.
struct AcctValueCalculated
{
    double equity = 0;
    double floatingPL = 0;
    double totalPL = 0;
    double freeMargin = 0;
    double freeMarginTimesLeverage = 0;
    double leverage = 0;
    double marginLevel = 0;
    double currentValue = 0;
    std::map<QString, double> netQtyBySecType;
    std::map<QString, double> currentValueBySecType;
    // Quotes moved the account's positions since these figures were summed; the account pool
    // sums them again when the account is next read.
    bool positionsMoved = false;

    void clear();  // empties the two maps
    void reset();  // zeros and empty maps
};

// The user's trading preferences as the server stores them; every field optional.
struct Profile
{
    std::optional<Json> alertTransparent;
    std::optional<qint64> sltpType;
    std::optional<bool> isTradeByLots;
    std::optional<qint64> priceIncrement;
    std::optional<Json> alertAppearSec;
    std::optional<QString> language;
    std::optional<qint64> chartDays;
    std::optional<bool> isShowTradeLevels;
    std::optional<bool> isShowEntryTips;
    std::optional<bool> isRefreshOrderBox;
    std::optional<bool> isShowOrderConfirm;
    std::optional<bool> isShowNewsUpdate;
    std::optional<QString> theme;
    std::optional<QString> timezoneCity;
    std::optional<bool> isShowAskLine;
    std::optional<QString> marketDepth;
    std::optional<bool> oneClickTrading;
    std::optional<QString> priceAlertJson;
    std::optional<Json> personalPreferenceJson;  // a map
    std::optional<Json> symbolListJson;          // a map

    Profile() = default;
    // None or an empty map gives every field none; a non-map throws ReadError.
    explicit Profile(const Json &map);

    void clear();
    Json toMap() const;
    QString toString() const;  // {key: value, ...}

    // A JSON map sent as text, as a map, or wrapped in its own name; anything else none.
    static std::optional<Json> _normalizeProfileJson(const Json &value, const std::string &key);
};

// Another account the user may switch to.
struct LinkedAccount
{
    QString login;
    QString domain = QStringLiteral("-1");

    static LinkedAccount form(const Json &map);
};

// One account's information; the account pool keeps one per login.
struct AccountInfo
{
    QString login;
    AcctSetting setting;
    AcctValue value;
    AcctValueCalculated calculated;
    std::map<QString, LinkedAccount> linkedAccounts;
    Profile profile;
    std::optional<bool> isInvestor;

    AccountInfo() = default;
    // Own server: "AcctSetting", "AcctVal", "LinkedAccts", "Profile". Throws ReadError.
    explicit AccountInfo(const Json &message);
    static AccountInfo fromMT(const Json &message);
    static std::map<QString, LinkedAccount> _parseLinkedAcct(const Json &message);

    void clear();
};

} // namespace mds
