/*
 * Turns message kinds into English labels and texts back into kinds. The two directions use
 * separate tables: a label is found by the kind's number, a kind by searching lower-case names. A
 * new kind therefore needs its label at its own position, or the labels after it shift, and a name
 * entry if it is to be read from text.
 */
#include "business/books/trade_event_type.h"

#include <array>
#include <utility>

namespace {

// In the order of the enumeration.
constexpr std::array<const char *, kTradeEventTypeCount> kLabels{
    "Merged",       "Distributed",   "Allocated", "Bulk Close",    "Bulk Cancel",    "Dividend",
    "Deposit",      "Withdrawal",    "Filled",    "Enter",         "Reject Enter",   "Cancel",
    "Reject Cancel", "X",            "Replace",   "Reject Replace", "Modify",        "Modify Confirmed",
    "Modify Rejected", "All Events", "NA",
};

// The texts a kind is read from, lower case. The modify kind is named by the server's
// "Modify SL/TP", not by its own label.
constexpr std::pair<const char *, TradeEventType> kNames[] = {
    {"merged", TradeEventType::merged},
    {"distributed", TradeEventType::distributed},
    {"allocated", TradeEventType::allocated},
    {"dividend", TradeEventType::dividend},
    {"enclosedmsg", TradeEventType::enclosedMsg},
    {"log", TradeEventType::enclosedMsg},
    {"bulk close", TradeEventType::enclosedMsg},
    {"bulkcancel", TradeEventType::bulkCancel},
    {"bulk cancel", TradeEventType::bulkCancel},
    {"deposit", TradeEventType::deposit},
    {"withdrawal", TradeEventType::withdrawal},
    {"filled", TradeEventType::filled},
    {"enter", TradeEventType::enter},
    {"reject enter", TradeEventType::rejectEnter},
    {"cancel", TradeEventType::cancel},
    {"reject cancel", TradeEventType::rejectCancel},
    {"x", TradeEventType::x},
    {"replace", TradeEventType::replace},
    {"reject replace", TradeEventType::rejectReplace},
    {"modify sl/tp", TradeEventType::modify},
    {"modify confirmed", TradeEventType::modifyConfirmed},
    {"modify rejected", TradeEventType::modifyRejected},
    {"all events", TradeEventType::allEvent},
};

} // namespace

QString tradeEventTypeLabel(TradeEventType type)
{
    // A negative value becomes a huge one in the unsigned type, so the single test below covers
    // both ends of the range.
    const auto index = std::size_t(type);
    return index < kLabels.size() ? QString::fromLatin1(kLabels[index]) : QStringLiteral("NA");
}

TradeEventType tradeEventTypeFrom(const QString &text)
{
    // Folding lets " Bulk Close " match "bulk close" and give enclosedMsg. An entry with a capital
    // letter in kNames could never match. An empty text matches nothing and gives na.
    const QString name = text.trimmed().toLower();
    for (const auto &[candidate, type] : kNames) {
        if (name == QLatin1String(candidate))
            return type;
    }
    return TradeEventType::na;
}
