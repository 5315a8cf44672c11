/*
 * Gives history order sides their title keys, names and filter lists. The two tables are indexed
 * by the enumeration's value, so a new or moved value must be placed alike in both, and the filter
 * list checked as well. Values outside the tables and unknown names fall back to the first entry,
 * all.
 */
#include "business/books/history_order_side.h"

#include "foundation/extensions/string_fit_region.h"

#include <array>

namespace {

// In the order of the enumeration.
constexpr std::array<const char *, kHistoryOrderSideCount> kTitleKeys{
    "all_actions",
    "buy",
    "sell",
    "withdraw",
    "deposit",
    "balance",
    "credit",
    "charge",
    "correction",
    "bonus",
    "wallet_value_commission",
    "commission_daily",
    "commission_monthly",
    "agent_daily",
    "agent_monthly",
    "interest_rate",
    "buy_canceled",
    "sell_canceled",
    "dividend",
    "dividend_franked",
    "tax",
    "agent",
    "so_compensation",
    "so_compensation_credit",
};

// These names are both handed out and matched when text is read back, so changing one changes what
// historyOrderSideFromTitle() accepts. An entry too many fails to compile; one too few compiles
// and leaves a null pointer at the end.
constexpr std::array<const char *, kHistoryOrderSideCount> kNames{
    "all",        "buy",          "sell",           "withdraw",        "deposit",
    "balance",    "credit",       "charge",         "correction",      "bonus",
    "commission", "commissionDaily", "commissionMonthly", "agentDaily", "agentMonthly",
    "interestRate", "buyCanceled", "sellCanceled",  "dividend",        "dividendFranked",
    "tax",        "agent",        "soCompensation", "soCompensationCredit",
};

} // namespace

QString historyOrderSideTitle(HistoryOrderSide side, int serverKind, const QString &clientRegion,
                              const QString &languageUsed)
{
    const QString key = historyOrderSideTitleKey(side);
    const bool commissionKind = side == HistoryOrderSide::commission || side == HistoryOrderSide::commissionDaily
                                || side == HistoryOrderSide::commissionMonthly;
    // Only the three commission sides depend on region and language, and only for server kinds
    // from 1 up; the rest return their key unchanged.
    if (serverKind >= 1 && commissionKind)
        return StringFitRegion::byRegion(key, clientRegion, languageUsed);
    return key;
}

QString historyOrderSideName(HistoryOrderSide side)
{
    // A negative value becomes a very large unsigned one, so the single upper bound test covers
    // both ends.
    const auto index = std::size_t(side);
    return QString::fromLatin1(kNames[index < kNames.size() ? index : 0]);
}

HistoryOrderSide historyOrderSideFromTitle(const QString &text)
{
    // Compares with the names, not the title keys, ignoring case: "BUYCANCELED" gives buyCanceled,
    // while the key "buy_canceled" matches nothing and gives all.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (text.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
            return HistoryOrderSide(i);
    return HistoryOrderSide::all;
}

QString historyOrderSideTitleKey(HistoryOrderSide side)
{
    const auto index = std::size_t(side);
    return QString::fromLatin1(kTitleKeys[index < kTitleKeys.size() ? index : 0]);
}

std::vector<HistoryOrderSide> historyOrderSideAvailableValues(int serverKind)
{
    using S = HistoryOrderSide;
    // Positions in the list returned further down are not enumeration values: balance stands at
    // position 3 there but has the value 5, because withdraw and deposit are left out. Reordering
    // or inserting entries shifts the match with the deal actions.
    if (serverKind == 0)
        return {S::all, S::buy, S::sell, S::withdraw, S::deposit};
    // Position i is the side of the deal action at position i; withdraw and deposit are the own
    // server's words and have no deal action.
    return {S::all,          S::buy,          S::sell,
            S::balance,      S::credit,       S::charge,
            S::correction,   S::bonus,        S::commission,
            S::commissionDaily, S::commissionMonthly, S::agentDaily,
            S::agentMonthly, S::interestRate, S::buyCanceled,
            S::sellCanceled, S::dividend,     S::dividendFranked,
            S::tax,          S::agent,        S::soCompensation,
            S::soCompensationCredit};
}
