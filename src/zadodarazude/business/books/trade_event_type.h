#pragma once

#include <QString>

// The kind of a trade message, under which it is listed, filtered and labelled in the messages
// book. enclosedMsg stands for every enclosed server message that is not a bulk cancel; allEvent
// is only the filter choice that lets everything through; na is the fallback.
enum class TradeEventType {
    merged,
    distributed,
    allocated,
    enclosedMsg,
    bulkCancel,
    dividend,
    deposit,
    withdrawal,
    filled,
    enter,
    rejectEnter,
    cancel,
    rejectCancel,
    x,
    replace,
    rejectReplace,
    modify,
    modifyConfirmed,
    modifyRejected,
    allEvent,
    na,
};

inline constexpr int kTradeEventTypeCount = 21;

// The label shown for the kind, as it is (labels are not translated).
QString tradeEventTypeLabel(TradeEventType type);

// The kind a text names, trimmed and in any letter case; na for any other text. Every label
// but that of modify ("Modify") reads back to its own kind; the server's "LOG" and "enclosedMsg"
// are enclosed messages.
TradeEventType tradeEventTypeFrom(const QString &text);
