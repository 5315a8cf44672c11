#pragma once

#include "business/books/history_order_status.h"

#include <QString>

#include <variant>
#include <vector>

// The side or kind of a history record: a trade's side, or the kind of a balance operation on the
// bridges. The position is the number stored in the local database, so the order is fixed.
enum class HistoryOrderSide {
    all,
    buy,
    sell,
    withdraw,
    deposit,
    balance,
    credit,
    charge,
    correction,
    bonus,
    commission,
    commissionDaily,
    commissionMonthly,
    agentDaily,
    agentMonthly,
    interestRate,
    buyCanceled,
    sellCanceled,
    dividend,
    dividendFranked,
    tax,
    agent,
    soCompensation,
    soCompensationCredit,
};

inline constexpr int kHistoryOrderSideCount = 24;

// A value a history filter or a history cell holds: a side or a status.
using HistoryBaseType = std::variant<HistoryOrderSide, HistoryOrderStatus>;

// The translation key of the side's title.
QString historyOrderSideTitleKey(HistoryOrderSide side);
// The title a screen shows: the key above, except that on the bridges (server kind 1 or more)
// the three commission kinds take their region's variant of the key.
QString historyOrderSideTitle(HistoryOrderSide side, int serverKind, const QString &clientRegion,
                              const QString &languageUsed);
// The value's name in the code ("buy", "commissionDaily").
QString historyOrderSideName(HistoryOrderSide side);
// The first side whose name equals the text, ignoring case; all when none does. Titles are not
// names: "all_actions" and "wallet_value_commission" give all.
HistoryOrderSide historyOrderSideFromTitle(const QString &text);

// The sides a history filter offers for the server kind: on the own server (kind 0) all, buy,
// sell, withdraw and deposit; on the bridges the 22 values in the order of mds::MtDealAction, so
// that the entry at a deal action's position is that action's side (all for na).
std::vector<HistoryOrderSide> historyOrderSideAvailableValues(int serverKind);
