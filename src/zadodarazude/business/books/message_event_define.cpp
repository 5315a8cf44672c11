/*
 * Turns the text of an execution type into the kind of trade event a report is listed under.
 * codeOf first reduces the text to a Code, commonKind then answers the codes on which all six maps
 * agree, and what is left goes through the called map's own switch. The maps keep no state, so
 * they can be called in any order. A new code needs a value in Code, a line in codeOf, and either
 * a row in commonKind or a case in the maps; without the last it gives na.
 */
#include "business/books/message_event_define.h"

namespace {

using T = TradeEventType;

// The execution types the maps know; other stands for any other text, the empty one included.
enum class Code { c0, c1, c2, cF, c4, c5, c6, c8, cE, RC, RP, RE, K, J, M, other };

// One-character texts go through the switch, longer ones through the three comparisons, and the
// empty text fits neither and ends as other. So "F" gives cF, while "f" and "F " give other.
Code codeOf(const QString &execType)
{
    if (execType.size() == 1) {
        switch (execType.front().unicode()) {
        case u'0': return Code::c0;
        case u'1': return Code::c1;
        case u'2': return Code::c2;
        case u'F': return Code::cF;
        case u'4': return Code::c4;
        case u'5': return Code::c5;
        case u'6': return Code::c6;
        case u'8': return Code::c8;
        case u'E': return Code::cE;
        case u'K': return Code::K;
        case u'J': return Code::J;
        case u'M': return Code::M;
        default: return Code::other;
        }
    }
    if (execType == QLatin1String("RC"))
        return Code::RC;
    if (execType == QLatin1String("RP"))
        return Code::RP;
    if (execType == QLatin1String("RE"))
        return Code::RE;
    return Code::other;
}

// The rows every map reads alike (any unknown text included); false for a row that differs.
bool commonKind(Code code, T &kind)
{
    // kind is written only together with a true result. On false it keeps the na the caller put
    // there, and the caller goes on to its own switch.
    switch (code) {
    case Code::c0: kind = T::enter; return true;
    case Code::c1:
    case Code::c2: kind = T::filled; return true;
    case Code::K: kind = T::distributed; return true;
    case Code::J: kind = T::allocated; return true;
    case Code::M: kind = T::merged; return true;
    // Unknown text is answered here, so a map's own default can be met only by known codes that
    // its switch leaves out.
    case Code::other: kind = T::na; return true;
    default: return false;
    }
}

} // namespace

TradeEventType MessageEventDefine::getOrderEventStrByExecType(const QString &execType, const QString &comment)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    case Code::cF: return T::filled;
    case Code::c4: return T::x;
    // A replaced order reports its replacement with a comment, a plain cancel without one.
    case Code::c5: return comment.isEmpty() ? T::x : T::replace;
    case Code::c6: return T::cancel;
    // Only this exact comment marks a refused cancel; "reject cancel" or an empty comment gives
    // rejectEnter.
    case Code::c8: return comment == QLatin1String("Reject Cancel") ? T::rejectCancel : T::rejectEnter;
    case Code::cE: return T::replace;
    case Code::RC: return T::rejectCancel;
    case Code::RP: return T::rejectReplace;
    case Code::RE: return T::rejectEnter;
    default: return T::na;
    }
}

// Differs from the order map on three codes: "5" is an entry and "8" a refused entry whatever the
// comment, and "RE" gives na.
TradeEventType MessageEventDefine::closeTicketInitialNoSLAndTPEventStrByExecType(const QString &execType)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    case Code::cF: return T::filled;
    case Code::c4: return T::x;
    case Code::c5: return T::enter;
    case Code::c6: return T::cancel;
    case Code::c8: return T::rejectEnter;
    case Code::cE: return T::replace;
    case Code::RC: return T::rejectCancel;
    case Code::RP: return T::rejectReplace;
    default: return T::na;  // "RE" is an order's code only
    }
}

TradeEventType MessageEventDefine::closeTicketInitialExitSLAndTPEventStrByExecType(const QString &execType)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    case Code::cF: return T::filled;
    // The closing order replaces the ticket's threshold order: each step of it is an entry.
    case Code::c4:
    case Code::c5:
    case Code::c6:
    case Code::cE: return T::enter;
    case Code::c8:
    case Code::RC:
    case Code::RP: return T::rejectEnter;
    default: return T::na;
    }
}

TradeEventType MessageEventDefine::modifyTicketInitialNoSLAndTPEventStrByExecType(const QString &execType,
                                                                                  const QString &comment)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    case Code::c4:
    // Both codes mean success only with the comment "X": "4" with "X" gives modifyConfirmed, "4"
    // with an empty comment modifyRejected.
    case Code::c5: return comment == QLatin1String("X") ? T::modifyConfirmed : T::modifyRejected;
    case Code::c6: return T::modify;
    case Code::cE: return T::replace;
    case Code::c8:
    case Code::RC:
    case Code::RP: return T::modifyRejected;
    default: return T::na;  // no trade ("F") and no "RE" on a ticket's stop loss order
    }
}

// Here "6" confirms the change and "5" announces it, the reverse of the map for zero settings
// below, so these rows cannot move into commonKind.
TradeEventType MessageEventDefine::modifyTicketInitialExitSLAndTPEventStrByExecType(const QString &execType)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    case Code::c4:
    case Code::c6: return T::modifyConfirmed;
    case Code::c5:
    case Code::cE: return T::modify;
    case Code::c8:
    case Code::RC:
    case Code::RP: return T::modifyRejected;
    default: return T::na;
    }
}

TradeEventType MessageEventDefine::modifyTicketZeroSettingSLAndTPEventStrByExecType(const QString &execType)
{
    const Code code = codeOf(execType);
    T kind = T::na;
    if (commonKind(code, kind))
        return kind;
    switch (code) {
    // No comment is looked at: "4" and "5" confirm here even where the map for a ticket without
    // thresholds would answer modifyRejected.
    case Code::c4:
    case Code::c5: return T::modifyConfirmed;
    case Code::c6: return T::modify;
    case Code::cE: return T::replace;
    case Code::c8:
    case Code::RC:
    case Code::RP: return T::modifyRejected;
    default: return T::na;
    }
}
