#pragma once

#include "foundation/generated/json/base/json_convert.h"

// One stock account of a back-office user; every field a text.
struct BoUsersStockAccountInfos {
    static constexpr const char *kTypeName = "BoUsersStockAccountInfos";

    std::optional<QString> account;
    std::optional<QString> countrycode;
    std::optional<QString> initmargin;
    std::optional<QString> maintmargin;
    std::optional<QString> regtmargin;
    std::optional<QString> smaenabled;

    static std::optional<BoUsersStockAccountInfos> fromJson(const Json &json,
                                                            QString *error = nullptr);
    Json toJson() const;
    // The JSON text of the record.
    QString toString() const;
    friend bool operator==(const BoUsersStockAccountInfos &, const BoUsersStockAccountInfos &) = default;
};

std::optional<BoUsersStockAccountInfos> BoUsersStockAccountInfosFromJson(const Json &json,
                                                                         QString *error = nullptr);
Json BoUsersStockAccountInfosToJson(const BoUsersStockAccountInfos &entity);

// Every key of the back-office user record in declaration order, which is also the order of
// writing. TEXT: a text field; STOCKS: the stock accounts; RAW: a list of untyped values.
// clang-format off
#define BO_USERS_ENTITY_FIELDS(X) \
    X(TEXT, rtsToken) \
    X(TEXT, rqsToken) \
    X(TEXT, noassignednode) \
    X(TEXT, id) \
    X(TEXT, login) \
    X(TEXT, password) \
    X(TEXT, domain) \
    X(TEXT, allowacctentry) \
    X(TEXT, enable) \
    X(TEXT, viewonly) \
    X(TEXT, inreport) \
    X(TEXT, ecp) \
    X(TEXT, creditaccount) \
    X(TEXT, ntgroup) \
    X(TEXT, quoteservice) \
    X(TEXT, logintype) \
    X(TEXT, mobility) \
    X(TEXT, primebroker) \
    X(TEXT, primebroker2) \
    X(TEXT, pb2giveupas) \
    X(TEXT, targetID) \
    X(TEXT, assignednode) \
    X(TEXT, logincategory) \
    X(TEXT, giveupasacct) \
    X(TEXT, depositccy) \
    X(TEXT, scripting) \
    X(TEXT, metals) \
    X(TEXT, stock) \
    X(TEXT, cfd) \
    X(TEXT, cfdindice) \
    X(TEXT, cfdcrypto) \
    X(TEXT, cfdfutures) \
    X(TEXT, cfdstock) \
    X(TEXT, suspendonliquidation) \
    X(TEXT, disableautoliquidation) \
    X(TEXT, swaprate) \
    X(TEXT, fx) \
    X(TEXT, fxinitmargin) \
    X(TEXT, fxmaintmargin) \
    X(TEXT, fxliquidmargin) \
    X(TEXT, fxincrementalamount) \
    X(TEXT, trailingpl) \
    X(TEXT, maxposqtypersymbol) \
    X(TEXT, maxorderpersymbol) \
    X(TEXT, maxordernumpersymbol) \
    X(TEXT, maxfxposvalue) \
    X(TEXT, maxdailydrawdown) \
    X(TEXT, minequity) \
    X(TEXT, maxfxposvalue_expirydate) \
    X(TEXT, maxmarginutilized) \
    X(TEXT, trademode) \
    X(TEXT, changetomanualliquidationonlargeposition) \
    X(TEXT, enforceonlyadmintocoveronliquidation) \
    X(TEXT, tier2marginstartingafterthisvalue) \
    X(TEXT, tier2marginmultiplier) \
    X(TEXT, tier3marginstartingafterthisvalue) \
    X(TEXT, tier3marginmultiplier) \
    X(TEXT, forwards) \
    X(TEXT, creditsettletype) \
    X(TEXT, firstname) \
    X(TEXT, middlename) \
    X(TEXT, lastname) \
    X(TEXT, birthday) \
    X(TEXT, ssn) \
    X(TEXT, clearingacct) \
    X(TEXT, nfa_id) \
    X(TEXT, companyname) \
    X(TEXT, phone) \
    X(TEXT, email) \
    X(TEXT, street) \
    X(TEXT, city) \
    X(TEXT, state) \
    X(TEXT, zip) \
    X(TEXT, country) \
    X(TEXT, invitationcode) \
    X(TEXT, nationality) \
    X(TEXT, highriskflag) \
    X(TEXT, uspersonflag) \
    X(TEXT, idtype_p) \
    X(TEXT, issuecountry_p) \
    X(TEXT, idtype_s) \
    X(TEXT, idno_s) \
    X(TEXT, issuecountry_s) \
    X(TEXT, statement_password) \
    X(TEXT, tradeexecutionnotification) \
    X(TEXT, fxperunitfee) \
    X(TEXT, fxbaseusdamount) \
    X(TEXT, cfdperunitfee) \
    X(TEXT, cfdbaseusdamount) \
    X(TEXT, cfdfeebyshare) \
    X(TEXT, cfdfeeminpershare) \
    X(TEXT, cfdfeeinccy) \
    X(TEXT, orderserver) \
    X(TEXT, agencybroker) \
    X(TEXT, manageuser) \
    X(TEXT, depositwithdraw) \
    X(TEXT, controller) \
    X(TEXT, rqsnodeid) \
    X(STOCKS, stockAccountInfos) \
    X(RAW, loginCryptoSubTypeRights) \
    X(TEXT, crypto) \
    X(TEXT, cryptospotmargin) \
    X(TEXT, futures) \
    X(RAW, loginFutureSubTypeRights) \
    X(TEXT, enableAPIKey) \
    X(TEXT, apiKeyNumber) \
    X(TEXT, enableAutoHedging) \
    X(TEXT, throttle_ms) \
    X(TEXT, in_regulatory_report)
// clang-format on

// The back-office record of one trading user: server tokens, login settings, product and
// permission flags, risk limits, fees and personal data, all held as texts. Read and written
// only through its mappers; it carries passwords and identity data, so it is never logged.
struct BoUsersEntity {
    static constexpr const char *kTypeName = "BoUsersEntity";

#define BO_USERS_FIELD_TEXT(name) std::optional<QString> name;
#define BO_USERS_FIELD_STOCKS(name) std::optional<QList<BoUsersStockAccountInfos>> name;
#define BO_USERS_FIELD_RAW(name) std::optional<Json> name;
#define BO_USERS_FIELD(kind, name) BO_USERS_FIELD_##kind(name)
    BO_USERS_ENTITY_FIELDS(BO_USERS_FIELD)
#undef BO_USERS_FIELD
#undef BO_USERS_FIELD_RAW
#undef BO_USERS_FIELD_STOCKS
#undef BO_USERS_FIELD_TEXT

    // None when one of the three list keys holds something other than a list or null.
    static std::optional<BoUsersEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const BoUsersEntity &, const BoUsersEntity &) = default;
};

std::optional<BoUsersEntity> BoUsersEntityFromJson(const Json &json, QString *error = nullptr);
Json BoUsersEntityToJson(const BoUsersEntity &entity);
