#include "business/books/history_order_side.h"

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

} // namespace

QString historyOrderSideTitleKey(HistoryOrderSide side)
{
    const auto index = std::size_t(side);
    return QString::fromLatin1(kTitleKeys[index < kTitleKeys.size() ? index : 0]);
}

std::vector<HistoryOrderSide> historyOrderSideAvailableValues(int serverKind)
{
    using S = HistoryOrderSide;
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
