/*
 * Parses JSON messages into the account and server models and checks the decoded fields, for the
 * server's own layout and for the MetaTrader one. An empty object shows the defaults, and badly
 * typed fields must end in ReadError. The models are built straight from the parsed JSON with no
 * handler or shared state between them, so each test stands alone.
 */
#include "ravlen_mds/business/account_info.h"
#include "ravlen_mds/business/server_info.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

TEST(AccountInfo, OwnServerMessage)
{
    // The input mixes types on purpose of the checks below: domain is a number that becomes the
    // text "7", numTickets is a text that becomes 3, and personalPreferenceJson is JSON packed
    // inside a string.
    const AccountInfo info(Json::parse(R"({
        "AcctSetting":{"login":"A1","loginCate":2,"domain":7,"viewonly":true,"SettlCurrency":"EUR","mrgnRt":0.01,
                       "enable":1,"credit":false,"lastOrdId":5},
        "AcctVal":{"login":"A1","bal":1000,"numTickets":"3","rqdMrgn":50},
        "LinkedAccts":[{"login":"B","domain":1},{"login":"C"},{"login":"B","domain":2}],
        "Profile":{"language":"en","chartDays":30,"personalPreferenceJson":"{\"personalPreferenceJson\":{\"a\":1}}"}})"));
    EXPECT_EQ(info.login, "A1");
    EXPECT_EQ(info.setting.loginCategory, LoginCategory::account);
    EXPECT_EQ(info.setting.domain, "7");
    EXPECT_EQ(info.setting.viewOnly, true);
    // A flag missing from the message stays nullopt, so it can be told apart from an explicit
    // false.
    EXPECT_EQ(info.setting.demo, std::nullopt);
    EXPECT_EQ(info.setting.settlCurrency, "EUR");
    EXPECT_EQ(info.setting.marginRates.required, 0.01);
    EXPECT_EQ(info.value.balance, 1000);
    EXPECT_EQ(info.value.numTickets, 3);
    EXPECT_EQ(info.value.margins.required, 50);
    // Three entries give two accounts because the map is keyed by login: the later "B" replaces
    // the first, leaving domain "2". A link without a domain gets "-1".
    ASSERT_EQ(info.linkedAccounts.size(), 2u);
    EXPECT_EQ(info.linkedAccounts.at("B").domain, "2");
    EXPECT_EQ(info.linkedAccounts.at("C").domain, "-1");
    EXPECT_EQ(info.profile.language, "en");
    // The text holds an object whose single key repeats the field's own name, and that wrapper is
    // taken off.
    EXPECT_EQ(info.profile.personalPreferenceJson, Json::parse(R"({"a":1})"));
    EXPECT_EQ(info.profile.toString(), "{language: en, chartDays: 30, personalPreferenceJson: {a: 1}}");

    // Missing sections are not an error here; only wrong types are, as the list below shows.
    const AccountInfo empty(Json::object());
    EXPECT_EQ(empty.setting.settlCurrency, "USD");
    EXPECT_EQ(empty.setting.loginCategory, LoginCategory::regular);
    EXPECT_TRUE(empty.profile.toMap().empty());

    // Leniency differs by field: numTickets was read from a text above, yet domain, loginCate and
    // chartDays refuse one. A section of the wrong JSON kind throws too.
    const char *bad[] = {R"({"AcctSetting":{"loginCate":"2"}})", R"({"AcctSetting":{"domain":"7"}})",
                         R"({"AcctSetting":{"credit":1}})", R"({"LinkedAccts":{}})", R"({"Profile":[]})",
                         R"({"AcctVal":[]})", R"({"Profile":{"chartDays":"30"}})"};
    for (const char *json : bad) EXPECT_THROW(AccountInfo(Json::parse(json)), ReadError) << json;
}

TEST(AccountInfo, LoginCategories)
{
    // With 2 read as account above, 3 shows that an unlisted number falls back to regular, as a
    // missing one does.
    EXPECT_EQ(AcctSetting(Json::parse(R"({"loginCate":1})")).loginCategory, LoginCategory::user);
    EXPECT_EQ(AcctSetting(Json::parse(R"({"loginCate":3})")).loginCategory, LoginCategory::regular);
}

TEST(AccountInfo, MetaTraderMessage)
{
    // One account is gathered from several sections: the numeric login becomes text in both info
    // and value, the group name serves as domain, and margin becomes the required margin.
    const AccountInfo info = AccountInfo::fromMT(Json::parse(R"({
        "UserInfo":{"login":1001,"balance":500,"enable":1,"credit":0,"enable_read_only":1},
        "ConGroup":{"group":"demo\\usd","currency":"USD"},"MarginInfo":{"margin":20},"IsInverstor":false})"));
    EXPECT_EQ(info.login, "1001");
    EXPECT_EQ(info.value.login, "1001");
    EXPECT_EQ(info.value.balance, 500);
    EXPECT_EQ(info.value.margins.required, 20);
    EXPECT_EQ(info.setting.domain, "demo\\usd");
    EXPECT_EQ(info.setting.viewOnly, true);
    EXPECT_EQ(info.isInvestor, false);
    // Unlike the empty message of the other layout, a bare login is refused here.
    EXPECT_THROW(AccountInfo::fromMT(Json::parse(R"({"UserInfo":{"login":1}})")), ReadError);
}

TEST(Profile, NormalizesJsonTexts)
{
    struct Case { const char *name; Json value; std::optional<Json> expected; };
    // A text must parse to an object, otherwise the result is nullopt. An object is always kept in
    // some form: the wrapper goes only if its content yields an object, so "[2]" stays wrapped.
    const Case cases[] = {
        {"wrappedText", Json(R"({"personalPreferenceJson": {"a": 1}})"), Json::parse(R"({"a":1})")},
        {"listText", Json("[1]"), std::nullopt},
        {"invalidText", Json("{oops"), std::nullopt},
        {"twoEntries", Json::parse(R"({"x":1,"y":2})"), Json::parse(R"({"x":1,"y":2})")},
        {"wrappedBadText", Json::parse(R"({"personalPreferenceJson":"[2]"})"),
         Json::parse(R"({"personalPreferenceJson":"[2]"})")},
        {"wrappedInnerText", Json::parse(R"({"personalPreferenceJson":"{\"b\":2}"})"), Json::parse(R"({"b":2})")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Profile::_normalizeProfileJson(c.value, "personalPreferenceJson"), c.expected) << c.name;
}

TEST(AcctValueCalculated, ClearAndReset)
{
    AcctValueCalculated values;
    values.equity = 5;
    values.netQtyBySecType["FOR"] = 1;
    // clear() empties the map by security type but keeps totals such as equity; reset() below
    // zeroes equity as well.
    values.clear();
    EXPECT_EQ(values.equity, 5);
    EXPECT_TRUE(values.netQtyBySecType.empty());
    values.currentValueBySecType["FOR"] = 1;
    values.reset();
    EXPECT_EQ(values.equity, 0);
    EXPECT_TRUE(values.currentValueBySecType.empty());
}

TEST(ServerInfo, OwnServerAndMetaTrader)
{
    struct LotCase { const char *json; bool lot; };
    for (const LotCase &c : {LotCase{R"({"EnableLotTrading":0})", false}, LotCase{R"({"EnableLotTrading":1})", true},
                             LotCase{R"({"EnableLotTrading":true})", true}, LotCase{R"({"EnableLotTrading":"1"})", true}})
        EXPECT_EQ(ServerInfo(Json::parse(c.json)).lotTrading, c.lot) << c.json;
    const ServerInfo empty(Json::object());
    EXPECT_TRUE(empty.lotTrading);
    EXPECT_EQ(empty.executionMode, ExecutionMode::na);
    EXPECT_EQ(empty.offsetMinutes, 0);
    const ServerInfo own(Json::parse(R"({"srvExecMode":"Position","srvTz":"120"})"));
    EXPECT_EQ(own.executionMode, ExecutionMode::position);
    EXPECT_EQ(own.offsetMinutes, 120);
    // The mode name must match in full, so "pos" is not taken for position, but letter case is
    // ignored.
    EXPECT_EQ(executionModeFrom(QStringLiteral("pos")), ExecutionMode::na);
    EXPECT_EQ(executionModeFrom(QStringLiteral("TICKET")), ExecutionMode::ticket);

    struct MtCase { const char *json; int mt4; int mt5; };
    // With the correction key present, MT4 counts timezone in hours: 2 * 60 + 60 = 180. MT5 counts
    // it in minutes: 2 + 60 = 62. Without the key both return the plain timezone, so MT4 gives 2
    // and not 120.
    const MtCase cases[] = {
        {R"({"ConCommon":{"timezone":2,"daylightcorrection":1}})", 180, 62},
        {R"({"ConCommon":{"timezone":2,"daylightcorrection":0}})", 120, 2},
        {R"({"ConCommon":{"timezone":2}})", 2, 2},
        {R"({"ConCommon":{"timezone":120,"daylightcorrection":true}})", 7260, 180},
    };
    for (const MtCase &c : cases) {
        EXPECT_EQ(ServerInfo::fromMT4(Json::parse(c.json)).offsetMinutes, c.mt4) << c.json;
        EXPECT_EQ(ServerInfo::fromMT5(Json::parse(c.json)).offsetMinutes, c.mt5) << c.json;
    }
    EXPECT_EQ(ServerInfo::fromMT(Json::object()).executionMode, ExecutionMode::ticket);
}
