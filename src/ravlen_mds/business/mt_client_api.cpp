/*
 * Builds the JSON requests that a MetaTrader bridge takes for trading, history, charts, symbols
 * and account data, and posts them from coroutines. Trading calls and the two history queries work
 * in two steps: a text method checks the input and returns either a finished request or a refusal,
 * and the coroutine posts only a request marked ok, turning a refusal into a failed result with
 * nothing sent. Trade orders leave through _signAndPostRequest, queries through _postRequest. The
 * token is read from loginInfo() whenever a text is built, so each request carries the session's
 * current one.
 */
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/chart/chart_request.h"
#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace mds {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kMsPerDay = kSecondsPerDay * 1000;

using MtRequestText = MtClientApi::MtRequestText;

// The text stays empty on a refusal, so callers test ok before they post.
MtRequestText refused(const QString &error)
{
    return MtRequestText{false, error, {}};
}

// The bridges take logins and order numbers as JSON numbers; a value that is not a plain
// integer would otherwise be pasted into the request as raw JSON.
std::optional<QString> plainInteger(const QString &text)
{
    // Eighteen digits fit a qint64, whose largest value has nineteen, so the conversion below
    // cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // Going through the number drops leading zeros, which JSON does not allow: "007" becomes 7.
    return QString::number(text.toLongLong());
}

QString realText(double value)
{
    return shortestRealText(value);
}

// Key by key, in the order given.
class Fields
{
public:
    // valueText goes in as raw JSON, so text values must already have passed jsonQuoted; the key
    // is not escaped either and has to be a plain literal.
    void put(const char *key, const QString &valueText)
    {
        // The first field opens the object and later ones are joined by a comma, so an empty body
        // doubles as the "nothing written yet" mark.
        _body += _body.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        _body += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + valueText;
    }
    // Returns a closed copy and leaves the body open; with no fields put it gives "{}".
    QString close() const { return (_body.isEmpty() ? QStringLiteral("{") : _body) + QLatin1Char('}'); }

private:
    QString _body;
};

// The reply is an empty object rather than null, so a caller can look into it as it would into a
// real reply.
RequestResult failed(const QString &message)
{
    return RequestResult{false, message, Json::object()};
}

} // namespace

// Converts a quantity to whole bridge units by dividing by the size of one unit. Nothing comes
// back for a zero size, a value that is not finite, or a result below one unit, which includes
// negative quantities.
std::optional<qint64> MtClientApi::mtVolume(double qty, double contractSize)
{
    if (contractSize == 0 || !std::isfinite(qty) || !std::isfinite(contractSize))
        return std::nullopt;
    double lots = qty / contractSize;
    // 0.29 / 0.01 comes out as 28.999999999999996: a quotient that close to a whole number is that number.
    const double nearest = std::round(lots);
    if (std::abs(lots - nearest) <= 1e-9)
        lots = nearest;
    // The remainder is cut off, not rounded up, so no more is traded than was asked: 150000 /
    // 100000 = 1.5 gives 1, and 50000 / 100000 = 0.5 gives 0 and is refused below. The snap to the
    // nearest whole number has to come first, or 0.29 / 0.01 would be cut to 28.
    const double whole = std::trunc(lots);
    // The upper bound stays below 2^53, up to which a double holds every whole number exactly, so
    // the cast is exact and in range.
    if (whole <= 0 || whole > 9.0e15)
        return std::nullopt;
    return qint64(whole);
}

namespace {

// {"MT":"OrdReq","Tok":...,"RequestInfo":{"txTime":...,"login":...,"trade":...}}
MtRequestText tradeRequest(const QString &token, const QString &account, const QString &trade)
{
    // The login is pasted in unquoted, so it must be proved a plain integer before the text is put
    // together. The trade argument is raw JSON as well and comes from Fields::close().
    const std::optional<QString> login = plainInteger(account);
    if (!login)
        return refused(QStringLiteral("The account is not a MetaTrader login: ") + account);
    const QString text = QStringLiteral("{\"MT\":\"OrdReq\",\"Tok\":") + jsonQuoted(token)
                         + QStringLiteral(",\"RequestInfo\":{\"txTime\":")
                         + jsonQuoted(Util::formatTime(Clock::instance().nowUtc(), true))
                         + QStringLiteral(",\"login\":") + *login + QStringLiteral(",\"trade\":") + trade
                         + QStringLiteral("}}");
    return MtRequestText{true, {}, text};
}

// Volume for opening orders, counted in units of contractSize. The error is written only when
// nothing is returned, and the pointer must not be null.
std::optional<qint64> volumeOf(const SymbolPtr &symbol, double qty, QString *error)
{
    if (!symbol) {
        *error = QStringLiteral("The symbol is unknown.");
        return std::nullopt;
    }
    const std::optional<qint64> volume = MtClientApi::mtVolume(qty, symbol->contractSize);
    if (!volume)
        *error = QStringLiteral("The quantity is less than one lot.");
    return volume;
}

// Volume for closing a ticket. It differs from volumeOf in dividing by lotMultiplier instead of
// contractSize, which is what lets a part of a lot through.
std::optional<qint64> closeVolumeOf(const SymbolPtr &symbol, double qty, QString *error)
{
    if (!symbol) {
        *error = QStringLiteral("The symbol is unknown.");
        return std::nullopt;
    }
    const std::optional<qint64> volume = MtClientApi::mtVolume(qty, symbol->lotMultiplier);
    if (!volume)
        *error = QStringLiteral("The quantity is less than the bridge's smallest volume.");
    return volume;
}

} // namespace

// An empty tktNo opens a new position; any other value closes that ticket, fully or in part
// according to qty. The side is checked in both cases but sent only when opening.
MtRequestText MtClientApi::marketOrderText(const QString &account, OrderSide side, const SymbolPtr &symbol, double qty,
                                           double sl, double tp, const QString &tktNo) const
{
    if (side != OrderSide::buy && side != OrderSide::sell)
        return refused(QStringLiteral("The order side must be buy or sell."));
    QString error;
    // A close counts the bridge's own volume units, as the bridge's records and its echoes of
    // the request do: a part of a lot closes too.
    const std::optional<qint64> volume = tktNo.isEmpty() ? volumeOf(symbol, qty, &error)
                                                         : closeVolumeOf(symbol, qty, &error);
    // A null symbol has been refused by this point, since both volume helpers return nothing for
    // it; the symbol->code further down relies on that.
    if (!volume)
        return refused(error);
    Fields trade;
    trade.put("volume", QString::number(*volume));
    // A stop loss or take profit of 0 means none and is left out of the request, unlike in
    // pendingOrderText, where both are written even when 0.
    if (sl != 0)
        trade.put("sl", realText(sl));
    if (tp != 0)
        trade.put("tp", realText(tp));
    if (!tktNo.isEmpty()) {
        const std::optional<QString> ticket = plainInteger(tktNo);
        if (!ticket)
            return refused(QStringLiteral("The ticket is not a MetaTrader order number: ") + tktNo);
        // A close is type 70 and names only the ticket; an opening order is type 66 and needs cmd
        // (0 buy, 1 sell) and the symbol.
        trade.put("type", QStringLiteral("70"));
        trade.put("order", *ticket);
    } else {
        trade.put("type", QStringLiteral("66"));
        trade.put("cmd", side == OrderSide::buy ? QStringLiteral("0") : QStringLiteral("1"));
        trade.put("symbol", jsonQuoted(symbol->code));
    }
    return tradeRequest(loginInfo().token, account, trade.close());
}

MtRequestText MtClientApi::pendingOrderText(const QString &account, OrderSide side, const SymbolPtr &symbol,
                                            double qty, double price, double sl, double tp, bool stop) const
{
    QString error;
    const std::optional<qint64> volume = volumeOf(symbol, qty, &error);
    if (!volume)
        return refused(error);
    // Limit orders start at 2 and stop orders at 4, with 1 added for a sell: buy limit 2, sell
    // limit 3, buy stop 4, sell stop 5. Mt4TradeRecord reads the same range 2 to 5 back as pending
    // orders.
    const int cmd = (stop ? 4 : 2) + (side == OrderSide::buy ? 0 : 1);
    Fields trade;
    trade.put("type", QStringLiteral("67"));
    trade.put("cmd", QString::number(cmd));
    // Dereferencing the symbol relies on volumeOf having refused a null one above.
    trade.put("symbol", jsonQuoted(symbol->code));
    trade.put("volume", QString::number(*volume));
    trade.put("price", realText(price));
    trade.put("sl", realText(sl));
    trade.put("tp", realText(tp));
    trade.put("expiration", QStringLiteral("0"));
    return tradeRequest(loginInfo().token, account, trade.close());
}

// Price, stop loss and take profit are all sent whether or not they changed, so the caller passes
// the complete order with its wanted values, not just the differences.
MtRequestText MtClientApi::replaceOrderText(const QString &account, const Order &order) const
{
    const std::optional<QString> number = plainInteger(order.clOrdId);
    if (!number)
        return refused(QStringLiteral("The order is not a MetaTrader order number: ") + order.clOrdId);
    Fields trade;
    trade.put("type", QStringLiteral("71"));
    trade.put("order", *number);
    trade.put("price", realText(order.px));
    trade.put("expiration", QStringLiteral("0"));
    trade.put("sl", realText(order.sl));
    trade.put("tp", realText(order.tp));
    return tradeRequest(loginInfo().token, account, trade.close());
}

MtRequestText MtClientApi::cancelOrderText(const Order &order) const
{
    // The number is read from origClOrdId, whereas replaceOrderText reads clOrdId; the account is
    // likewise taken from the order, as there is no separate argument for it.
    const std::optional<QString> number = plainInteger(order.origClOrdId);
    if (!number)
        return refused(QStringLiteral("The order is not a MetaTrader order number: ") + order.origClOrdId);
    Fields trade;
    trade.put("type", QStringLiteral("72"));
    trade.put("order", *number);
    return tradeRequest(loginInfo().token, order.account, trade.close());
}

namespace {

// Shared by the open-ticket and closed-trade queries, which differ in criteria and in how they
// count days. criteria is put between quotes without escaping, so it must be a plain literal such
// as "open".
MtRequestText tradeHistoryText(const QString &token, const QString &account, qint64 days, qint64 to,
                               const char *criteria)
{
    const std::optional<QString> login = plainInteger(account);
    if (!login)
        return refused(QStringLiteral("The account is not a MetaTrader login: ") + account);
    const QString text = QStringLiteral("{\"MT\":\"TradeHisReq\",\"Tok\":") + jsonQuoted(token)
                         + QStringLiteral(",\"TradeHisReq\":{\"login\":") + *login + QStringLiteral(",\"days\":")
                         + QString::number(days) + QStringLiteral(",\"to\":") + QString::number(to)
                         + QStringLiteral(",\"query_criteria\":\"") + QLatin1String(criteria)
                         + QStringLiteral("\"}}");
    return MtRequestText{true, {}, text};
}

} // namespace

MtRequestText MtClientApi::ticketsQueryText(const QString &account, const QString &serverDate) const
{
    // Reads year, month and day by position, as in "2000-01-01", without looking at the
    // separators. A part that is not a number becomes 0, which makes the date invalid and is
    // refused below.
    const QDate date(serverDate.mid(0, 4).toInt(), serverDate.mid(5, 2).toInt(), serverDate.mid(8, 2).toInt());
    if (!date.isValid())
        return refused(QStringLiteral("The server date is not a date: ") + serverDate);
    // The span reaches back to 1970, so open tickets are found however old they are. For
    // 2000-01-01 days is 10957 and to is 10957 * 86400 + 86399 = 946771199, the last second of
    // that day.
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    const qint64 to = days * kSecondsPerDay + kSecondsPerDay - 1;
    return tradeHistoryText(loginInfo().token, account, days, to, "open");
}

// Only the first account of the list is queried; a caller that wants several has to send one
// request for each.
MtRequestText MtClientApi::tradeHistoryQueryText(const TradeHistoryRequest &request) const
{
    if (request.acctList.isEmpty())
        return refused(QStringLiteral("The trade history request names no account."));
    // The division drops part days, and the two extra days make up for that with room to spare: 36
    // hours count as 1 and ask for 3, five days ask for 7. A range under one day, or one that ends
    // before it starts, asks for 3, so days is never below 3.
    const qint64 wholeDays = (request.endTime.toMSecsSinceEpoch() - request.startTime.toMSecsSinceEpoch()) / kMsPerDay;
    const qint64 days = wholeDays <= 0 ? 3 : wholeDays + 2;
    return tradeHistoryText(loginInfo().token, request.acctList.first(), days, request.endTime.toSecsSinceEpoch(),
                            "closed");
}

// The arguments are taken by value, here and in the other coroutines, because they have to outlive
// the suspension at co_await; a reference could dangle by then.
QCoro::Task<RequestResult> MtClientApi::queryChart(ChartRequest request, bool printRestLog, QString frm, bool loadMore)
{
    PostOptions options;
    options.printRestLog = printRestLog;
    // The suffix is added to the caller's own label, so both stay visible in the options.
    options.frm = frm + QStringLiteral(", MTMode-ChartHisReq");
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"ChartHisReq\",\"Tok\":") + jsonQuoted(loginInfo().token)
                                        + QStringLiteral(",\"ChartHisReq\":") + request.toMTString(loadMore)
                                        + QLatin1Char('}'),
                                    options);
}

QCoro::Task<RequestResult> MtClientApi::querySymbolList(QString frm)
{
    // There may be no dispatcher attached, hence the test before the call.
    if (basicBiz())
        basicBiz()->recordSymbolListRequest();
    const std::optional<QString> login = plainInteger(loginInfo().login);
    if (!login)
        co_return failed(QStringLiteral("The session login is not a MetaTrader login."));
    PostOptions options;
    options.frm = frm;
    options.printRestLog = true;
    co_return co_await _postRequest(QStringLiteral("{\"MT\":\"SymListReq\",\"Tok\":") + jsonQuoted(loginInfo().token)
                                        + QStringLiteral(",\"UserInfo\":{\"login\":") + *login + QStringLiteral("}}"),
                                    options);
}

QCoro::Task<RequestResult> MtClientApi::queryAccountInfo(QString account)
{
    // The flag is cleared before the request is posted; cleared after the co_await, it could
    // overwrite what had been set while the reply was on its way.
    if (basicBiz())
        basicBiz()->setAcctInfoSettled(false);
    const std::optional<QString> login = plainInteger(account);
    if (!login)
        co_return failed(QStringLiteral("The account is not a MetaTrader login: ") + account);
    co_return co_await _postRequest(
        QStringLiteral("{\"read_profile_from_bo_tbl\":true,\"MT\":\"GetAcctInfo\",\"Tok\":")
        + jsonQuoted(loginInfo().token) + QStringLiteral(",\"UserInfo\":{\"login\":") + *login
        + QStringLiteral(",\"mtSrvId\":") + jsonQuoted(loginInfo().mtSrvId) + QStringLiteral("}}"));
}

// Fails at once without sending anything. Open orders come to the client in the bridge's trade
// records instead, sorted by MtTradeRecord and Mt4TradeRecord.
QCoro::Task<RequestResult> MtClientApi::queryOpenOrders(QString account)
{
    Q_UNUSED(account);
    co_return failed(QStringLiteral("MT doesn't support queryOpenOrders"));
}

QCoro::Task<RequestResult> MtClientApi::queryNetPosition(QString account)
{
    Q_UNUSED(account);
    co_return failed(QStringLiteral("MT doesn't support queryNetPosition"));
}

QCoro::Task<RequestResult> MtClientApi::queryTickets(QString account, QString serverDate)
{
    const MtRequestText request = ticketsQueryText(account, serverDate);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _postRequest(request.text);
}

QCoro::Task<RequestResult> MtClientApi::queryTradeHistory(TradeHistoryRequest request)
{
    const MtRequestText query = tradeHistoryQueryText(request);
    if (!query.ok)
        co_return failed(query.error);
    // The finished text is parsed back so that the log shows the days and end time really sent,
    // not values worked out a second time.
    const Json sent = parseOutsideJsonOrThrow(query.text.toStdString(), "the trade history query")["TradeHisReq"];
    // The handler is fetched once and used again after the co_await, so it has to outlive the
    // request. Without one, the query runs the same but is not logged.
    BizMsgHandler *const handler = msgHandler();
    if (handler)
        handler->onPrintDbgMsg(QStringLiteral("[MT4HIS] queryTradeHistory accts=") + request.acctList.join(QLatin1Char(','))
                               + QStringLiteral(" startTime=") + request.startTime.toString(Qt::ISODateWithMs)
                               + QStringLiteral(" endTime=") + request.endTime.toString(Qt::ISODateWithMs)
                               + QStringLiteral(" days=") + QString::number(sent["days"].get<qint64>())
                               + QStringLiteral(" to=") + QString::number(sent["to"].get<qint64>()));
    PostOptions options;
    options.printRestLog = true;
    const RequestResult result = co_await _postRequest(query.text, options);
    // The replace mode swaps invalid UTF-8 in the reply for a substitute character; the default
    // mode of dump would throw, and a log line would then cost the caller its result.
    if (handler)
        handler->onPrintDbgMsg(QStringLiteral("[MT4HIS] response success=") + (result.ok ? QStringLiteral("true")
                                                                                          : QStringLiteral("false"))
                               + QStringLiteral(" err=") + result.message + QStringLiteral(" resp=")
                               + QString::fromStdString(result.reply.dump(-1, ' ', false, Json::error_handler_t::replace)));
    co_return result;
}

QCoro::Task<RequestResult> MtClientApi::placeMarketOrder(QString account, QString comment, OrderSide side,
                                                         SymbolPtr symbol, QString execDst, double qty, double slippage,
                                                         double sl, double tp, ExecInst execInst, QString tktNo,
                                                         TicketType tktType, TimeInForce tif)
{
    // The bridge request has no field for these arguments, so slippage, time in force and the rest
    // have no effect on the order.
    Q_UNUSED(comment);
    Q_UNUSED(execDst);
    Q_UNUSED(slippage);
    Q_UNUSED(execInst);
    Q_UNUSED(tktType);
    Q_UNUSED(tif);
    const MtRequestText request = marketOrderText(account, side, symbol, qty, sl, tp, tktNo);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _signAndPostRequest(request.text, QStringLiteral("placeMarketOrder"));
}

QCoro::Task<RequestResult> MtClientApi::placeLimitOrder(QString account, QString comment, OrderSide side,
                                                        SymbolPtr symbol, QString execDst, double qty, double price,
                                                        double slippage, double sl, double tp, ExecInst execInst,
                                                        QString tktNo, TicketType tktType, TimeInForce tif)
{
    Q_UNUSED(comment);
    Q_UNUSED(execDst);
    Q_UNUSED(slippage);
    Q_UNUSED(execInst);
    Q_UNUSED(tktNo);
    Q_UNUSED(tktType);
    Q_UNUSED(tif);
    // The final false picks the limit commands 2 and 3; placeStopOrder passes true for 4 and 5 and
    // hands over its stop price as the price.
    const MtRequestText request = pendingOrderText(account, side, symbol, qty, price, sl, tp, false);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _signAndPostRequest(request.text, QStringLiteral("placeLimitOrder"));
}

QCoro::Task<RequestResult> MtClientApi::placeStopOrder(QString account, QString comment, OrderSide side,
                                                       SymbolPtr symbol, QString execDst, double qty, double stopPx,
                                                       double sl, double tp, ExecInst execInst, QString tktNo,
                                                       TicketType tktType, TimeInForce tif)
{
    Q_UNUSED(comment);
    Q_UNUSED(execDst);
    Q_UNUSED(execInst);
    Q_UNUSED(tktNo);
    Q_UNUSED(tktType);
    Q_UNUSED(tif);
    const MtRequestText request = pendingOrderText(account, side, symbol, qty, stopPx, sl, tp, true);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _signAndPostRequest(request.text, QStringLiteral("placeStopOrder"));
}

QCoro::Task<RequestResult> MtClientApi::replaceOrder(QString account, QString comment, Order order)
{
    Q_UNUSED(comment);
    const MtRequestText request = replaceOrderText(account, order);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _signAndPostRequest(request.text, QStringLiteral("replaceOrder"));
}

QCoro::Task<RequestResult> MtClientApi::cancelOrder(Order order, std::optional<Json> comment)
{
    Q_UNUSED(comment);
    const MtRequestText request = cancelOrderText(order);
    if (!request.ok)
        co_return failed(request.error);
    co_return co_await _signAndPostRequest(request.text, QStringLiteral("cancelOrder"));
}

} // namespace mds
