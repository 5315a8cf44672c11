/*
 * Checks the pure rules behind the panel by calling the view model's static functions directly,
 * with no server, widget or event loop. Hand-built JSON or a symbol record goes in, and the day
 * lists, info rows and texts that come out are compared. The helpers build one day of hours and
 * flatten rows into text for comparison. Day names come from the process-wide message tables, so a
 * test that checks them keeps a WeekTexts alive throughout; info rows carry label keys and need no
 * texts.
 */
#include "business/market_watch_detail/symbol_detail_view_model.h"
#include "foundation/languages/message_tables.h"

#include <gtest/gtest.h>

namespace {

// Installs the short day names for its own lifetime. Tests hold it as a local that is never read
// again, yet without it the day names could not be looked up.
struct WeekTexts
{
    WeekTexts()
    {
        // Clears what an earlier test may have left, so that only these seven texts are known.
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"week_sunday_short", "Sun"},
                                                                {"week_monday_short", "Mon"},
                                                                {"week_tuesday_short", "Tue"},
                                                                {"week_wednesday_short", "Wed"},
                                                                {"week_thursday_short", "Thu"},
                                                                {"week_friday_short", "Fri"},
                                                                {"week_saturday_short", "Sat"}});
    }
    ~WeekTexts() { MessageTables::instance().reset(); }
};

// Builds one Monday in the settings' format: a key for each hour, holding the open part as
// minute:second to minute:second. Hour 0 is always present, closed by default, because a day
// without that key is dropped; an entry for 0 in the argument overwrites it. Hours not given have
// no key and read as closed.
Json hours(std::initializer_list<std::pair<int, const char *>> open)
{
    Json item = Json::object();
    item["Day"] = 1;
    item["0"] = "00:00-00:00";
    for (const auto &[hour, text] : open)
        item[std::to_string(hour)] = text;
    return item;
}

// Joins key and suffix in row order, so one comparison covers which rows exist, their order and
// suffixes such as (USD).
QString labels(const SymbolDetailRows &rows)
{
    QStringList keys;
    for (const SymbolDetailRow &row : rows)
        keys << row.labelKey + row.labelSuffix;
    return keys.join(QLatin1Char(' '));
}

// Matches on the key alone, so the position limit is found without its currency suffix. The marker
// for an absent row keeps it apart from a row whose value is empty.
QString valueOf(const SymbolDetailRows &rows, const QString &key)
{
    for (const SymbolDetailRow &row : rows)
        if (row.labelKey == key)
            return row.value;
    return QStringLiteral("<missing>");
}

} // namespace

TEST(SymbolDetailRules, HourTextsBecomeRunsOfTradingTime)
{
    Json wholeDay = hours({});
    // Starts at 0 and so replaces the closed placeholder that hours() puts there.
    for (int hour = 0; hour < 24; ++hour)
        wholeDay[std::to_string(hour)] = "00:00-59:59";
    // An hour ending at 59:59 runs on to the next full hour, and joins it only if that one starts
    // at 00:00. Hours 9 (from 30:00) to 15 thus give 09:30:00 to 16:00:00. Hour 8 ending at 30:00
    // closes its run at 08:30:00, and hour 2 starting at 15:00 opens a new run at 02:15:00
    // although hour 1 was open to its end.
    const struct {
        const char *name;
        Json item;
        const char *text;
    } cases[] = {
        {"halfPastNineToFour",
         hours({{9, "30:00-59:59"}, {10, "00:00-59:59"}, {11, "00:00-59:59"}, {12, "00:00-59:59"},
                {13, "00:00-59:59"}, {14, "00:00-59:59"}, {15, "00:00-59:59"}}),
         "09:30:00 - \n16:00:00"},
        {"wholeDay", wholeDay, "00:00:00 - \n24:00:00"},
        {"hourNotEndingAt5959ClosesItsRun", hours({{8, "00:00-30:00"}, {9, "00:00-59:59"}}),
         "08:00:00 - \n08:30:00,\n09:00:00 - \n10:00:00"},
        {"gapStartsANewRun", hours({{1, "00:00-59:59"}, {3, "00:00-59:59"}}),
         "01:00:00 - \n02:00:00,\n03:00:00 - \n04:00:00"},
        {"lateStartDoesNotJoin", hours({{1, "00:00-59:59"}, {2, "15:00-59:59"}}),
         "01:00:00 - \n02:00:00,\n02:15:00 - \n03:00:00"},
        {"allClosed", hours({}), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SymbolDetailViewModel::_parseTradeScheduleItemData(c.item), QString::fromUtf8(c.text)) << c.name;
}

TEST(SymbolDetailRules, ScheduleListsKeepOnlyWellShapedDaysAndClosedWeeksReadAsEmpty)
{
    WeekTexts texts;
    Json monday = hours({{9, "00:00-59:59"}});
    Json tuesday = hours({{10, "00:00-59:59"}});
    tuesday["Day"] = 2;
    Json textDay = tuesday;
    textDay["Day"] = "2";  // a day that is no integer
    Json noHourZero = tuesday;
    noHourZero.erase("0");
    // Of the five entries the text day, the bare number and the day without hour 0 are skipped one
    // by one; the good days around them keep their order.
    const SymbolDetailDays days =
        SymbolDetailViewModel::_parseTradeScheduleData(Json::array({monday, textDay, 7, noHourZero, tuesday}));
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0], std::make_pair(QStringLiteral("Mon"), QStringLiteral("09:00:00 - \n10:00:00")));
    EXPECT_EQ(days[1].first, QStringLiteral("Tue"));

    EXPECT_TRUE(SymbolDetailViewModel::_parseTradeScheduleData(Json::array({hours({}), hours({})})).empty())
        << "only closed hours: the server schedule is asked instead";
    // A single day that is not inside a list is not taken as a schedule, and neither is null.
    EXPECT_TRUE(SymbolDetailViewModel::_parseTradeScheduleData(Json::object({{"Day", 1}})).empty());
    EXPECT_TRUE(SymbolDetailViewModel::_parseTradeScheduleData(Json()).empty());
}

TEST(SymbolDetailRules, ServerScheduleReadsItsJsonTextAndAnythingElseIsEmpty)
{
    WeekTexts texts;
    // The schedule arrives as JSON text inside the reply, hence the dump below. The second time
    // range has a comma inside it and the second day has an unknown name, to pin down how odd
    // input shows.
    const Json good = Json{{"TradingSchedule", Json::array({Json{{"Day", "MONDAY"}, {"Schedule", {"00:00:00-12:00:00", "13:00,00-24:00:00"}}},
                                                            Json{{"Day", "Funday"}, {"Schedule", Json::array()}}})}};
    const SymbolDetailDays days = SymbolDetailViewModel::parseServerSchedule(Json{{"responseData", good.dump()}});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].first, QStringLiteral("Mon"));
    // Ranges are separated by a comma and a line break. The comma within the second range
    // disappears, and its hyphen stays plain: 13:00,00-24:00:00 reads 13:0000-24:00:00.
    EXPECT_EQ(days[0].second, QStringLiteral("00:00:00 - \n12:00:00,\n13:0000-24:00:00")) << "only the first hyphen breaks";
    // An unknown day keeps its place in the list with an empty name instead of being dropped.
    EXPECT_EQ(days[1].first, QString()) << "an unknown day name";

    // Each body fails at a different step: the body itself, the response data, the text in it, or
    // the list inside that. responseDataNotText holds the good schedule as a nested object, which
    // is still refused because only text is parsed.
    const struct {
        const char *name;
        Json body;
    } empty[] = {
        {"notJson", Json{{"responseData", "{not json"}}},
        {"notAMap", Json::array({1, 2})},
        {"textBody", Json("<html>busy</html>")},
        {"noResponseData", Json{{"code", 0}}},
        {"responseDataNotText", Json{{"responseData", good}}},
        {"noTradingSchedule", Json{{"responseData", "{\"Other\":[]}"}}},
        {"scheduleNotAList", Json{{"responseData", "{\"TradingSchedule\":5}"}}},
    };
    for (const auto &c : empty)
        EXPECT_TRUE(SymbolDetailViewModel::parseServerSchedule(c.body).empty()) << c.name;
}

TEST(SymbolDetailRules, InfoRowsFollowTheMarginModeAndTheSwapMode)
{
    // Quantities and margins come both as numbers and as text, some with thousands separators, and
    // both forms must give the same kind of row.
    const Json sym{{"Number_of_Deciamal", 5},      {"Pip_Decimal", 4},
                   {"Lot_Size", 100000},           {"Max_Trade_Quantity", "5,000,000"},
                   {"Min_Trade_Quantity", 1000},   {"Position_Limit", 20000000},
                   {"Initial_Margin", 1.123456},   {"MaintenanceMargin", 0.5},
                   {"Liquidation_Margin", "0.25"}, {"HedgingMargin", 2500},
                   {"Swap_Mode", "Points"},        {"Swap_Cost_Value_CCY", "USD"},
                   {"Swap_Long", -6.52},           {"Swap_Short", 1.84}};
    // With both flags set the lot size and hedging margin rows appear, the liquidation margin does
    // not, and margins are plain amounts with all their digits and no percent sign.
    const SymbolDetailRows retail = SymbolDetailViewModel::infoRowsFromSettings(sym, QStringLiteral("EURUSD"), true, true, 4);
    EXPECT_EQ(labels(retail), QStringLiteral("symbol number_of_decimal pip_decimal lot_size_new max_trade_quantity "
                                             "min_trade_quantity position_limit(USD) initial_margin maintenace_margin "
                                             "hedging_margin swap_mode swap_long swap_short"));
    EXPECT_EQ(valueOf(retail, "initial_margin"), QStringLiteral("1.123456"));
    EXPECT_EQ(valueOf(retail, "hedging_margin"), QStringLiteral("2,500"));
    EXPECT_EQ(valueOf(retail, "max_trade_quantity"), QStringLiteral("5,000,000"));
    EXPECT_EQ(valueOf(retail, "position_limit"), QStringLiteral("20,000,000"));

    // With both flags off the lot size row goes, the liquidation margin takes the place of the
    // hedging margin, and margins become percentages.
    const SymbolDetailRows margin = SymbolDetailViewModel::infoRowsFromSettings(sym, QStringLiteral("EURUSD"), false, false, 4);
    EXPECT_EQ(labels(margin), QStringLiteral("symbol number_of_decimal pip_decimal max_trade_quantity "
                                             "min_trade_quantity position_limit(USD) initial_margin maintenace_margin "
                                             "liquidation_margin swap_mode swap_long swap_short"));
    // The last argument sets the rounding, not the symbol's own decimals of 5: 1.123456 at 4
    // places gives 1.1235, while the shorter 0.5 below is not padded.
    EXPECT_EQ(valueOf(margin, "initial_margin"), QStringLiteral("1.1235%")) << "rounded to the price decimals";
    EXPECT_EQ(valueOf(margin, "maintenace_margin"), QStringLiteral("0.5%"));
    EXPECT_EQ(valueOf(margin, "liquidation_margin"), QStringLiteral("0.25%"));
    EXPECT_EQ(valueOf(margin, "swap_long"), QStringLiteral("-6.52 USD"));
    EXPECT_EQ(valueOf(margin, "number_of_decimal"), QStringLiteral("5"));

    // The word is found in any letter case and anywhere in the mode text. It turns the swap unit
    // from the currency into a percent sign.
    for (const char *mode : {"Interest", "annual INTEREST rate", "interest"}) {
        Json interest = sym;
        interest["Swap_Mode"] = mode;
        const SymbolDetailRows rows = SymbolDetailViewModel::infoRowsFromSettings(interest, QStringLiteral("EURUSD"), true, false, 4);
        EXPECT_EQ(valueOf(rows, "swap_long"), QStringLiteral("-6.52%")) << mode;
        EXPECT_EQ(valueOf(rows, "swap_short"), QStringLiteral("1.84%")) << mode;
    }
    // Missing keys give empty texts, or 0 in thousands style.
    const SymbolDetailRows bare = SymbolDetailViewModel::infoRowsFromSettings(Json::object(), QStringLiteral("X"), true, true, 2);
    EXPECT_EQ(valueOf(bare, "pip_decimal"), QString());
    EXPECT_EQ(valueOf(bare, "lot_size_new"), QStringLiteral("0"));
    // Value and currency are joined by a space, which is what remains when both are missing.
    EXPECT_EQ(valueOf(bare, "swap_long"), QStringLiteral(" "));
}

TEST(SymbolDetailRules, PercentFollowsTheTextDirectionAndNumbersRoundOnlyWhenLonger)
{
    // A percent sign moves to the side the direction asks for, whichever side it came on; texts
    // without one pass through unchanged, even from right to left.
    const struct {
        const char *value;
        bool rtl;
        const char *shown;
    } directions[] = {{"0.5%", true, "%0.5"},  {"0.5%", false, "0.5%"}, {"%0.5", false, "0.5%"},
                      {"%0.5", true, "%0.5"},  {"12", true, "12"},      {"1 USD", false, "1 USD"}};
    for (const auto &c : directions)
        EXPECT_EQ(SymbolDetailViewModel::_directionText(QString::fromUtf8(c.value), c.rtl), QString::fromUtf8(c.shown))
            << c.value << (c.rtl ? " rtl" : " ltr");

    // Shorter fractions stay as they are, so "0.12" at 4 places is not padded. Longer ones are
    // rounded and lose trailing zeros: 2.000001 becomes "2". Separators go, text that is no number
    // stays whole, and null gives an empty string. With 0 decimals "0.125" still keeps two places
    // and rounds up to 0.13.
    const struct {
        Json value;
        int decimals;
        const char *text;
    } fixed[] = {{0.123456, 4, "0.1235"}, {"0.12", 4, "0.12"},   {"1,234.5", 2, "1234.5"}, {"abc.def", 2, "abc.def"},
                 {3, 2, "3"},             {2.000001, 2, "2"},    {Json(), 2, ""},          {"0.125", 0, "0.13"}};
    for (const auto &c : fixed)
        EXPECT_EQ(SymbolDetailViewModel::convertToString(c.value, true, c.decimals), QString::fromUtf8(c.text))
            << c.value.dump();
}

TEST(SymbolDetailRules, MetaTraderRowsAndSessionsComeFromTheSymbolRecord)
{
    WeekTexts texts;
    mds::Symbol symbol;
    symbol.code = QStringLiteral("XAUUSD");
    symbol.priceDecimals = 2;
    symbol.lotSize = 100;
    symbol.maxQty = 10000;
    symbol.minQty = 1;
    symbol.initialMargin = 2.5;
    symbol.maintenanceMargin = 1;
    // Index 0 is Sunday, closed here; Monday has two sessions of start hour, start minute, end
    // hour and end minute.
    symbol.sessionTrades = {{}, {{9, 30, 17, 0}, {18, 5, 23, 59}}};
    const SymbolDetailRows rows = SymbolDetailViewModel::infoRowsFromSymbol(symbol);
    // The record yields fewer rows than the settings do: no pip decimal, position limit, hedging
    // or liquidation margin, and no swap rows.
    EXPECT_EQ(labels(rows), QStringLiteral("symbol number_of_decimal lot_size_new max_trade_quantity min_trade_quantity "
                                           "initial_margin maintenace_margin"));
    EXPECT_EQ(valueOf(rows, "max_trade_quantity"), QStringLiteral("10,000"));
    EXPECT_EQ(valueOf(rows, "initial_margin"), QStringLiteral("2.5%"));
    EXPECT_EQ(valueOf(rows, "maintenace_margin"), QStringLiteral("1%"));
    const SymbolDetailDays days = SymbolDetailViewModel::sessionsFromSymbol(symbol);
    ASSERT_EQ(days.size(), 2u);
    // A day without sessions keeps its entry with an empty text, so the position in the list still
    // tells the weekday.
    EXPECT_EQ(days[0], std::make_pair(QStringLiteral("Sun"), QString()));
    EXPECT_EQ(days[1], std::make_pair(QStringLiteral("Mon"),
                                      QStringLiteral("09:30:00 - \n17:00:00,\n18:05:00 - \n23:59:00")));
}
