/*
 * Turns the stored fields of one execution report into the text and action kind a message row
 * shows. Both message texts end in compose, which puts the side word and amounts before the
 * report's text; displayMessage first swaps the leading symbol code for its display name. Nothing
 * is cached, so each read follows the current lots setting, display names and execution mode.
 */
#include "business/books/trade_message_model.h"

#include "business/books/message_history_value_format.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>

// Works on the text, so "1.500000" gives "1.5", "2.000000" gives "2", and "100", having no point,
// keeps its zeros.
QString TradeMessageModel::_valueAfterRemoveExcessZero(const QString &text)
{
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text;
    qsizetype end = text.size();
    while (end > point + 1 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    if (end == point + 1)
        end = point;
    return text.left(end);
}

QString TradeMessageModel::compose(const QString &text) const
{
    // Without a symbol, a rejected cancel shows only its error, with no side word or quantity.
    if (_f.event == TradeEventType::rejectCancel && !_f.symbol)
        return _f.errorText ? *_f.errorText : QStringLiteral("Order Not Found");
    // At least 6 decimals are formatted, more if the symbol has more; the trimming then removes
    // the padding.
    const int decimals = std::max(6, _f.symbol ? _f.symbol->qtyDecimals : 6);
    QString out = _f.sideWord;
    if (SettingsDataManager::instance().isTradeByLots()) {
        const double lotSize = _f.symbol ? _f.symbol->lotSize : 0;
        // A missing symbol or a zero lot size divides by 1. With a lot size of 100000, a quantity
        // of 150000 reads "1.5 lots" and 100000 reads "1 lot".
        const double lots = _f.quantity / (lotSize == 0 ? 1.0 : lotSize);
        out += QLatin1Char(' ')
               + _valueAfterRemoveExcessZero(MessageHistoryValueDoubleFormat::formatQuantity(decimals, lots))
               + (lots > 1 ? QStringLiteral(" lots") : QStringLiteral(" lot"));
    }
    out += QLatin1Char(' ')
           + _valueAfterRemoveExcessZero(MessageHistoryValueDoubleFormat::formatQuantity(decimals, _f.quantity));
    out += QLatin1Char(' ') + text;
    return out;
}

QString TradeMessageModel::displayMessage() const
{
    const QString code = _f.symbol ? _f.symbol->code : QString();
    if (code.isEmpty() || !_f.rawText.startsWith(code))
        return message();
    const QString rest = _f.rawText.mid(code.size());
    // The code must end at a space or at the end of the text; otherwise code ABC would match the
    // start of ABCD.
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(' ')))
        return message();
    // A code that shows again as a word is left alone: replacing only its first place would
    // mislead.
    if ((rest + QLatin1Char(' ')).contains(QLatin1Char(' ') + code + QLatin1Char(' ')))
        return message();
    QString name = _f.symbol->displayName();
    if (name.isEmpty())
        name = mds::displayNameOf(code);
    return compose(name + rest);
}

std::optional<QString> TradeMessageModel::symbolName() const
{
    if (!_f.symbol)
        return std::nullopt;
    return _f.symbol->code;
}

std::optional<TicketActionType> TradeMessageModel::actionType() const
{
    return actionTypeIn(Session::instance().executionMode());
}

TicketActionType TradeMessageModel::actionTypeIn(mds::ExecutionMode mode) const
{
    // An entry on a ticket counts only while its text has no "->"; market orders, fills and orders
    // of type na count regardless.
    const bool shown = _f.orderType == mds::OrderType::market || _f.event == TradeEventType::filled
                       || (_f.reportActionType == mds::ActionType::ticket && _f.event == TradeEventType::enter
                           && !_f.rawText.contains(QStringLiteral("->")))
                       || _f.orderType == mds::OrderType::na;
    if (!shown || mode != mds::ExecutionMode::ticket)
        return TicketActionType::na;
    // Tested before the tag, so a neutral report is an aggregation whatever its tag.
    if (_f.reportActionType == mds::ActionType::neutral)
        return TicketActionType::aggregation;
    const bool onTicket = _f.reportActionType == mds::ActionType::ticket;
    switch (_f.tag) {
    case mds::OrderTagType::na: return TicketActionType::na;
    case mds::OrderTagType::rv7:
    case mds::OrderTagType::oco: return onTicket ? TicketActionType::close : TicketActionType::open;
    case mds::OrderTagType::liquidation: return TicketActionType::liquidation;
    case mds::OrderTagType::rv5:
    case mds::OrderTagType::autoHedging: return TicketActionType::aggregation;
    }
    return TicketActionType::na;
}
