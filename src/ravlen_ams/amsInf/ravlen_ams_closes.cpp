/*
 * Turns requests to close a ticket, a position or a selection of them into orders for _placeOrder,
 * and sends the markers that accompany bulk actions. Bulk closing has two phases: a capture
 * records ids, sides and quantities, and the later send checks them against the live pools,
 * closing no more than was captured and is still open. closePosition sends one order for a
 * position without tickets, or one closeTicket for each usable ticket, and combineCloses folds
 * those futures into a single result.
 */
#include "ravlen_ams/amsInf/ravlen_ams.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ams {

using mds::OrderMsgType;
using mds::OrderSide;
using mds::OrderType;
using mds::RequestResult;

namespace {

// Set on closes that start a new order. A close that replaces an existing closing order keeps the
// destination that order already has.
const QString kExecDst = QStringLiteral("ZOZE");

// Rejects zero, negative, infinite and NaN quantities. It is applied at capture and again at
// sending, because a ticket may have been closed in between.
bool isOpenQuantity(double quantity)
{
    return std::isfinite(quantity) && quantity > 0;
}

RequestResult localFailure(const QString &text)
{
    return mds::HalvexClientAPI::customErrorBizApiRet3(text);
}

// A close with a slippage goes as a limit order priced that many pips past the quote the
// trade closes against; without a slippage it goes at market.
void applySlippagePrice(mds::Order &order, OrderSide tradeSide, const mds::Symbol *symbol,
                        std::optional<double> limitPrice, std::optional<double> slippage)
{
    // Leaves the caller's market type and price alone, so a limit price given without a slippage
    // has no effect.
    if (!slippage)
        return;
    order.type = OrderType::limit;
    // An explicit limit price wins over the quote, and slpg is then left as it was.
    if (limitPrice) {
        order.px = *limitPrice;
        return;
    }
    // This is the side of the trade being closed, not of the closing order. A buy is closed by
    // selling at the bid, so its limit lies below the quote and its slippage is negative; a sell
    // is the mirror image at the ask.
    const bool buy = tradeSide == OrderSide::buy;
    order.slpg = buy ? -*slippage : *slippage;
    if (!symbol)
        return;
    // With pip 4 and a slippage of 3 the step is 3 * 0.0001 = 0.0003. Closing a buy at bid 1.1000
    // gives a limit of 1.0997; closing a sell at ask 1.1002 gives 1.1005.
    const double step = *slippage * std::pow(0.1, symbol->pip);
    if (buy)
        order.px = symbol->bid - step;
    else if (tradeSide == OrderSide::sell)
        order.px = symbol->ask + step;
}

} // namespace

// Closes one ticket, wholly or in part. With no closing order in the order pool it sends a new
// opposite order tied to the ticket; otherwise it rewrites that closing order by cancel-replace.
// The quantity is not capped here, so callers that hold an older figure limit it first.
QCoro::Task<OrderResult> RavlenAMS::closeTicket(QString account, QString ticketId, QString comment,
                                                CloseOptions options)
{
    const mds::Ticket *held = _positionPool->getTicket(account, ticketId);
    if (!held)
        co_return OrderResult(localFailure(QStringLiteral("Ticket does not exist")));
    // From here on the code works with a copy, so nothing below depends on the pool's pointer
    // staying valid.
    const mds::Ticket ticket = held->getClone();
    const mds::SymbolPtr symbol = ticket.symbol ? ticket.symbol : findSymbolByName(ticket.symbolCode);
    const double quantity = options.closeQuantity ? *options.closeQuantity : ticket.openQty;

    std::optional<mds::Order> closing = _orderPool->getClosingOrder(ticket.account, ticket.tktId);
    mds::Order order;
    if (!closing) {
        order.msgType = OrderMsgType::TypeNew;
        order.type = OrderType::market;
        order.side = ticket.side == OrderSide::buy ? OrderSide::sell : OrderSide::buy;
        order.ordQty = quantity;
        order.ordUser = account;
        order.account = account;
        order.symbol = symbol;
        order.symbolCode = symbol ? symbol->code : ticket.symbolCode;
        order.execDst = kExecDst;
        order.tif = mds::TimeInForce::IOC;
        order.execInst = mds::ExecInst::PartialFill;
        applySlippagePrice(order, ticket.side, symbol.get(), options.limitPrice, options.slippage);
        order.tktId = ticketId;
        order.refTktId = ticketId;
        order.tktType = mds::TicketType::toClose;
        order.comment = comment;
    } else {
        // The stop-loss/take-profit order becomes the close instead of a second closing order.
        order = std::move(*closing);
        // The order taken from the pool still carries its stop-loss and take-profit prices. Both
        // are zeroed so that they do not travel with the close, while its ids and other fields are
        // kept.
        order.msgType = OrderMsgType::TypeCancelReplace;
        order.type = OrderType::market;
        order.px = 0;
        order.px2 = 0;
        order.tif = mds::TimeInForce::IOC;
        order.execInst = mds::ExecInst::Netting;
        order.comment = comment;
        order.ordQty = quantity;
        // Has to follow the resets above: it may turn the type back into limit and fill px, which
        // would otherwise be overwritten by market and 0.
        applySlippagePrice(order, ticket.side, symbol.get(), options.limitPrice, options.slippage);
    }
    const OrderResult result = co_await _placeOrder(std::move(order));
    co_return OrderResult(result);
}

// Records the tickets as they are now and returns a sender for later use, along with the ids it
// captured. Ids that are repeated, unknown or have nothing open are left out, so a caller can
// compare the list with what it asked for.
std::pair<RavlenAMS::TicketCloseSender, QStringList> RavlenAMS::captureTicketCloses(const QString &account,
                                                                                    const QStringList &ticketIds)
{
    std::vector<TicketCloseTarget> targets;
    QStringList captured;
    for (const QString &id : ticketIds) {
        if (captured.contains(id))
            continue;
        const mds::Ticket *ticket = _positionPool->getTicket(account, id);
        if (!ticket || !isOpenQuantity(ticket->openQty))
            continue;
        targets.push_back({id, ticket->openQty, ticket->side});
        captured << id;
    }
    // The user confirms between capture and send; the pools may be gone by then.
    std::weak_ptr<int> lifetime = _lifetime;
    // The sender may outlive this call, so the account and the targets are captured by value. The
    // lifetime is held weakly, because a shared pointer would keep the token alive and expired()
    // would never become true.
    TicketCloseSender send = [this, lifetime, account, targets](const QString &comment) {
        std::vector<OrderFuture> futures;
        // Must come before any use of the pools, since this may already be destroyed.
        if (lifetime.expired())
            return futures;
        for (const TicketCloseTarget &target : targets) {
            const mds::Ticket *ticket = _positionPool->getTicket(account, target.ticketId);
            // A ticket that now has the other side is no longer the one the user confirmed, so it
            // is skipped like one that is gone.
            if (!ticket || !isOpenQuantity(ticket->openQty) || ticket->side != target.side)
                continue;
            CloseOptions options;
            // Takes the smaller of the two quantities. Captured 3000 and now 2000 closes 2000;
            // captured 3000 and now 5000 still closes 3000.
            options.closeQuantity = std::min(target.quantity, ticket->openQty);
            futures.push_back(OrderFuture::of(closeTicket(account, target.ticketId, comment, options)));
        }
        return futures;
    };
    return {std::move(send), captured};
}

// Takes one snapshot per distinct symbol code with something to close. The returned ids cover
// tickets only, so a position without tickets yields a snapshot but adds no id.
std::pair<std::vector<PositionCloseSnapshot>, QStringList> RavlenAMS::capturePositionCloses(
    const QString &account, const std::vector<mds::SymbolPtr> &symbols) const
{
    std::vector<PositionCloseSnapshot> snapshots;
    QStringList claimed;
    QSet<QString> seenSymbols;
    QSet<QString> claimedSet;
    for (const mds::SymbolPtr &symbol : symbols) {
        if (!symbol || seenSymbols.contains(symbol->code))
            continue;
        seenSymbols.insert(symbol->code);
        const Position *position = _positionPool->getPosition(account, symbol->code);
        if (!position)
            continue;
        std::vector<TicketCloseTarget> targets;
        if (position->tickets.empty()) {
            if (!isOpenQuantity(position->quantity))
                continue;
        } else {
            // The set answers the duplicate test, while the list keeps the ids in the order they
            // were found.
            for (const auto &[id, ticket] : position->tickets) {
                if (!ticket || !isOpenQuantity(ticket->openQty) || claimedSet.contains(id))
                    continue;
                targets.push_back({id, ticket->openQty, ticket->side});
                claimedSet.insert(id);
                claimed << id;
            }
            // A snapshot without targets is read by closePosition as a net close. Letting one
            // through for a position that has tickets would change its meaning, so the position is
            // skipped.
            if (targets.empty())
                continue;
        }
        PositionCloseSnapshot snapshot;
        snapshot.account = account;
        snapshot.symbol = symbol;
        snapshot.sym = symbol->code;
        // Lets closePosition tell this position from a later one in the same symbol.
        snapshot.positionIdentity = position->identity;
        snapshot.quantity = position->quantity;
        snapshot.side = position->side;
        snapshot.tickets = std::move(targets);
        snapshots.push_back(std::move(snapshot));
    }
    return {std::move(snapshots), claimed};
}

// Closes a position by one net order or ticket by ticket. With a snapshot, only what was captured
// and still matches is closed; without one, the live position decides. An onCloseRequest callback
// receives each future before it is awaited here.
QCoro::Task<OrderResult> RavlenAMS::closePosition(QString account, mds::SymbolPtr symbol,
                                                  PositionCloseOptions options)
{
    const QString sym = symbol ? symbol->code : QString();
    Position *position = _positionPool->getPosition(account, sym);
    const std::optional<PositionCloseSnapshot> &snapshot = options.snapshot;
    if (snapshot && (snapshot->account != account || snapshot->sym != sym))
        co_return OrderResult(localFailure(QStringLiteral("Position close snapshot does not match")));
    if (!position)
        co_return OrderResult(localFailure(QString()));

    // The snapshot decides the kind of close when there is one, so a position captured without
    // tickets is not switched to ticket closes if tickets have appeared since.
    const bool netClose = snapshot ? snapshot->tickets.empty() : position->tickets.empty();
    if (netClose) {
        std::optional<double> closeQuantity = options.closeQuantity;
        if (snapshot) {
            // Everything that identifies the captured position must still hold: same identity,
            // symbol and side, still no tickets, and a quantity left to close. Otherwise the order
            // could open or enlarge a position instead of closing one.
            const bool stillTheTarget = position->identity == snapshot->positionIdentity && position->sym == snapshot->sym
                                        && position->tickets.empty() && position->side == snapshot->side
                                        && isOpenQuantity(position->quantity);
            if (!stillTheTarget)
                co_return OrderResult(localFailure(QStringLiteral("No position close targets remain")));
            // Replaces any closeQuantity from the options. Captured 10000 with 4000 left closes
            // 4000.
            closeQuantity = std::min(snapshot->quantity, position->quantity);
        }
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // quantities.
        if (!(position->quantity > 0))
            co_return OrderResult(localFailure(QString()));
        mds::Order order;
        order.msgType = OrderMsgType::TypeNew;
        order.type = OrderType::market;
        order.side = position->side != OrderSide::buy ? OrderSide::buy : OrderSide::sell;
        order.ordQty = closeQuantity ? *closeQuantity : position->quantity;
        applySlippagePrice(order, position->side, position->symbol.get(), options.limitPrice, options.slippage);
        order.ordUser = account;
        order.account = account;
        order.symbol = position->symbol;
        order.symbolCode = position->sym;
        order.execDst = kExecDst;
        order.tif = mds::TimeInForce::IOC;
        order.execInst = mds::ExecInst::PartialFill;
        order.tktId = QString();
        order.tktType = mds::TicketType::na;
        if (options.bulkCloseId)
            order.comment = *options.bulkCloseId;
        // Wrapped as a future so that the callback and the await below share one request instead
        // of sending twice.
        const OrderFuture future = OrderFuture::of(_placeOrder(std::move(order)));
        if (options.onCloseRequest)
            options.onCloseRequest(future);
        const OrderResult result = co_await future;
        co_return OrderResult(result);
    }

    // The ids are copied out first, so the loop that sends does not walk the position's ticket
    // container itself.
    QStringList ids;
    if (snapshot) {
        for (const TicketCloseTarget &target : snapshot->tickets)
            ids << target.ticketId;
    } else {
        for (const auto &[id, ticket] : position->tickets)
            ids << id;
    }
    const QString comment = options.bulkCloseId ? *options.bulkCloseId : QStringLiteral("closeall");
    std::vector<OrderFuture> closes;
    for (const QString &id : ids) {
        // A close sent below may not change the position synchronously, but look it up anew
        // each time rather than hold an iterator across the sends.
        const std::shared_ptr<mds::Ticket> *found = position->tickets.find(id);
        if (!found || !*found)
            continue;
        const mds::Ticket &ticket = **found;
        const TicketCloseTarget *target = snapshot ? snapshot->target(id) : nullptr;
        // With a snapshot, a ticket whose side has changed since the capture is left alone; the
        // test after this one drops those with nothing open.
        if (target && (!std::isfinite(ticket.openQty) || ticket.side != target->side))
            continue;
        if (!(ticket.openQty > 0))
            continue;
        CloseOptions closeOptions;
        // Without a target closeQuantity stays unset and closeTicket takes the full open quantity.
        // No slippage is passed either, so these closes go at market.
        if (target)
            closeOptions.closeQuantity = std::min(target->quantity, ticket.openQty);
        const OrderFuture future = OrderFuture::of(closeTicket(ticket.account, id, comment, closeOptions));
        closes.push_back(future);
        if (options.onCloseRequest)
            options.onCloseRequest(future);
    }
    // combineCloses would report success for an empty list, so having nothing to close has to be
    // turned into a failure here.
    if (closes.empty())
        co_return OrderResult(localFailure(QString()));
    const OrderResult combined = co_await combineCloses(std::move(closes));
    co_return OrderResult(combined);
}

// Awaits every close before judging any, so the answer comes only when all have finished. The
// first bad result in list order decides: ok, failed, none returns the failed one's own result,
// while ok, none, failed returns the general text.
QCoro::Task<OrderResult> RavlenAMS::combineCloses(std::vector<OrderFuture> closes)
{
    std::vector<OrderResult> results;
    results.reserve(closes.size());
    for (const OrderFuture &close : closes) {
        const OrderResult result = co_await close;
        results.push_back(result);
    }
    for (const OrderResult &result : results) {
        if (!result)
            co_return OrderResult(localFailure(QStringLiteral("Position close failed")));
        if (!result->ok)
            co_return OrderResult(*result);
    }
    co_return OrderResult(mds::HalvexClientAPI::customSuccessBizApiRet3());
}

QString RavlenAMS::newBulkCloseId()
{
    // The random part tells apart ids made in the same millisecond; it names the orders of one
    // bulk action, so it comes from the system's secure generator.
    const qint64 nowMs = mds::Clock::instance().nowMs();
    const quint32 random = QRandomGenerator::system()->bounded(65535u);
    // Neither part is padded, so the length varies: a random 35 adds "z", 36 adds "10" and 1295
    // adds "zz".
    return QStringLiteral("BC") + QString::number(nowMs, 36) + QString::number(random, 36);
}

QCoro::Task<RequestResult> RavlenAMS::sendBulkCloseMarker(QString account, QString bulkCloseId, QString scope,
                                                          QStringList ticketIds)
{
    mds::HalvexClientAPI *api = _api;
    if (!api)
        co_return localFailure(QString());
    const RequestResult result = co_await api->bulkCloseMarker(account, bulkCloseId, scope, ticketIds);
    // Two names are accepted because the rejection's hint may name either the enclosing message or
    // the request inside it.
    co_return _allowUnsupportedMarker(result, {QStringLiteral("EnclosedMsg"), QStringLiteral("BulkCloseReq")});
}

QCoro::Task<RequestResult> RavlenAMS::sendBulkCancelMarker(QString account, QString bulkCloseId, QString scope,
                                                           QStringList orderIds)
{
    mds::HalvexClientAPI *api = _api;
    if (!api)
        co_return localFailure(QString());
    // The cancel marker has its text composed here and goes out as a general enclosed message, so
    // only that message name is accepted in a rejection.
    const QString text = mds::BulkCloseMarker::compose(scope, orderIds);
    const RequestResult result =
        co_await api->sendEnclosedMsg(account, bulkCloseId, QStringLiteral("BulkCancel"), text);
    co_return _allowUnsupportedMarker(result, {QStringLiteral("EnclosedMsg")});
}

// Turns exactly one kind of failure into success: a Reject reply whose ErrInfo has code 10 and a
// hint equal to one of the names. Other failures come back unchanged, so real errors still reach
// the caller.
RequestResult RavlenAMS::_allowUnsupportedMarker(RequestResult result, const QStringList &names)
{
    if (result.ok)
        return result;
    const Json &reply = result.reply;
    // The object test comes first because looking up a key makes sense only on an object.
    if (!reply.is_object() || reply.value("MT", Json()) != "Reject")
        return result;
    const auto info = reply.find("ErrInfo");
    if (info == reply.end() || !info->is_object())
        return result;
    // The code may arrive as the text "10" or the number 10; both become the same string here. A
    // missing or null code leaves it empty and so does not match.
    QString code;
    if (const auto it = info->find("code"); it != info->end()) {
        if (it->is_string())
            code = QString::fromStdString(it->get<std::string>());
        else if (it->is_number_integer())
            code = QString::number(it->get<qint64>());
        else if (!it->is_null())
            code = QString::fromStdString(it->dump());
    }
    const auto hint = info->find("hint");
    const QString hintText =
        hint != info->end() && hint->is_string() ? QString::fromStdString(hint->get<std::string>()) : QString();
    if (code == QLatin1String("10") && names.contains(hintText))
        return mds::HalvexClientAPI::customSuccessBizApiRet3();
    return result;
}

// Forwards to the request API without checking the symbol or the tickets; the one failure decided
// here is having no API.
QCoro::Task<RequestResult> RavlenAMS::mergeTickets(QString account, mds::SymbolPtr symbol, QStringList ticketIds)
{
    mds::HalvexClientAPI *api = _api;
    if (!api)
        co_return localFailure(QString());
    const RequestResult result = co_await api->mergeTickets(account, symbol, ticketIds);
    co_return RequestResult(result);
}

} // namespace ams
