// The kinds, sides, ranges and number texts that trade messages and history rows are built from.
#include "business/books/date_range_type.h"
#include "business/books/history_order_side.h"
#include "business/books/message_filter_type.h"
#include "business/books/message_history_value_format.h"
#include "business/books/trade_event_type.h"

#include <ravlen_mds/business/order_enums.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

using T = TradeEventType;

// Ties each kind to its number, its label and the way back from label to kind.
TEST(TradeEventTypeTest, LabelsReadBackToTheirKinds)
{
    // The rows stand in the order of the enum, since the loop compares each row's index with the
    // kind's number. A kind inserted in the middle has to be inserted here at the same place.
    const std::pair<T, const char *> labels[] = {
        {T::merged, "Merged"},
        {T::distributed, "Distributed"},
        {T::allocated, "Allocated"},
        {T::enclosedMsg, "Bulk Close"},
        {T::bulkCancel, "Bulk Cancel"},
        {T::dividend, "Dividend"},
        {T::deposit, "Deposit"},
        {T::withdrawal, "Withdrawal"},
        {T::filled, "Filled"},
        {T::enter, "Enter"},
        {T::rejectEnter, "Reject Enter"},
        {T::cancel, "Cancel"},
        {T::rejectCancel, "Reject Cancel"},
        {T::x, "X"},
        {T::replace, "Replace"},
        {T::rejectReplace, "Reject Replace"},
        {T::modify, "Modify"},
        {T::modifyConfirmed, "Modify Confirmed"},
        {T::modifyRejected, "Modify Rejected"},
        {T::allEvent, "All Events"},
        {T::na, "NA"},
    };
    // A kind added to the enum and its count but not to this table stops the test here, before a
    // missing row could go unnoticed.
    ASSERT_EQ(std::size(labels), std::size_t(kTradeEventTypeCount));
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        const auto [type, label] = labels[i];
        EXPECT_EQ(int(type), int(i)) << label << ": the kinds keep their order";
        EXPECT_EQ(tradeEventTypeLabel(type), QLatin1String(label));
        // Only the label of modify is no name of its own kind.
        const T expected = type == T::modify ? T::na : type;
        // The parser knows modify as Modify SL/TP, so its own label, Modify, falls back to na.
        EXPECT_EQ(tradeEventTypeFrom(QLatin1String(label)), expected) << label;
    }
}

TEST(TradeEventTypeTest, TheParserTrimsIgnoresCaseAndFallsBackToNa)
{
    // Only the whole text counts once the outer white space is gone: enclosed and Filled. are
    // rejected. Inner spaces are not folded, so Reject Enter with two spaces fails, while
    // BulkCancel and bulk cancel are both accepted spellings.
    const std::pair<const char *, T> cases[] = {
        {"  Bulk Close  ", T::enclosedMsg},
        {"LOG", T::enclosedMsg},
        {"enclosedMsg", T::enclosedMsg},
        {"\tBulkCancel\n", T::bulkCancel},
        {"bulk cancel", T::bulkCancel},
        {"Modify SL/TP", T::modify},
        {"MODIFY CONFIRMED", T::modifyConfirmed},
        {"x", T::x},
        {"Modify", T::na},
        {"", T::na},
        {"   ", T::na},
        {"Reject  Enter", T::na},
        {"enclosed", T::na},
        {"Filled.", T::na},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(tradeEventTypeFrom(QString::fromUtf8(text)), type) << '"' << text << '"';
}

TEST(HistoryOrderSideTest, FiltersOfferTheSidesOfTheServerKind)
{
    using S = HistoryOrderSide;
    // Kind 0 offers five sides, with withdraw and deposit as sides of their own; the longer list
    // for kinds 4 and 5 has neither and offers balance instead.
    const std::vector<S> own = historyOrderSideAvailableValues(0);
    EXPECT_EQ(own, (std::vector<S>{S::all, S::buy, S::sell, S::withdraw, S::deposit}));

    for (const int kind : {4, 5}) {
        const std::vector<S> bridge = historyOrderSideAvailableValues(kind);
        // This stops the test before the indexing below if the list is too short.
        ASSERT_EQ(bridge.size(), 22u) << kind;
        // A place in this list is not the stored number: balance is at position 3 here but its
        // enum value is 5, because withdraw and deposit are left out. Convert through the list,
        // not with a cast.
        EXPECT_EQ(bridge[3], S::balance);
        // The entry at a deal action's position is that action's side; the title keys agree
        // with the actions' names where the two spell them alike.
        const std::pair<mds::MtDealAction, S> actions[] = {
            {mds::MtDealAction::na, S::all},
            {mds::MtDealAction::buy, S::buy},
            {mds::MtDealAction::sell, S::sell},
            {mds::MtDealAction::balance, S::balance},
            {mds::MtDealAction::credit, S::credit},
            {mds::MtDealAction::charge, S::charge},
            {mds::MtDealAction::correction, S::correction},
            {mds::MtDealAction::bonus, S::bonus},
            {mds::MtDealAction::commission, S::commission},
            {mds::MtDealAction::commissionDaily, S::commissionDaily},
            {mds::MtDealAction::commissionMonthly, S::commissionMonthly},
            {mds::MtDealAction::agentDaily, S::agentDaily},
            {mds::MtDealAction::agentMonthly, S::agentMonthly},
            {mds::MtDealAction::interestRate, S::interestRate},
            {mds::MtDealAction::buyCanceled, S::buyCanceled},
            {mds::MtDealAction::sellCanceled, S::sellCanceled},
            {mds::MtDealAction::dividend, S::dividend},
            {mds::MtDealAction::dividendFranked, S::dividendFranked},
            {mds::MtDealAction::tax, S::tax},
            {mds::MtDealAction::agent, S::agent},
            {mds::MtDealAction::soCompensation, S::soCompensation},
            {mds::MtDealAction::soCompensationCredit, S::soCompensationCredit},
        };
        for (const auto &[action, side] : actions)
            EXPECT_EQ(bridge[std::size_t(mds::position(action))], side) << mds::toString(action).toStdString();
    }
}

TEST(HistoryOrderSideTest, StoredNumbersAndTitleKeysStayPut)
{
    using S = HistoryOrderSide;
    // The local database keeps the positions: a moved value would reread old rows wrongly.
    EXPECT_EQ(int(S::withdraw), 3);
    EXPECT_EQ(int(S::balance), 5);
    EXPECT_EQ(int(S::commission), 10);
    // The last side sits at the count minus one, so a side inserted before it without raising the
    // count fails here.
    EXPECT_EQ(int(S::soCompensationCredit), kHistoryOrderSideCount - 1);
    EXPECT_EQ(int(HistoryOrderStatus::closed), 2);
    EXPECT_EQ(int(HistoryOrderStatus::na), 3);

    // The keys cannot be derived from the enum names: all has all_actions and commission has
    // wallet_value_commission.
    EXPECT_EQ(historyOrderSideTitleKey(S::all), QStringLiteral("all_actions"));
    EXPECT_EQ(historyOrderSideTitleKey(S::commission), QStringLiteral("wallet_value_commission"));
    EXPECT_EQ(historyOrderSideTitleKey(S::soCompensationCredit), QStringLiteral("so_compensation_credit"));

    // The cell must keep the status as a type of its own and not turn it into a bare number, since
    // readers pick the alternative by type.
    const HistoryBaseType cell = HistoryOrderStatus::closed;
    EXPECT_TRUE(std::holds_alternative<HistoryOrderStatus>(cell));
}

TEST(MessagesBookKindsTest, RangesCarryTheirLabelKeysInOrder)
{
    const std::pair<DateRangeType, const char *> ranges[] = {
        {DateRangeType::day, "order_time_menu_today"},
        {DateRangeType::week, "order_time_menu_last_week"},
        {DateRangeType::month, "order_time_menu_last_month"},
        {DateRangeType::custom, "order_history_custom"},
    };
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        // The number is part of the interface: the page's selectDateRange takes a range as an int,
        // with 3 for custom.
        EXPECT_EQ(int(ranges[i].first), int(i));
        EXPECT_EQ(dateRangeTypeLabelKey(ranges[i].first), QLatin1String(ranges[i].second));
    }
    EXPECT_EQ(int(MessageFilterType::event), 0);
    EXPECT_EQ(int(MessageFilterType::price), 4);
}

// ---- number texts

TEST(MessageHistoryValueFormatTest, NumbersTakeTheirTexts)
{
    using F = MessageHistoryValueDoubleFormat;
    struct Case {
        double value;
        int decimal;
        const char *text;
    };
    // Halves go away from zero, so 1234.5 without decimals is 1,235 where rounding to even would
    // give 1,234. Rounding comes before grouping: 999.996 becomes 1000.00 and only then gets its
    // comma. The minus is no digit, so -999 takes no comma.
    const Case values[] = {
        {0, 3, "0.000"},
        {999.5, 1, "999.5"},
        {-1000, 2, "-1,000.00"},
        {-999, 2, "-999.00"},
        {0.126, 2, "0.13"},
        {1234567.891, 2, "1,234,567.89"},
        {-1234.5, 2, "-1,234.50"},
        {1234.5, 0, "1,235"},
        {-1234.5, 0, "-1,235"},
        {999.996, 2, "1,000.00"},
        {1.10523, 5, "1.10523"},
        // Zeros: every zero is unsigned; a negative value that rounds to zero keeps its minus,
        // as the fixed text of any other value does.
        {0, 0, "0"},
        {0, 2, "0.00"},
        {0, 8, "0.00000000"},
        {-0.0, 0, "0"},
        {-0.0, 2, "0.00"},
        {-0.0, 8, "0.00000000"},
        {-0.001, 2, "-0.00"},
        // A figure that is no number never shows as one.
        {std::nan(""), 2, "--"},
        {INFINITY, 5, "--"},
        {-INFINITY, 0, "--"},
    };
    for (const Case &c : values)
        EXPECT_EQ(F::formatValue(c.value, c.decimal), QLatin1String(c.text)) << c.value << " with " << c.decimal;
    EXPECT_EQ(F::formatValue(1234.567), QStringLiteral("1,234.57")) << "2 decimals unless told";

    struct Quantity {
        double value;
        int decimals;
        const char *text;
    };
    // Here the decimals are an upper limit and trailing zeros are dropped: with 6 allowed, 2.5
    // stays 2.5 and 3.0 becomes 3. The value 1e19 is beyond the range of qint64, so the whole part
    // cannot be taken through that type.
    const Quantity quantities[] = {
        {100000, 6, "100,000"},
        {1234.5, 6, "1,234.5"},
        {0.123456789, 6, "0.123457"},
        {3.0, 6, "3"},
        {2.5, 6, "2.5"},
        {0.126, 2, "0.13"},
        {-1500000, 6, "-1,500,000"},
        {-0.0, 6, "0"},
        {1e19, 6, "10,000,000,000,000,000,000"},
        {std::nan(""), 6, "--"},
    };
    // formatQuantity takes the decimals first and the value second, the reverse of formatValue;
    // swapped arguments would still compile, as numbers convert silently.
    for (const Quantity &q : quantities)
        EXPECT_EQ(F::formatQuantity(q.decimals, q.value), QLatin1String(q.text)) << q.value;

    // The smallest qint64 has no positive counterpart in its type, so a formatter that simply
    // negates the value before grouping would overflow on it.
    const std::pair<qint64, const char *> integers[] = {
        {1000, "1,000"}, {999, "999"}, {-1000, "-1,000"}, {-999, "-999"}, {0, "0"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto &[value, text] : integers)
        EXPECT_EQ(MessageHistoryValueIntFormat::formatValue(value), QLatin1String(text)) << value;
}

// The C library's fixed text of the exact binary value, grouped here by hand: an independent
// road to the same money text. Null when the value lies exactly half way between two texts,
// where the C library rounds to even and the terminal away from zero.
std::optional<std::string> referenceText(double value, int decimals)
{
    char exact[512];
    // 80 digits beyond the rounding place write the value out in full: the smallest magnitudes
    // used, near 0.0001, have their lowest bit at about 2^-66, which needs 66 decimals.
    std::snprintf(exact, sizeof exact, "%.*f", decimals + 80, value);
    const std::string digits(exact);
    const std::size_t point = digits.find('.');
    const std::string rest = digits.substr(point + 1 + std::size_t(decimals));
    // A 5 followed by nothing but zeros is an exact tie, as with 0.125 at two decimals. Any later
    // digit other than 0 settles the direction and both formatters must agree.
    if (rest.front() == '5' && rest.find_first_not_of('0', 1) == std::string::npos)
        return std::nullopt;
    char fixed[512];
    std::snprintf(fixed, sizeof fixed, "%.*f", decimals, value);
    std::string text(fixed);
    const bool negative = text.front() == '-';
    // Grouping starts after the minus, or -999 would come out as -,999.
    const std::size_t start = negative ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    // Works leftwards from the point, so an insertion does not move the places still to come:
    // 1234567.89 becomes 1234,567.89 and then 1,234,567.89. The strict comparison avoids a comma
    // in front of the first digit.
    for (std::size_t i = end; i > start + 3; i -= 3)
        text.insert(i - 3, 1, ',');
    return text;
}

TEST(MessageHistoryValueFormatTest, MoneyTextsAgreeWithAnIndependentFormatter)
{
    // The fixed seed gives the engine the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937_64 random(20240310);
    // The exponent is drawn evenly, not the value, so small amounts from 0.0001 up are tried as
    // often as those near 10^12.
    std::uniform_real_distribution<double> exponent(-4, 12);
    std::uniform_int_distribution<int> decimals(0, 8);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        double value = std::pow(10.0, exponent(random));
        if (random() & 1)
            value = -value;
        // Now and then a value with few binary digits, as prices typed by hand are.
        if (i % 7 == 0)
            value = std::round(value * 1000) / 1000;
        // Rounding to thousandths turns values below 0.0005 into 0, and a negative one into -0,
        // which the terminal writes without a sign.
        if (value == 0)
            continue;  // the C library writes -0 with its sign
        const int d = decimals(random);
        const std::optional<std::string> expected = referenceText(value, d);
        if (!expected)
            continue;
        ++compared;
        // The message prints the value in hexadecimal form, which is exact, so a failing case can
        // be rebuilt bit for bit.
        ASSERT_EQ(MessageHistoryValueDoubleFormat::formatValue(value, d).toStdString(), *expected)
            << std::hexfloat << value << " with " << d;
    }
    // Of 20,000 rounds fewer than 1,000 may be skipped as zeros or ties; otherwise the test could
    // pass while comparing next to nothing.
    EXPECT_GT(compared, 19000);
}

} // namespace
