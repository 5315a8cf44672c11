/*
 * Turns one execution event, with its order and ticket, into an English journal line and a notice
 * in the user's language. The main path settles the symbol, ticket, tag and action first, then
 * picks label and prices, then appends the text piece by piece. The finished text goes into the
 * notice record, which the adapter builds and the renderer turns into one line, so the text has to
 * be complete before the notice is made. Bulk closes and cancels skip the first half and go
 * straight to adapter and renderer. Session, settings and order pool are read afresh at each call,
 * and nothing is cached here.
 */
#include "business/place_orders/order_notice_texts.h"

#include "business/place_orders/order_pool_lookup.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/place_orders_session.h"
#include "foundation/languages/language_state.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/string_utils.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

namespace {

using E = ExecEventMsgType;

mds::ExecutionMode executionMode()
{
    // With no filled session the mode is na, which matches neither position nor ticket mode:
    // identities then read "Ticket#" and no action word is added.
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session ? session->executionMode() : mds::ExecutionMode::na;
}
mds::SymbolPtr symbolByName(const QString &name)
{
    // A null result is allowed: the helpers below then use 2 decimals and a lot divisor of 1, and
    // feedbackOf falls back to the order's symbolCode.
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session ? session->symbolByName(name) : nullptr;
}

double ticketSl(const mds::Ticket &ticket)
{
    // When a summary exists its value counts even if it is 0, so a summary of 0 hides a stop loss
    // set on the ticket itself.
    return ticket.summary ? ticket.summary->sl : ticket.sl;
}
double ticketTp(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->tp : ticket.tp;
}

QString typeWordOf(mds::OrderType type)
{
    switch (type) {
    case mds::OrderType::market: return QStringLiteral("Market");
    case mds::OrderType::limit: return QStringLiteral("Limit");
    case mds::OrderType::stop: return QStringLiteral("Stop");
    case mds::OrderType::threshold: return QStringLiteral("Threshold");
    case mds::OrderType::na: break;
    }
    return {};
}

QString tifWordOf(mds::TimeInForce tif)
{
    // Every other value gives an empty word, which feedbackOf reads as a sign to ask its next
    // source.
    switch (tif) {
    case mds::TimeInForce::GTC: return QStringLiteral("GTC");
    case mds::TimeInForce::IOC: return QStringLiteral("IOC");
    case mds::TimeInForce::FOK: return QStringLiteral("FOK");
    default: break;
    }
    return {};
}

// The label of an event on a ticket: columns a and b for an order that is not a threshold
// order (the ticket with, and without, a stop loss or take profit), c, d and e for a stop loss /
// take profit order of the ticket.
QString ticketLabelOf(ExecEventMsgType event, char column)
{
    // An empty label is a result with meaning: feedbackOf drops an event on a ticket that gets
    // one.
    switch (event) {
    case E::na: return {};
    case E::enter: return QStringLiteral("Enter");
    case E::partFilled:
    case E::filled: return QStringLiteral("Filled");
    case E::haveCanceled:
        // Columns c and d would give no label here, so feedbackOf sends each haveCanceled of a
        // threshold order to e.
        return column == 'b' ? QStringLiteral("X") : column == 'e' ? QStringLiteral("Modify Confirmed") : QString();
    case E::haveReplaced:
        switch (column) {
        case 'a': return {};
        case 'b': return QStringLiteral("X");
        case 'c': return QStringLiteral("Modify Rejected");
        default: return QStringLiteral("Modify Confirmed");
        }
    case E::cancel:
        return column == 'a' ? QStringLiteral("Enter") : column == 'b' ? QStringLiteral("Cancel")
                                                                        : QStringLiteral("Modify SL/TP");
    case E::replace:
        switch (column) {
        case 'a':
        case 'b': return QStringLiteral("Enter");
        case 'd': return QStringLiteral("Modify SL/TP");
        default: return QStringLiteral("Replace");
        }
    case E::rejected:
    case E::rejectEnter:
        // The comparison relies on the letter order: a and b are the columns of orders that are
        // not threshold orders.
        return column <= 'b' ? QStringLiteral("Reject Enter") : QStringLiteral("Modify Rejected");
    case E::rejectCancel:
        return column == 'a' ? QStringLiteral("Reject Enter")
               : column == 'b' ? QStringLiteral("Reject Cancel")
                               : QStringLiteral("Modify Rejected");
    case E::rejectReplace:
        return column == 'a' ? QStringLiteral("Reject Enter")
               : column == 'b' ? QStringLiteral("Reject Replace")
                               : QStringLiteral("Modify Rejected");
    case E::distributed: return QStringLiteral("Distributed");
    case E::allocated: return QStringLiteral("Allocated");
    case E::merged: return QStringLiteral("Merged");
    }
    return {};
}

QString priceText(double value, const mds::SymbolPtr &symbol)
{
    return StringUtils::getDecimalPrice(value, symbol ? symbol->priceDecimals : 2);
}

QString zeroText(const mds::SymbolPtr &symbol)
{
    // Shown where a stop loss or take profit is 0, that is, not set.
    return StringUtils::getDecimalPrice(0, symbol ? symbol->priceDecimals : 2, true,
                                        symbol ? symbol->priceDecimals : 2);
}

QString quantityText(double quantity)
{
    return StringUtils::getDecimalPriceWithoutZeroNum(6, quantity);
}

double lotDivisor(const mds::SymbolPtr &symbol)
{
    // A lot size of 0 counts as 1, which keeps the division in lotsPrefixOf defined and makes lots
    // equal to the quantity.
    return symbol && symbol->lotSize != 0 ? symbol->lotSize : 1;
}

// "1.5 lots " or "0.5 lot " when sizes are shown in lots, else nothing.
QString lotsPrefixOf(const mds::SymbolPtr &symbol, double quantity)
{
    if (!SettingsDataManager::instance().isTradeByLots())
        return {};
    // With a lot size of 100000, a quantity of 150000 gives 1.5 and "lots", while 100000 gives
    // exactly 1 and stays with "lot", since only values above 1 take the plural.
    const double lots = quantity / lotDivisor(symbol);
    return quantityText(lots) + QLatin1Char(' ') + (lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot"))
           + QLatin1Char(' ');
}

} // namespace

QString OrderNoticeTexts::rendered(const OrderNotice &notice)
{
    // Lot setting, zone and language are those of this moment, so the same record can read
    // differently when rendered again after a settings change.
    return OrderNoticeRenderer::render(notice, SettingsDataManager::instance().isTradeByLots(),
                                       AppUtils::instance().timezone(), LanguageState::current().languageCode());
}

QString OrderNoticeTexts::noticeTextFor(const QString &id, const QDateTime &time, ExecEventMsgType event,
                                        bool hasTicket, mds::OrderTagType tag, mds::OrderType orderType,
                                        const QString &journal, const std::optional<QString> &reason,
                                        TicketActionType shownAction, const QString &symbolName, double price2,
                                        std::optional<double> quantity, mds::SymbolPtr sym, double price,
                                        double stopLoss, double takeProfit)
{
    // The order of arguments differs from this method's own. The price, price2, stopLoss and
    // takeProfit values are all plain doubles, so a swap would compile without complaint. Empty
    // texts become absent values, and without a symbol there is no lot size and 2 decimals are
    // used.
    return rendered(OrderNoticeAdapter::from(
        id.isEmpty() ? std::nullopt : std::optional<QString>(id), time,
        sym ? std::optional<double>(sym->lotSize) : std::nullopt, event, hasTicket, tag, price, price2, stopLoss,
        takeProfit, orderType, journal, sym ? sym->priceDecimals : 2, quantity, reason, shownAction,
        symbolName.isEmpty() ? std::nullopt : std::optional<QString>(symbolName)));
}

QString OrderNoticeTexts::bulkCloseTextOf(const mds::BulkCloseMarker &marker)
{
    return rendered(OrderNoticeAdapter::fromBulkClose(marker.msg.id, marker.msg.time, marker.scope(), marker.tickets()));
}

QString OrderNoticeTexts::bulkCancelTextOf(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                           const QString &scope)
{
    return rendered(OrderNoticeAdapter::fromBulkCancel(id, time, orderIds, scope));
}

std::optional<QDateTime> OrderNoticeTexts::usableServerStamp(const std::optional<QDateTime> &time)
{
    // The year is read in the stamp's own zone: the epoch itself passes in UTC, but shown in a
    // zone west of it, it falls in 1969 and is refused.
    if (!time || !time->isValid() || time->date().year() < 1970)
        return std::nullopt;
    return time;
}

QString OrderNoticeTexts::journalTailOf(const QString &text, const QString &symbolName)
{
    if (symbolName.isEmpty())
        return text;
    // The first match counts and case matters: "Ticket#7 Filled Bought 10 EURUSD at 1.1" with
    // "EURUSD" gives "EURUSD at 1.1". Without a match the whole text comes back.
    const int at = text.indexOf(symbolName);
    return at < 0 ? text : text.mid(at);
}

QString OrderNoticeTexts::_fetchTicketId(const QStringList &texts)
{
    // The position in the list is the priority, so callers put the most reliable source first.
    for (const QString &text : texts)
        if (!text.isEmpty())
            return text;
    return {};
}

QString OrderNoticeTexts::_buildLotsPrefix(const mds::Order &order, double quantity)
{
    return lotsPrefixOf(order.symbol, quantity);
}

// The order comes by value because it is completed, sometimes replaced by the pool's order and
// sometimes zeroed on the way; the caller's copy stays as it was and the changed one goes out in
// the feedback. No feedback results when the ticket's label is empty, or when a threshold order's
// haveReplaced comes with order information of type market or na.
std::optional<OrderFeedback> OrderNoticeTexts::feedbackOf(const PlaceOrdersMsgManager *manager,
                                                          ExecEventMsgType event, mds::Order order,
                                                          const mds::ExecutionAllData &data,
                                                          const QString &ticketId,
                                                          const std::optional<QString> &errMsg,
                                                          const std::optional<QString> &reason)
{
    OrderFeedback feedback;
    const std::optional<mds::ExecutionReport> &report = data.report;
    const std::optional<mds::Order> &info = data.order;
    // Decides much of what follows: "Bought" instead of "Buy", which price is taken, and that the
    // time in force is left out.
    const bool dealComplete = isDealComplete(event);
    const bool positionMode = executionMode() == mds::ExecutionMode::position;

    // The symbol and the ticket.
    if (!order.symbol)
        order.symbol = symbolByName(order.symbolCode);
    // Kept apart from the order, which may be exchanged further down, so decimals and symbol name
    // stay the same throughout.
    const mds::SymbolPtr symbol = order.symbol;
    const std::vector<mds::Ticket> reported = data.tickets.value_or(std::vector<mds::Ticket>());
    std::optional<mds::Ticket> ticket = OrderPoolLookup::ticketOf(data.login, ticketId);
    bool isReportedTicket = false;
    // The pool's ticket goes first and the report's first ticket is only a substitute. An enter
    // never takes the substitute, so without a pool ticket it is described as an order.
    if (!ticket && event != E::enter && !reported.empty()) {
        ticket = reported.front();
        isReportedTicket = true;
    }

    // The tag and the shown action.
    // A tag the report does not carry is read from the order information.
    const mds::OrderTagType tag = report && report->tagType != mds::OrderTagType::na ? report->tagType
                                  : info                                             ? info->tagType
                                                                                     : mds::OrderTagType::na;
    // -1 means that neither the report data nor the order information tells whether the order
    // opens (0) or closes (1).
    int actionNumber = -1;
    if (data.orderActionType)
        actionNumber = mds::idx(*data.orderActionType);
    else if (info)
        actionNumber = info->tktType == mds::TicketType::toOpen ? 0 : info->tktType == mds::TicketType::toClose ? 1 : -1;
    TicketActionType shownAction = TicketActionType::na;
    // Checked before the tag, so an unknown action wins over it: a liquidation tag with -1 is
    // shown as aggregation, with 0 or 1 as liquidation.
    if (actionNumber == -1) {
        shownAction = TicketActionType::aggregation;
    } else {
        switch (tag) {
        case mds::OrderTagType::na: shownAction = TicketActionType::na; break;
        case mds::OrderTagType::rv7:
        case mds::OrderTagType::oco:
            shownAction = actionNumber == 0 ? TicketActionType::open : TicketActionType::close;
            break;
        case mds::OrderTagType::liquidation: shownAction = TicketActionType::liquidation; break;
        case mds::OrderTagType::rv5:
        case mds::OrderTagType::autoHedging: shownAction = TicketActionType::aggregation; break;
        }
    }

    // A cancel without a ticket speaks of the order it cancels.
    if ((event == E::cancel || event == E::rejectCancel) && !ticket)
        if (std::optional<mds::Order> original = OrderPoolLookup::orderOf(order.account, order.origClOrdId)) {
            // The symbol is filled in before the exchange because the lots prefix reads it from
            // the order. From here on type, side, quantity and prices are those of the order being
            // canceled, so the type checks must come after this step.
            original->symbol = original->symbol ? original->symbol : symbol;
            order = *original;
        }

    // The type word and the side.
    const bool threshold = order.type == mds::OrderType::threshold;
    const QString typeWord = typeWordOf(order.type);
    mds::OrderSide side = order.side;
    // A stop loss / take profit order trades against its ticket, so a sell order is shown as
    // "Buy", the ticket's own side. Deals keep the order's side, as does a reported ticket that
    // already has a close price. The flipped value goes into feedback.side, while feedback.order
    // keeps its own.
    if (threshold && ticket && !dealComplete && !(isReportedTicket && ticket->closePrice != 0))
        side = side == mds::OrderSide::buy ? mds::OrderSide::sell : mds::OrderSide::buy;

    // The quantity.
    double quantity = report && report->lastQty != 0 ? report->lastQty
                                                     : (order.ordQty != 0 ? order.ordQty : order.lastQty);
    // The last resort. This report's lastQty goes first, then the order's ordQty, then its
    // lastQty: a partial fill of 30 on an order of 100 shows 30, not 100.
    if (quantity == 0 && report && report->lvQty != 0)
        quantity = report->lvQty;

    // The label, the prices and the identity.
    QString label;
    // This price is meant for the journal text; noticePrice is kept separately because the two can
    // differ, and price2 is the upper bound of a threshold order.
    double price = 0;
    double noticePrice = 0;
    double price2 = 0;
    QString identity;
    if (!ticket) {
        label = eventLabelOf(event);
        // Before a deal a stop order is described by its trigger price; after it, by px or else
        // lastPx, as for the other types.
        price = order.type == mds::OrderType::stop && !dealComplete ? order.stopPx
                                                                    : (order.px != 0 ? order.px : order.lastPx);
        noticePrice = price;
        price2 = order.px2;
        identity = positionMode ? QStringLiteral("Order#") + order.clOrdId : QStringLiteral("Ticket#") + order.tktId;
    } else if (!threshold) {
        const bool withSlTp = ticketSl(*ticket) != 0 || ticketTp(*ticket) != 0;
        label = ticketLabelOf(event, withSlTp ? 'a' : 'b');
        const bool pendingOrder = order.type == mds::OrderType::limit || order.type == mds::OrderType::stop;
        // These events speak of the order's own price. In the other cases the ticket's close or
        // open price is used, and the reported ticket goes before the held one.
        if ((pendingOrder && (event == E::enter || event == E::rejected || event == E::replace
                              || event == E::rejectReplace))
            || event == E::distributed || event == E::merged) {
            price = order.type == mds::OrderType::stop ? order.stopPx : (order.px != 0 ? order.px : order.lastPx);
            noticePrice = price;
        } else {
            const mds::Ticket &source = reported.empty() ? *ticket : reported.front();
            price = source.closePrice != 0 ? source.closePrice : source.openPrice;
            // Outside a deal the open price is not passed to the notice: a ticket opened at 1.10
            // and not yet closed gives price 1.10 but noticePrice 0.
            noticePrice = dealComplete ? price : source.closePrice;
        }
        identity = QStringLiteral("Ticket#") + ticket->tktId;
    } else {
        if (event == E::haveReplaced && info
            && (info->type == mds::OrderType::market || info->type == mds::OrderType::na))
            return std::nullopt;
        const bool ticketHasSlTp = ticketSl(*ticket) != 0 || ticketTp(*ticket) != 0;
        // The column depends on what changes: c when the ticket has neither level yet, d when the
        // order brings at least one, e when it brings none and so clears them.
        if (!ticketHasSlTp && event != E::haveCanceled)
            label = ticketLabelOf(event, 'c');
        else if ((order.px != 0 || order.px2 != 0) && event != E::haveCanceled)
            label = ticketLabelOf(event, 'd');
        else
            label = ticketLabelOf(event, 'e');
        if (reported.empty())
            price = ticket->openPrice;
        else
            price = reported.front().closePrice != 0 ? reported.front().closePrice : reported.front().openPrice;
        noticePrice = price;
        identity = QStringLiteral("Ticket#") + ticket->tktId;
    }
    // Applies only with a ticket; without one, an empty label does not stop the feedback.
    if (ticket && label.isEmpty())
        return std::nullopt;

    // The identity and the ticket action word.
    QString text = identity + QLatin1Char(' ');
    // Pending limit and stop orders get no action word until they deal, and neither does a
    // threshold order of a ticket.
    const bool actionApplies =
        dealComplete || order.type == mds::OrderType::market
        || (order.type != mds::OrderType::limit && order.type != mds::OrderType::stop && !ticket);
    // Where the word is left out, shownAction is reset to na as well, so the notice and the
    // feedback do not name an action that the journal omits.
    if (actionApplies && shownAction != TicketActionType::na
        && executionMode() == mds::ExecutionMode::ticket && manager
        && manager->showsTicketAction())
        text += valueOf(shownAction) + QLatin1Char(' ');
    else
        shownAction = TicketActionType::na;

    // The ticket views hear of a change to their ticket.
    if ((threshold && (event == E::replace || event == E::enter || event == E::cancel))
        || (order.type == mds::OrderType::market && (event == E::enter || dealComplete || event == E::rejectReplace)))
        feedback.ticketModified = true;

    // Label, side, size and symbol.
    const QString sideWord = dealComplete ? (side == mds::OrderSide::buy ? QStringLiteral("Bought")
                                                                         : QStringLiteral("Sold"))
                                          : (side == mds::OrderSide::buy ? QStringLiteral("Buy")
                                                                         : QStringLiteral("Sell"));
    const QString symbolName = symbol ? symbol->code : order.symbolCode;
    // In lot mode the size appears twice, first in lots and then as the raw quantity.
    text += label + QLatin1Char(' ') + sideWord + QLatin1Char(' ') + _buildLotsPrefix(order, quantity)
            + quantityText(quantity) + QLatin1Char(' ') + symbolName;

    // The price part.
    if ((!ticket || !threshold || dealComplete) && (!threshold || price != 0 || event == E::enter)) {
        // Reached by a ticket's threshold order only on a deal, since otherwise its levels are
        // told in the stop loss / take profit part. A threshold order with price 0 is passed over
        // unless it is an enter.
        text += QStringLiteral(" at");
        // Looked up only when called, by the report's origClOrdId. The current order stands in
        // when there is no report or the pool does not know that id.
        const auto originalOrder = [&]() -> mds::Order {
            if (!report)
                return order;
            return OrderPoolLookup::orderOf(order.account, report->origClOrdId).value_or(order);
        };
        if (order.type == mds::OrderType::market) {
            if (dealComplete)
                text += QLatin1Char(' ') + (price != 0 ? priceText(price, symbol) : typeWord);
            else
                text += QStringLiteral(" Market");
        } else if (threshold && event == E::enter && !positionMode) {
            text += QStringLiteral(" Market");
        } else if (!threshold) {
            double shown = price;
            if (event == E::haveCanceled || event == E::haveReplaced) {
                const mds::Order original = originalOrder();
                shown = original.type == mds::OrderType::stop && !dealComplete
                            ? original.stopPx
                            : (original.px != 0 ? original.px : original.lastPx);
                // A cancel always puts the earlier order's price in the notice, a replace only
                // when no positive price is there. For a limit order without a ticket, replaced
                // from 1.10 to 1.12, the journal shows 1.10 and the notice 1.12.
                if (event == E::haveCanceled || !(noticePrice > 0))
                    noticePrice = shown;
            }
            // A pending limit reads "at 1.10 Limit", a filled one "at 1.10", and one with price 0
            // just "at Limit".
            if (shown != 0) {
                text += QLatin1Char(' ') + priceText(shown, symbol);
                if (!dealComplete)
                    text += QLatin1Char(' ') + typeWord;
            } else {
                text += QLatin1Char(' ') + typeWord;
            }
        } else if (dealComplete || !positionMode) {
            if (price > 0)
                text += QLatin1Char(' ') + priceText(price, symbol);
        } else {
            // Only position mode, before a deal and without a ticket, gets here; px and px2 are
            // then the two bounds of the order.
            double low = order.px;
            double high = order.px2;
            if (event == E::haveCanceled || event == E::haveReplaced) {
                const mds::Order original = originalOrder();
                // A replace shows its own bounds if at least one is positive; otherwise, and on
                // each cancel, both come from the earlier order. They are taken as a pair, never
                // mixed.
                const bool keepNew = event == E::haveReplaced && (order.px > 0 || order.px2 > 0);
                if (!keepNew) {
                    low = original.px;
                    high = original.px2;
                }
            }
            // Written back so that the notice carries the same two bounds as the text.
            price2 = high;
            noticePrice = low;
            if (low > 0 || high > 0)
                text += QLatin1Char(' ') + priceText(low, symbol) + QStringLiteral(" Threshold ")
                        + priceText(high, symbol);
        }
    }

    // The stop loss / take profit part.
    double noticeSl = 0;
    // Both stay 0 unless a threshold order concerns a ticket. Levels attached to an order without
    // a ticket appear in the journal text only.
    double noticeTp = 0;
    if (!ticket) {
        // One positive level is enough to print both, the other then appearing as zero.
        if (!dealComplete && (order.sl > 0 || order.tp > 0)) {
            text += QStringLiteral(" SL: ") + (order.sl > 0 ? priceText(order.sl, symbol) : zeroText(symbol))
                    + QStringLiteral(" TP: ") + (order.tp > 0 ? priceText(order.tp, symbol) : zeroText(symbol));
        }
    } else if (threshold) {
        const auto slTpText = [&](double value) { return value != 0 ? priceText(value, symbol) : zeroText(symbol); };
        // On a threshold order of a ticket, px holds the new stop loss and px2 the new take
        // profit.
        double newSl = order.px;
        double newTp = order.px2;
        if (event == E::haveCanceled) {
            newSl = newTp = 0;
            // Canceling the order removes both levels, and the order handed out in the feedback
            // has to say so too. The price part has read px and px2 by now, so this must not move
            // above it.
            order.sl = order.tp = order.px = order.px2 = 0;
        }
        const double oldSl = ticketSl(*ticket);
        const double oldTp = ticketTp(*ticket);
        if (dealComplete) {
            // A closing deal whose order names no levels shows those of the reported ticket
            // instead.
            if (!reported.empty() && reported.front().closePrice != 0 && order.px == 0 && order.px2 == 0) {
                newSl = ticketSl(reported.front());
                newTp = ticketTp(reported.front());
            }
            text += QStringLiteral(" SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        } else if (event == E::haveCanceled || event == E::haveReplaced || event == E::enter || event == E::rejected) {
            // These events tell only the new levels. The rest show old and new: a stop loss moved
            // from 1.10 to 1.12 with take profit 1.30 reads "SL: 1.10 TP: 1.30 -> SL: 1.12 TP:
            // 1.30".
            text += QStringLiteral(" -> SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        } else {
            text += QStringLiteral(" SL: ") + slTpText(oldSl) + QStringLiteral(" TP: ") + slTpText(oldTp)
                    + QStringLiteral(" -> SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        }
        noticeSl = newSl;
        noticeTp = newTp;
    }

    // The execution destination.
    if (!order.execDst.isEmpty())
        text += QStringLiteral(" on ") + order.execDst;

    // The time in force.
    QString tif;
    // For these four events the order's own value goes first. The others ask the report, then the
    // order information, and the order last.
    if (event == E::cancel || event == E::rejectCancel || event == E::haveCanceled || event == E::haveReplaced)
        tif = tifWordOf(order.tif);
    if (tif.isEmpty() && report)
        tif = tifWordOf(report->tif);
    if (tif.isEmpty() && info)
        tif = tifWordOf(info->tif);
    if (tif.isEmpty())
        tif = tifWordOf(order.tif);
    if (!dealComplete && !tif.isEmpty())
        text += QLatin1Char(' ') + tif;

    // Why it was refused.
    if (event == E::rejected && report)
        text += QLatin1Char(' ') + report->errInfo.desc.value_or(QString());
    // Appended for any event and after the server's description, so a rejected order can show
    // both.
    if (errMsg)
        text += QLatin1Char(' ') + *errMsg;

    // The notice time.
    std::optional<QDateTime> stamp = usableServerStamp(report ? std::optional<QDateTime>(report->time) : std::nullopt);
    // The report's stamp goes first, then that of the order information. If neither is usable, the
    // notice takes the current time of the clock.
    if (!stamp)
        stamp = usableServerStamp(info ? std::optional<QDateTime>(info->time) : std::nullopt);
    const int offset = AppUtils::instance().timezone();
    QDateTime noticeTime = mds::Clock::instance().nowUtc();
    // The manager converts the stamp with the server offset; without a manager it is taken as an
    // instant and only brought to UTC.
    if (stamp)
        noticeTime = manager ? manager->noticeTimeFromReport(*stamp, offset) : stamp->toUTC();

    // The notice.
    const bool noticeThreshold = !dealComplete && threshold && positionMode;
    // A reason given by the caller wins, even an empty one; the report's error is read only when
    // none was given.
    const std::optional<QString> noticeReason =
        reason ? reason : OrderNoticeAdapter::reasonOf(report ? &report->errInfo : nullptr);
    // The second price is passed only for an undealt threshold order in position mode and is 0
    // otherwise, even if the order has a px2.
    const QString notice = noticeTextFor(identity, noticeTime, event, bool(ticket), tag, order.type, text,
                                         noticeReason, shownAction, symbolName, noticeThreshold ? price2 : 0,
                                         quantity, symbol, noticePrice, noticeSl, noticeTp);
    feedback.event = event;
    // This is the order after all the steps above: possibly the canceled original, possibly with
    // its levels zeroed.
    feedback.order = order;
    feedback.journal = text;
    feedback.notice = notice;
    feedback.identity = identity;
    feedback.label = label;
    feedback.sideWord = sideWord;
    feedback.side = side;
    feedback.quantity = quantity;
    feedback.symbol = symbol;
    feedback.noticeTime = noticeTime;
    feedback.offsetMinutes = offset;
    feedback.tag = tag;
    feedback.actionNumber = actionNumber;
    feedback.shownAction = shownAction;
    feedback.stopLoss = noticeSl;
    feedback.takeProfit = noticeTp;
    // A ticket taken from the report is left out of the first place because the second already
    // names it. The id the caller passed in is used only if the ticket, the order and the report
    // all have none.
    feedback.ticketId = _fetchTicketId({ticket && !isReportedTicket ? ticket->tktId : QString(),
                                        reported.empty() ? QString() : reported.front().tktId, order.tktId,
                                        report ? report->tktId : QString(), ticketId});
    return feedback;
}
