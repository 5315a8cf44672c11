/*
 * Derives the texts of an execution report in two stages: tradeInfoTuple() settles the trade
 * event, and the other texts are chosen by that event. For ticket reports ticketTradeInfo()
 * settles event and text together, in passes where a later one overrides an earlier one: order
 * type first, then deals, then rejects. Other reports get their event from the exec type and
 * comment, and their text from orderActionMessage(). Nothing is cached, so the public methods
 * without an event argument work the event out again, while lastMsg() does it once and passes it
 * on.
 */
#include "business/books/execution_report_extend.h"

#include "business/books/message_event_define.h"
#include "business/books/message_history_value_format.h"

#include <ravlen_mds/business/execution_report.h>

#include <algorithm>

namespace {

using T = TradeEventType;

bool isDeal(T event)
{
    return event == T::filled || event == T::distributed || event == T::allocated || event == T::merged;
}

// Both na values mean that no time in force is given; tifName() has no text for them, so callers
// test here before adding a blank and the name.
bool isSet(mds::TimeInForce tif)
{
    return tif != mds::TimeInForce::na && tif != mds::TimeInForce::na2;
}

QString tifName(mds::TimeInForce tif)
{
    switch (tif) {
    case mds::TimeInForce::GTC: return QStringLiteral("GTC");
    case mds::TimeInForce::IOC: return QStringLiteral("IOC");
    case mds::TimeInForce::FOK: return QStringLiteral("FOK");
    case mds::TimeInForce::na:
    case mds::TimeInForce::na2: break;
    }
    return {};
}

// Limit and stop orders wait at a price of their own, so their texts name that price instead of
// "at Market".
bool isPending(mds::OrderType type)
{
    return type == mds::OrderType::limit || type == mds::OrderType::stop;
}

const QString &marketText()
{
    static const QString text = QStringLiteral("at Market");
    return text;
}

} // namespace

ExecutionReportExtend::ExecutionReportExtend(const mds::ExecutionReport &report, mds::ExecutionMode executionMode)
    : _report(report), _executionMode(executionMode)
{
}

int ExecutionReportExtend::priceDecimals() const
{
    // A symbol with 5 decimals gives 5, one with 0 gives 2, and a report without a symbol gives 2.
    return _report.symbol ? std::max(_report.symbol->priceDecimals, 2) : 2;
}

bool ExecutionReportExtend::isTicketReport() const
{
    return _report.actionType == mds::ActionType::ticket;
}

bool ExecutionReportExtend::isRejected() const
{
    return _report.execType == mds::ExecType::Rejected;
}

QString ExecutionReportExtend::price(double value) const
{
    return MessageHistoryValueDoubleFormat::formatValue(value, priceDecimals());
}

QString ExecutionReportExtend::targetText(double stopLoss, double takeProfit) const
{
    return QStringLiteral("-> SL: ") + price(stopLoss) + QStringLiteral(" TP: ") + price(takeProfit);
}

QString ExecutionReportExtend::changeText(double oldStopLoss, double oldTakeProfit, double stopLoss,
                                          double takeProfit) const
{
    return QStringLiteral("SL: ") + price(oldStopLoss) + QStringLiteral(" TP: ") + price(oldTakeProfit)
           + QLatin1Char(' ') + targetText(stopLoss, takeProfit);
}

QString ExecutionReportExtend::fillText() const
{
    // The last price is used when there is one; 0 means none, and the order's price takes its
    // place.
    return QStringLiteral("at ") + price(_report.lastPx != 0 ? _report.lastPx : _report.px);
}

QString ExecutionReportExtend::pendingText() const
{
    const bool stop = _report.ordType == mds::OrderType::stop;
    // For a stop order stopPx wins over both other prices. With lastPx 0, px 1.25 and stopPx 1.30
    // a stop shows 1.30, while a limit shows 1.25.
    double q = _report.lastPx != 0 ? _report.lastPx : _report.px;
    if (stop && _report.stopPx != 0)
        q = _report.stopPx;
    return QStringLiteral("at ") + price(q) + (stop ? QStringLiteral(" Stop") : QStringLiteral(" Limit"));
}

ExecutionReportExtend::SlTp ExecutionReportExtend::_ticketActionSLTP() const
{
    const mds::ExecutionReport &r = _report;
    // Each pair is replaced as a whole and only when both its figures are 0. With sl 0, tp 0, px
    // 1.10 and px2 1.20 the new pair is 1.10 and 1.20; with sl 0 and tp 1.20 the stop loss stays
    // 0, whatever px holds.
    SlTp values{r.sl, r.tp, r.origSl, r.origTp};
    if (r.sl == 0 && r.tp == 0) {
        values[0] = r.px;
        values[1] = r.px2;
    }
    if (r.origSl == 0 && r.origTp == 0) {
        values[2] = r.origPx;
        values[3] = r.origPx2;
    }
    return values;
}

ExecutionReportExtend::TradeInfo ExecutionReportExtend::tradeInfoTuple() const
{
    // The text stays empty here because an order's text needs the event first;
    // orderActionMessage() builds it from there.
    if (!isTicketReport())
        return {MessageEventDefine::getOrderEventStrByExecType(_report.execTypeText, _report.comment), {}, true};
    return ticketTradeInfo();
}

// Chooses event and text from which of the old and new pairs are set and from the order types now
// and before. The passes must keep their order: the deal and reject passes overwrite what the
// first one chose, but neither touches include.
ExecutionReportExtend::TradeInfo ExecutionReportExtend::ticketTradeInfo() const
{
    using D = MessageEventDefine;
    const mds::ExecutionReport &r = _report;
    const QString &execType = r.execTypeText;
    const QString &comment = r.comment;
    const auto [newSl, newTp, oldSl, oldTp] = _ticketActionSLTP();
    // NaN is "not 0" here: a figure that is no number still counts as set.
    const bool hadOld = oldSl != 0 || oldTp != 0;
    const bool hasNew = newSl != 0 || newTp != 0;
    // This combination marks reports that two of the branches below keep out of the trade
    // messages.
    const bool cancelledByX = execType == QLatin1String("4") && comment == QLatin1String("X");

    TradeInfo info;
    if (r.ordType == mds::OrderType::threshold) {
        // The report is on the ticket's stop-loss and take-profit order.
        if (hadOld && hasNew && r.origOrdType == mds::OrderType::threshold) {
            // A cancel still carries a new pair that is not zero, or this branch would not be
            // reached, so zeros are passed outright to show the removal.
            if (r.refEvent.toLower() == QLatin1String("cancel")) {
                info.event = D::modifyTicketZeroSettingSLAndTPEventStrByExecType(execType);
                info.text = info.event == T::modifyConfirmed ? targetText(0, 0) : changeText(oldSl, oldTp, 0, 0);
            } else {
                info.event = D::modifyTicketInitialExitSLAndTPEventStrByExecType(execType);
                // A confirmed change names one pair only: the new one when the report has no
                // comment, the old one when it has. Other events show the step from old to new.
                if (info.event == T::modifyConfirmed)
                    info.text = comment.isEmpty() ? targetText(newSl, newTp) : targetText(oldSl, oldTp);
                else
                    info.text = changeText(oldSl, oldTp, newSl, newTp);
            }
        } else if (hadOld && hasNew) {
            // Both pairs are set, but the order before was not a threshold order, so this counts
            // as a first setting of stop loss and take profit. The old figures appear only in
            // events other than enter and modifyConfirmed.
            info.event = D::modifyTicketInitialNoSLAndTPEventStrByExecType(execType, comment);
            info.text = info.event == T::enter || info.event == T::modifyConfirmed
                            ? targetText(newSl, newTp)
                            : changeText(oldSl, oldTp, newSl, newTp);
            info.include = !(info.event == T::modifyConfirmed && cancelledByX);
        } else if (hadOld) {
            // Only the old pair is set, so the new figures print as zeros: stop loss and take
            // profit are being taken off.
            info.event = D::modifyTicketZeroSettingSLAndTPEventStrByExecType(execType);
            info.text = info.event == T::modifyConfirmed ? targetText(newSl, newTp)
                                                         : changeText(oldSl, oldTp, newSl, newTp);
        } else if (r.origOrdType == mds::OrderType::market) {
            // With no old pair and a market order before, the report is read as a close of the
            // ticket, even if a new pair is set.
            info.event = D::closeTicketInitialExitSLAndTPEventStrByExecType(execType);
            info.text = marketText();
            info.include = !cancelledByX;
        } else {
            info.event = D::modifyTicketInitialNoSLAndTPEventStrByExecType(execType, comment);
            info.text = info.event == T::enter || info.event == T::modifyConfirmed
                            ? targetText(newSl, newTp)
                            : changeText(oldSl, oldTp, newSl, newTp);
        }
    } else {
        // A close of the ticket by a market, limit or stop order.
        info.event = hadOld ? D::closeTicketInitialExitSLAndTPEventStrByExecType(execType)
                            : D::closeTicketInitialNoSLAndTPEventStrByExecType(execType);
        // The event name is lower-cased first, so "Enter" and "enter" both match. A limit or stop
        // order shows its price only while being entered or replaced; otherwise the close reads
        // "at Market".
        const QString refEvent = r.refEvent.toLower();
        info.text = isPending(r.ordType) && (refEvent == QLatin1String("enter") || refEvent == QLatin1String("replace"))
                        ? pendingText()
                        : marketText();
    }

    // Deals show where they were done.
    if (info.event == T::filled && r.refMsgType == QLatin1String("order")) {
        // One positive figure is enough to print both. With an old stop loss of 1.10 and a take
        // profit of 0, the zero is printed too.
        info.text = fillText();
        if (oldSl > 0 || oldTp > 0)
            info.text += QStringLiteral(" SL: ") + price(oldSl) + QStringLiteral(" TP: ") + price(oldTp);
    } else if (isDeal(info.event)) {
        info.text = fillText();
    }

    // Rejects show what was asked for.
    if (isRejected()) {
        // This pass runs last because each of its branches replaces both event and text. The order
        // of the tests matters: the threshold case of a refused entry must come before the general
        // one further down.
        const bool rejectEnter = comment == QLatin1String("Reject Enter") && r.refEvent == QLatin1String("Enter");
        const bool rejectedReplace = comment == QLatin1String("Reject Cancel") && r.refEvent == QLatin1String("Replace")
                                     && r.replaceOrderRef.has_value();
        const mds::OrderType replaceType = rejectedReplace ? r.replaceOrderRef->ordType : mds::OrderType::na;
        if (rejectEnter && r.ordType == mds::OrderType::threshold) {
            info.event = D::modifyTicketInitialNoSLAndTPEventStrByExecType(execType, comment);
            // For a refused entry the prices asked for are read from the old pair.
            info.text = targetText(oldSl, oldTp);
        } else if (rejectedReplace && replaceType == mds::OrderType::market) {
            info.event = D::closeTicketInitialExitSLAndTPEventStrByExecType(execType);
            info.text = marketText();
        } else if (rejectedReplace && replaceType == mds::OrderType::threshold) {
            info.event = D::modifyTicketInitialExitSLAndTPEventStrByExecType(execType);
            // The target prices come from the replacement order, as the report's own new pair does
            // not describe it.
            info.text = changeText(oldSl, oldTp, r.replaceOrderRef->px, r.replaceOrderRef->px2);
        } else if (rejectedReplace && isPending(replaceType)) {
            const bool stop = replaceType == mds::OrderType::stop;
            // The report's last price comes first, then the replacement's price; for a stop the
            // report's stopPx wins over both.
            double q = r.lastPx != 0 ? r.lastPx : r.replaceOrderRef->px;
            if (stop && r.stopPx != 0)
                q = r.stopPx;
            info.event = D::closeTicketInitialExitSLAndTPEventStrByExecType(execType);
            info.text = QStringLiteral("at ") + price(q) + (stop ? QStringLiteral(" Stop") : QStringLiteral(" Limit"));
        } else if (rejectEnter) {
            info.event = D::closeTicketInitialNoSLAndTPEventStrByExecType(execType);
            info.text = isPending(r.ordType) ? pendingText() : marketText();
        } else {
            // Rejects that match no case above land here, such as a "Reject Cancel" whose
            // reference event is not "Replace". They read as a refused removal, from the old pair
            // to zeros.
            info.event = D::modifyTicketZeroSettingSLAndTPEventStrByExecType(execType);
            info.text = changeText(oldSl, oldTp, 0, 0);
        }
    }
    return info;
}

bool ExecutionReportExtend::_dealt() const
{
    return isDeal(tradeInfoTuple().event);
}

QString ExecutionReportExtend::orderActionPriceDesc() const
{
    return orderActionPriceDesc(tradeInfoTuple().event);
}

QString ExecutionReportExtend::orderActionPriceDesc(TradeEventType event) const
{
    const mds::ExecutionReport &r = _report;
    const double p = r.lastPx != 0 ? r.lastPx : r.px;
    // Deals are tested before the order type, so a filled limit order reads "at" and its price
    // without " Limit".
    if (isDeal(event))
        return QStringLiteral("at ") + price(p);
    switch (r.ordType) {
    case mds::OrderType::limit: return QStringLiteral("at ") + price(p) + QStringLiteral(" Limit");
    case mds::OrderType::stop:
        return QStringLiteral("at ") + price(r.stopPx != 0 ? r.stopPx : p) + QStringLiteral(" Stop");
    case mds::OrderType::threshold:
        // A threshold order names a price only when it has one and the event is neither enter nor
        // x; otherwise it leaves the switch and reads "at Market".
        if (event != T::enter && event != T::x && p > 0)
            return QStringLiteral("at ") + price(p);
        break;
    case mds::OrderType::na:
    case mds::OrderType::market: break;
    }
    return marketText();
}

QString ExecutionReportExtend::orderActionMessage() const
{
    return orderActionMessage(tradeInfoTuple().event);
}

QString ExecutionReportExtend::orderActionMessage(TradeEventType event) const
{
    const mds::ExecutionReport &r = _report;
    // On position booking the two prices of a threshold order are the whole message, joined by "
    // Threshold ". A fill skips this and shows its deal price below.
    if (_executionMode == mds::ExecutionMode::position && event != T::filled
        && r.ordType == mds::OrderType::threshold) {
        double a = r.px;
        double b = r.px2;
        // For a refused entry or replacement the prices are taken from the orig fields.
        if (isRejected() && (r.refEvent == QLatin1String("Enter") || r.refEvent == QLatin1String("Replace"))) {
            a = r.origPx;
            b = r.origPx2;
        }
        // Written as a negated "greater than", so NaN counts as missing just like 0 or a negative
        // figure.
        if (!(a > 0) && !(b > 0))
            return {};
        return QStringLiteral("at ") + price(a) + QStringLiteral(" Threshold ") + price(b);
    }
    QString desc = orderActionPriceDesc(event);
    // Only a fill stops here; distributed, allocated and merged reports can still get stop loss
    // and take profit added.
    if (event == T::filled)
        return desc;
    double a = r.sl;
    double b = r.tp;
    if (isRejected() && r.refEvent == QLatin1String("Enter")) {
        a = r.origSl;
        b = r.origTp;
    }
    if (!(a > 0) && !(b > 0))
        return desc;
    return desc + QStringLiteral(" SL: ") + price(a) + QStringLiteral(" TP: ") + price(b);
}

QString ExecutionReportExtend::ticketActionMessage() const
{
    return tradeInfoTuple().text;
}

mds::OrderSide ExecutionReportExtend::displaySide() const
{
    const mds::ExecutionReport &r = _report;
    // Deals come first: they keep the reported side, even for a threshold order that would be
    // turned round below.
    if (_dealt())
        return r.side;
    if (r.comment == QLatin1String("Reject Cancel") && r.refEvent == QLatin1String("Replace") && r.replaceOrderRef
        && r.replaceOrderRef->ordType == mds::OrderType::market)
        return r.replaceOrderRef->side;
    // On ticket booking the threshold order closes the ticket, so it runs against the ticket's side.
    if (r.ordType == mds::OrderType::threshold && _executionMode == mds::ExecutionMode::ticket)
        return r.side == mds::OrderSide::buy ? mds::OrderSide::sell : mds::OrderSide::buy;
    return r.side;
}

QString ExecutionReportExtend::fullId() const
{
    // An order without an ordId is shown by its clOrdId instead.
    if (_executionMode == mds::ExecutionMode::position)
        return QStringLiteral("Order#") + (_report.ordId.isEmpty() ? _report.clOrdId : _report.ordId);
    return QStringLiteral("Ticket#") + _report.tktId;
}

QString ExecutionReportExtend::execFullDst() const
{
    return execFullDst(tradeInfoTuple().event);
}

QString ExecutionReportExtend::execFullDst(TradeEventType event) const
{
    const mds::ExecutionReport &r = _report;
    if (event == T::merged)
        return {};
    QString base = r.execDst.isEmpty() ? QStringLiteral("ZOZE") : r.execDst;
    // A fill names the destination alone. Otherwise an unset time in force falls back to the one
    // before: with no destination and only origTif set to GTC, the result is "on ZOZE GTC".
    if (event != T::filled) {
        mds::TimeInForce tif = r.tif;
        const bool rejectedReplace = (r.comment == QLatin1String("Reject Cancel")
                                      || r.comment == QLatin1String("Reject Enter"))
                                     && r.refEvent == QLatin1String("Replace") && r.replaceOrderRef;
        // A refused replacement never falls back to origTif. Ticket reports take the replacement's
        // time in force, others keep their own, and if that is unset none is added.
        if (rejectedReplace) {
            if (isTicketReport())
                tif = r.replaceOrderRef->tif;
        } else if (!isSet(tif) && isSet(r.origTif)) {
            tif = r.origTif;
        }
        if (isSet(tif))
            base += QLatin1Char(' ') + tifName(tif);
    }
    return QStringLiteral("on ") + base;
}

QString ExecutionReportExtend::lastMsg() const
{
    const mds::ExecutionReport &r = _report;
    const TradeInfo info = tradeInfoTuple();
    QString line = r.symbol ? r.symbol->code : r.symbolCode;
    line.reserve(96);
    // Only ticket reports carry their text in info; for the others it is empty and is built here
    // from the same event.
    const QString action = isTicketReport() ? info.text : orderActionMessage(info.event);
    if (!action.isEmpty())
        line += QLatin1Char(' ') + action;
    const QString destination = execFullDst(info.event);
    if (!destination.isEmpty())
        line += QLatin1Char(' ') + destination;
    if (info.event == T::rejectEnter || info.event == T::rejectCancel || info.event == T::rejectReplace
        || info.event == T::modifyRejected) {
        // A reason of blanks is no reason: the description stands in for it.
        const QString hint = r.errInfo.hint.value_or(QString()).trimmed();
        line += QLatin1Char(' ') + (hint.isEmpty() ? r.errInfo.desc.value_or(QString()).trimmed() : hint);
    }
    return line;
}
