// The MetaTrader bridges' order notices of OrderCommonFunction: refused requests, confirmed
// changes and acknowledged closes, each one English line built from the bridge's request record
// and the pooled order or ticket it names.
#include "business/place_orders/order_common_function.h"

#include "business/place_orders/order_notice_texts.h"
#include "business/place_orders/order_pool_lookup.h"
#include "business/place_orders/place_orders_session.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"
#include "state/settings_data_manager.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

namespace {

// Empty without a session; ofSignedInAccount takes that as no match, so nobody's requests count as
// the user's own while signed out.
QString signedInAccount()
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session ? session->current().account : QString();
}

// An empty name gives null without asking the session, as does a missing session. Callers must
// therefore expect a null symbol.
mds::SymbolPtr symbolByName(const QString &name)
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session && !name.isEmpty() ? session->symbolByName(name) : nullptr;
}

mds::SymbolPtr symbolByFullName(const QString &fullName)
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session && !fullName.isEmpty() ? session->symbolByFullName(fullName) : nullptr;
}

// The request's account and order number as the pools and the session name them.
QString loginOf(const mds::ReqConfirmInfo &request)
{
    // A missing login gives an empty text, not "0", so it cannot be mistaken for a real account
    // number.
    return request.login ? QString::number(*request.login) : QString();
}
QString orderNumberOf(const mds::ReqConfirmInfo &request)
{
    // Empty when the request names no order. The confirmed-modify notices test trade.order as
    // well, so an empty number is not matched with an empty id.
    return request.trade.order ? QString::number(*request.trade.order) : QString();
}

bool ofSignedInAccount(const mds::ReqConfirmInfo &request)
{
    const QString account = signedInAccount();
    // Both sides must be present before they are compared: two empty texts would otherwise be
    // equal and let a request without a login through.
    return request.login && !account.isEmpty() && loginOf(request) == account;
}

// A pooled copy may have lost its symbol: it is found again by the code it carries.
mds::SymbolPtr symbolOf(const mds::SymbolPtr &symbol, const QString &code)
{
    // The symbol already attached wins; the session lookup is a fallback and may still give null,
    // which the text helpers below accept.
    return symbol ? symbol : symbolByName(code);
}

// Units per bridge volume unit; 1 where the symbol is not known.
double multiplierOf(const mds::SymbolPtr &symbol)
{
    // A multiplier of 0 counts as unknown, since it would turn the size into 0. With a multiplier
    // of 1000, a volume of 150 becomes 150000 units.
    return symbol && symbol->lotMultiplier != 0 ? symbol->lotMultiplier : 1;
}

std::optional<double> lotSizeOf(const mds::SymbolPtr &symbol)
{
    // None means an unknown symbol, and a known symbol may still have a lot size of 0;
    // handlingLotSize turns both into 1.
    return symbol ? std::optional<double>(symbol->lotSize) : std::nullopt;
}

QString quantityText(double quantity)
{
    return StringUtils::getDecimalPriceWithoutZeroNum(6, quantity);
}

// A price with the symbol's decimals (6 without a symbol); 0 always reads "0.00".
QString priceText(double value, const mds::SymbolPtr &symbol)
{
    // Callers pass 0 for a level that is not set, so "0.00" reads as "none" whatever the symbol.
    // With five decimals, 1.09 reads "1.09000".
    if (value == 0)
        return QStringLiteral("0.00");
    return StringUtils::getDecimalPrice(value, symbol ? symbol->priceDecimals : 6);
}

int noticeDecimalsOf(const mds::SymbolPtr &symbol)
{
    // Decimals for the structured price of a notice. Its fallback is 2, while priceText falls back
    // to 6 in the plain line.
    return symbol ? symbol->priceDecimals : 2;
}

// "1 lot " or "1.5 lots " before the quantity when sizes are shown in lots, else nothing.
QString lotsText(double quantity, const mds::SymbolPtr &symbol)
{
    if (!SettingsDataManager::instance().isTradeByLots())
        return {};
    // With a lot size of 100000, 150000 gives "1.5 lots " and 100000 gives "1 lot ". The trailing
    // space is part of the result because callers append the quantity directly.
    const double lots = quantity / OrderCommonFunction::handlingLotSize(lotSizeOf(symbol));
    return quantityText(lots) + QLatin1Char(' ') + (lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot"))
           + QLatin1Char(' ');
}

QString tifText(mds::TimeInForce tif)
{
    switch (tif) {
    // The leading space belongs to the word, so a time in force without one here leaves no double
    // space in the line.
    case mds::TimeInForce::GTC: return QStringLiteral(" on GTC");
    case mds::TimeInForce::IOC: return QStringLiteral(" on IOC");
    case mds::TimeInForce::FOK: return QStringLiteral(" on FOK");
    default: break;
    }
    return {};
}

QString errorTextOf(const mds::HalvexErrInfo &error)
{
    return mds::HalvexErrInfo::_getErrInfo(error.desc, error.hint);
}

// " SL:1.09000 TP:0.00" only when the request sets either.
QString requestSlTpText(const mds::Trade &trade, const mds::SymbolPtr &symbol)
{
    const double sl = trade.sl.value_or(0);
    const double tp = trade.tp.value_or(0);
    // Missing, zero and negative levels all count as not set. Once either level is set both are
    // printed, the other one as "0.00" when it is missing or zero.
    if (!(sl > 0) && !(tp > 0))
        return {};
    return QStringLiteral(" SL:") + priceText(sl, symbol) + QStringLiteral(" TP:") + priceText(tp, symbol);
}

NoticeSlTpPrice slTpPriceOf(const mds::Trade &trade, const mds::SymbolPtr &symbol)
{
    NoticeSlTpPrice price;
    const double sl = trade.sl.value_or(0);
    const double tp = trade.tp.value_or(0);
    // A level that is not above 0 is left unset instead of being stored as a price of 0, so a
    // request that removes the stop loss carries none.
    if (sl > 0)
        price.stopLoss = sl;
    if (tp > 0)
        price.takeProfit = tp;
    price.decimals = noticeDecimalsOf(symbol);
    return price;
}

// The words of a bridge command: 0/1 market, 2/3 limit, 4/5 stop, buy/sell; anything else is a
// buy of no type.
QString sideWordOfCmd(const std::optional<qint64> &cmd)
{
    // Sell commands are listed one by one instead of being tested for oddness, so 7 or a missing
    // command reads "Buy".
    return cmd && (*cmd == 1 || *cmd == 3 || *cmd == 5) ? QStringLiteral("Sell") : QStringLiteral("Buy");
}
mds::OrderType orderTypeOfCmd(const std::optional<qint64> &cmd)
{
    if (!cmd)
        return mds::OrderType::na;
    switch (*cmd) {
    case 0:
    case 1: return mds::OrderType::market;
    case 2:
    case 3: return mds::OrderType::limit;
    case 4:
    case 5: return mds::OrderType::stop;
    default: break;
    }
    return mds::OrderType::na;
}
// Goes through orderTypeOfCmd so that word and type cannot disagree: command 3 is a limit and
// reads "Limit", with "Sell" coming from sideWordOfCmd.
QString typeWordOfCmd(const std::optional<qint64> &cmd)
{
    switch (orderTypeOfCmd(cmd)) {
    case mds::OrderType::market: return QStringLiteral("Market");
    case mds::OrderType::limit: return QStringLiteral("Limit");
    case mds::OrderType::stop: return QStringLiteral("Stop");
    default: break;
    }
    return {};
}

// A working order's type as its notices name it; market and none have no word.
QString typeNameOf(mds::OrderType type)
{
    switch (type) {
    case mds::OrderType::limit: return QStringLiteral("Limit");
    case mds::OrderType::stop: return QStringLiteral("Stop");
    // No bridge command maps to threshold, so this word appears just when a pooled order has that
    // type.
    case mds::OrderType::threshold: return QStringLiteral("Threshold");
    default: break;
    }
    return {};
}

QString sideWordOf(mds::OrderSide side)
{
    // Everything but buy reads "Sell", na included.
    return side == mds::OrderSide::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
}

double ticketSl(const mds::Ticket &ticket)
{
    // A ticket that belongs to a summary takes its levels from there; its own fields count when it
    // has none. ticketTp follows the same rule, and both must change together.
    return ticket.summary ? ticket.summary->sl : ticket.sl;
}
double ticketTp(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->tp : ticket.tp;
}

QString codeOf(const mds::SymbolPtr &symbol, const QString &own)
{
    // The ticket's or order's own code keeps the line readable when no symbol was found.
    return symbol ? symbol->code : own;
}

// The stop loss and take profit a ticket has, then those the request asks for.
QString ticketSlTpChangeText(const mds::Ticket &ticket, const mds::Trade &trade, const mds::SymbolPtr &symbol)
{
    // A ticket with stop loss 1.09 and no take profit, asked to go to 1.08 and 1.12, reads "
    // SL:1.09000 TP:0.00 -> SL:1.08000 TP:1.12000" at five decimals. A level the request leaves
    // out shows as "0.00" on the right.
    return QStringLiteral(" SL:") + priceText(ticketSl(ticket), symbol) + QStringLiteral(" TP:")
           + priceText(ticketTp(ticket), symbol) + QStringLiteral(" -> SL:") + priceText(trade.sl.value_or(0), symbol)
           + QStringLiteral(" TP:") + priceText(trade.tp.value_or(0), symbol);
}

void rejectedOpen(const mds::HalvexErrInfo &error, const mds::Trade &trade)
{
    // The bridges name a symbol by its code, which no full name (type, a dot, the code) equals.
    const QString name = trade.symbol.value_or(QString());
    mds::SymbolPtr symbol = symbolByFullName(name);
    if (!symbol)
        symbol = symbolByName(name);
    // Nothing is shown or logged without a symbol, and the lines below rely on this by reading
    // symbol directly.
    if (!symbol)
        return;
    // Commands above 1 are working orders. The default of -1 puts a missing command with the
    // market ones.
    const bool pending = trade.cmd.value_or(-1) > 1;
    const mds::OrderType orderType = orderTypeOfCmd(trade.cmd);
    // The volume is made a double before it is multiplied, so a large volume cannot overflow as an
    // integer.
    const double quantity = double(trade.volume.value_or(0)) * multiplierOf(symbol);
    // Command 3 with volume 10, multiplier 1000 and lot size 100000 gives, in lots mode, "Failed
    // Sell Limit 0.1 lot 10000" and then the code, levels and reason.
    QString text = QStringLiteral("Failed ") + sideWordOfCmd(trade.cmd);
    if (pending)
        text += QLatin1Char(' ') + typeWordOfCmd(trade.cmd);
    text += QLatin1Char(' ') + lotsText(quantity, symbol) + quantityText(quantity) + QLatin1Char(' ') + symbol->code
            + QStringLiteral(" SL:") + priceText(trade.sl.value_or(0), symbol) + QStringLiteral(" TP:")
            + priceText(trade.tp.value_or(0), symbol) + tifText(trade.tif) + QLatin1Char(' ') + errorTextOf(error);
    // A working order has the price that was asked for; a market order has no price of its own to
    // name. Both branches are wrapped in NoticePrice to give the conditional one type.
    const NoticePrice price = pending ? NoticePrice(NoticeExactPrice{trade.price.value_or(0), symbol->priceDecimals})
                                      : NoticePrice(NoticeMarketPrice{});
    // The id stays empty because the refused open has no order or ticket number to show.
    OrderCommonFunction::_showNotice(pending ? NoticeAction::pending : NoticeAction::unknown, symbol->lotSize, text,
                                     NoticeOutcome::failed, price, symbol->code, quantity, &error, {}, orderType);
}

void rejectedClose(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request)
{
    // The lookup uses the request's own login, so the ticket is found by the pair of account and
    // number. A ticket no longer in the pool ends the notice here.
    const std::optional<mds::Ticket> ticket = OrderPoolLookup::ticketOf(loginOf(request), orderNumberOf(request));
    if (!ticket)
        return;
    const mds::Trade &trade = request.trade;
    const mds::SymbolPtr symbol = symbolOf(ticket->symbol, ticket->symbolCode);
    const QString code = codeOf(symbol, ticket->symbolCode);
    const QString id = QStringLiteral("Ticket#") + ticket->tktId;
    // The lots are those the request closes; the figure after them the ticket's open size.
    const double quantity = double(trade.volume.value_or(0)) * multiplierOf(symbol);
    // Levels come from the ticket, since a close request does not change them; the time in force
    // is the request's.
    const QString text = id + QStringLiteral(" Failed Close ") + lotsText(quantity, symbol)
                         + quantityText(ticket->openQty) + QLatin1Char(' ') + code + QStringLiteral(" SL:")
                         + priceText(ticketSl(*ticket), symbol) + QStringLiteral(" TP:")
                         + priceText(ticketTp(*ticket), symbol) + tifText(trade.tif) + QLatin1Char(' ')
                         + errorTextOf(error);
    // The structured notice gets the size the request wanted to close, which for a partial close
    // is smaller than the open size in the text.
    OrderCommonFunction::_showNotice(NoticeAction::unknown, lotSizeOf(symbol), text, NoticeOutcome::failed,
                                     NoticeMarketPrice{}, code, quantity, &error, id);
}

void rejectedModify(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request)
{
    const mds::Trade &trade = request.trade;
    // The same request type serves tickets and working orders, so the pools decide: a ticket with
    // this number makes it a stop loss and take profit change, and the order pool is asked when
    // there is none.
    if (const std::optional<mds::Ticket> ticket = OrderPoolLookup::ticketOf(loginOf(request), orderNumberOf(request))) {
        const mds::SymbolPtr symbol = symbolOf(ticket->symbol, ticket->symbolCode);
        const QString code = codeOf(symbol, ticket->symbolCode);
        const QString id = QStringLiteral("Ticket#") + ticket->tktId;
        // The levels apply to the ticket as a whole, so its open size is shown and the request's
        // volume is not read.
        const double quantity = ticket->openQty;
        const QString text = id + QStringLiteral(" Failed Modify SL/TP ") + sideWordOf(ticket->side) + QLatin1Char(' ')
                             + lotsText(quantity, symbol) + quantityText(quantity) + QLatin1Char(' ') + code
                             + ticketSlTpChangeText(*ticket, trade, symbol) + tifText(trade.tif) + QLatin1Char(' ')
                             + errorTextOf(error);
        // The price part holds the levels asked for; the old ones appear in the text alone.
        OrderCommonFunction::_showNotice(NoticeAction::sltp, lotSizeOf(symbol), text, NoticeOutcome::failed,
                                         slTpPriceOf(trade, symbol), code, quantity, &error, id);
        return;
    }
    const std::optional<mds::Order> order = OrderPoolLookup::orderOf(loginOf(request), orderNumberOf(request));
    if (!order)
        return;
    const mds::SymbolPtr symbol = symbolOf(order->symbol, order->symbolCode);
    const QString code = codeOf(symbol, order->symbolCode);
    const QString id = QStringLiteral("Order#") + order->clOrdId;
    // No size and no time in force: the order keeps both.
    const QString text = id + QStringLiteral(" Failed Modify ") + sideWordOf(order->side) + QLatin1Char(' ')
                         + typeNameOf(order->type) + QLatin1Char(' ') + code + QStringLiteral(" -> Price:")
                         + priceText(trade.price.value_or(0), symbol) + QStringLiteral(" SL:")
                         + priceText(trade.sl.value_or(0), symbol) + QStringLiteral(" TP:")
                         + priceText(trade.tp.value_or(0), symbol) + QLatin1Char(' ') + errorTextOf(error);
    // The size goes into the structured notice even though the text leaves it out, and the price
    // is the one that was refused, not the one the order still works at.
    OrderCommonFunction::_showNotice(NoticeAction::replace, lotSizeOf(symbol), text, NoticeOutcome::failed,
                                     NoticeExactPrice{trade.price.value_or(0), noticeDecimalsOf(symbol)}, code,
                                     order->ordQty, &error, id, order->type);
}

void rejectedDelete(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request)
{
    const std::optional<mds::Order> order = OrderPoolLookup::orderOf(loginOf(request), orderNumberOf(request));
    if (!order)
        return;
    const mds::SymbolPtr symbol = symbolOf(order->symbol, order->symbolCode);
    const QString code = codeOf(symbol, order->symbolCode);
    const QString id = QStringLiteral("Order#") + order->clOrdId;
    const QString text = id + QStringLiteral(" Failed Cancel ") + sideWordOf(order->side) + QLatin1Char(' ')
                         + typeNameOf(order->type) + QLatin1Char(' ') + code + QLatin1Char(' ') + errorTextOf(error);
    // _workingPriceOf reads the decimals from the order's symbol, so a copy gets the symbol found
    // above. With the pooled order as it is, a lost symbol would round the price to 2 decimals.
    mds::Order priced = *order;
    priced.symbol = symbol;
    OrderCommonFunction::_showNotice(NoticeAction::cancel, lotSizeOf(symbol), text, NoticeOutcome::failed,
                                     OrderCommonFunction::_workingPriceOf(priced), code, order->ordQty, &error, id,
                                     order->type);
}

} // namespace

void OrderCommonFunction::mtMsgTicketRejectRequest(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request)
{
    // A request without a type becomes -1 and falls to the default, which neither shows nor logs
    // anything. A new refusal type needs its own case here.
    switch (request.trade.type.value_or(-1)) {
    case 66:
    case 67: rejectedOpen(error, request.trade); break;
    case 70:
    case 73: rejectedClose(error, request); break;
    case 71: rejectedModify(error, request); break;
    case 72: rejectedDelete(error, request); break;
    default: break;
    }
}

void OrderCommonFunction::mtMsgOrderModify(const mds::ReqConfirmInfo &request, const mds::Order &order,
                                           const QString &symbolCode)
{
    const mds::Trade &trade = request.trade;
    // Account, symbol code, request type and order number must all match, so offering a request to
    // an order it does not name has no effect. A missing type is unequal to 203 and is refused as
    // well.
    if (!ofSignedInAccount(request) || trade.symbol.value_or(QString()) != symbolCode || trade.type != 203
        || !trade.order || orderNumberOf(request) != order.clOrdId)
        return;
    const mds::SymbolPtr symbol = symbolOf(order.symbol, order.symbolCode);
    // The size is the one in the confirmed request, in bridge volume, and not the pooled order's
    // quantity.
    const double quantity = double(trade.volume.value_or(0)) * multiplierOf(symbol);
    const QString id = QStringLiteral("Order#") + orderNumberOf(request);
    // The side comes from the order, but the type word comes from the request's command; the
    // structured notice below takes the order's type instead.
    const QString text = id + QStringLiteral(" Replace ") + sideWordOf(order.side) + QLatin1Char(' ')
                         + lotsText(quantity, symbol) + quantityText(quantity) + QLatin1Char(' ') + symbolCode
                         + QStringLiteral(" at ") + priceText(trade.price.value_or(0), symbol) + QLatin1Char(' ')
                         + typeWordOfCmd(trade.cmd) + requestSlTpText(trade, symbol) + tifText(trade.tif);
    // The null error keeps this out of the refusal log.
    _showNotice(NoticeAction::replace, lotSizeOf(symbol), text, NoticeOutcome::sent,
                NoticeExactPrice{trade.price.value_or(0), noticeDecimalsOf(symbol)}, symbolCode, quantity, nullptr, id,
                order.type);
}

void OrderCommonFunction::mtMsgOrderCancel(const mds::ReqConfirmInfo &request)
{
    const mds::Trade &trade = request.trade;
    // No order is passed in to compare with, so account and type are the whole filter.
    if (!ofSignedInAccount(request) || trade.type != 204)
        return;
    const QString code = trade.symbol.value_or(QString());
    // Side, price and size are read from the request, so the line can be built after the order has
    // left the pool. Without a symbol it still goes out, with a multiplier of 1 and prices at 6
    // decimals.
    const mds::SymbolPtr symbol = symbolByName(code);
    const double quantity = double(trade.volume.value_or(0)) * multiplierOf(symbol);
    const QString id = QStringLiteral("Order#") + orderNumberOf(request);
    const QString text = id + QStringLiteral(" Cancel ") + sideWordOfCmd(trade.cmd) + QLatin1Char(' ')
                         + lotsText(quantity, symbol) + quantityText(quantity) + QLatin1Char(' ') + code
                         + QStringLiteral(" at ") + priceText(trade.price.value_or(0), symbol) + QLatin1Char(' ')
                         + typeWordOfCmd(trade.cmd) + requestSlTpText(trade, symbol) + tifText(trade.tif);
    _showNotice(NoticeAction::cancel, lotSizeOf(symbol), text, NoticeOutcome::sent,
                NoticeExactPrice{trade.price.value_or(0), noticeDecimalsOf(symbol)}, code, quantity, nullptr, id,
                _mtPendingOrderType(request));
}

void OrderCommonFunction::mtMsgTicketModify(const mds::ReqConfirmInfo &request, const QString &symbolCode,
                                            const mds::Ticket &ticket)
{
    const mds::Trade &trade = request.trade;
    // The same filter as for a modified order, here against the ticket's number and type 202.
    if (!ofSignedInAccount(request) || trade.symbol.value_or(QString()) != symbolCode || trade.type != 202
        || !trade.order || orderNumberOf(request) != ticket.tktId)
        return;
    const mds::SymbolPtr symbol = symbolOf(ticket.symbol, ticket.symbolCode);
    const double quantity = ticket.openQty;
    const QString id = QStringLiteral("Ticket#") + ticket.tktId;
    // The left side of the arrow is read from the ticket, so call this before the confirmed levels
    // are written into it; otherwise old and new would read the same.
    const QString text = id + QStringLiteral(" Modify SL/TP ") + sideWordOf(ticket.side) + QLatin1Char(' ')
                         + lotsText(quantity, symbol) + quantityText(quantity) + QLatin1Char(' ') + symbolCode
                         + ticketSlTpChangeText(ticket, trade, symbol) + tifText(trade.tif);
    // The order type is left at its default, na, because a ticket is not a working order.
    _showNotice(NoticeAction::sltp, lotSizeOf(symbol), text, NoticeOutcome::sent, slTpPriceOf(trade, symbol),
                symbolCode, quantity, nullptr, id);
}

// Unlike the confirmed changes above, this checks neither account nor number, so the caller must
// hand over the right ticket. The size is its open quantity at the time of the call; a ticket
// already reduced by the close would show what is left.
void OrderCommonFunction::mtMsgTicketClose(const mds::Ticket &ticket, mds::TimeInForce tif)
{
    const mds::SymbolPtr symbol = symbolOf(ticket.symbol, ticket.symbolCode);
    const QString code = codeOf(symbol, ticket.symbolCode);
    const double quantity = ticket.openQty;
    const QString id = QStringLiteral("Ticket#") + ticket.tktId;
    const QString text = id + QStringLiteral(" Close ") + lotsText(quantity, symbol) + quantityText(quantity)
                         + QLatin1Char(' ') + code + QStringLiteral(" SL:") + priceText(ticketSl(ticket), symbol)
                         + QStringLiteral(" TP:") + priceText(ticketTp(ticket), symbol) + tifText(tif);
    _showNotice(NoticeAction::unknown, lotSizeOf(symbol), text, NoticeOutcome::sent, NoticeMarketPrice{}, code,
                quantity, nullptr, id);
}

mds::OrderType OrderCommonFunction::_mtPendingOrderType(const mds::ReqConfirmInfo &request)
{
    // The pooled order comes first because it can tell more than the command, such as a threshold
    // order. Once it has left the pool, the command decides: 4 or 5 gives stop.
    if (const std::optional<mds::Order> order = OrderPoolLookup::orderOf(loginOf(request), orderNumberOf(request)))
        return order->type;
    return orderTypeOfCmd(request.trade.cmd);
}

NoticePrice OrderCommonFunction::_workingPriceOf(const mds::Order &order)
{
    // A stop order with stop price 1.105 gives 1.105 whatever its other price; with a stop price
    // of 0 it falls back to px, which the other types use directly.
    const double price = order.type == mds::OrderType::stop && order.stopPx > 0 ? order.stopPx : order.px;
    // Written as a negated comparison so that a NaN also ends as unknown.
    if (!(price > 0))
        return NoticeUnknownPrice{};
    return NoticeExactPrice{price, noticeDecimalsOf(order.symbol)};
}

void OrderCommonFunction::_showNotice(NoticeAction action, std::optional<double> lotSize, const QString &text,
                                      NoticeOutcome outcome, const NoticePrice &price, const QString &symbolCode,
                                      double quantity, const mds::HalvexErrInfo *errInfo, const QString &id,
                                      mds::OrderType orderType)
{
    // Logged before the toast setting is looked at, so a refusal leaves a trace even when the user
    // has turned these messages off.
    if (errInfo)
        Log::i(QStringLiteral("[MTNOTICE] ") + toString(action) + QLatin1Char('/') + toString(outcome)
               + QLatin1Char(' ') + id + QLatin1Char(' ') + symbolCode + QStringLiteral(" rejected: ")
               + errorTextOf(*errInfo) + QStringLiteral(" (code ") + QString::number(errInfo->code)
               + (errInfo->noErrInfo ? QStringLiteral(", no ErrInfo") : QString()) + QLatin1Char(')'));
    OrderNotice notice;
    // The notice carries the time it is built on this clock, not a stamp from the bridge.
    notice.time = NoticeTime::fromInstant(mds::Clock::instance().nowUtc());
    notice.action = action;
    notice.outcome = outcome;
    notice.pendingType = OrderNoticeAdapter::pendingTypeOf(orderType);
    // Empty ids and codes are left unset, so the notice can tell a missing one from an empty text;
    // a refused open arrives here without an id.
    if (!id.isEmpty())
        notice.id = id;
    if (!symbolCode.isEmpty())
        notice.sym = symbolCode;
    notice.quantity = OrderNoticeAdapter::quantityOf(quantity, lotSize);
    notice.price = price;
    // A reason is set for failures alone; the confirmed notices pass no error to take one from.
    if (outcome == NoticeOutcome::failed)
        notice.reason = OrderNoticeAdapter::reasonOf(errInfo);
    // The finished English line travels beside the structured fields, and OrderNoticeTexts makes
    // the text that is shown from the notice as a whole.
    notice.plainText = text;
    _showMsg(OrderNoticeTexts::rendered(notice));
}

void OrderCommonFunction::_showMsg(const QString &text)
{
    // A setting that has not been loaded yet counts as on, so early notices are not lost.
    if (!SettingsDataManager::instance().showOrderEntryMessage.value_or(true))
        return;
    ToastUtilsDesktop::show(text);
}
