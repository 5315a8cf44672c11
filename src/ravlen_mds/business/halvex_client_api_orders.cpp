/*
 * Builds the JSON text of trading, ticket, password and certificate requests and hands it to the
 * shared posting path. A new order passes from newOrder, which fills the common fields, to its
 * place method, which adds type, prices and ticket, then to newOrderRequestText for the outer
 * message. Replace and cancel have text builders of their own, and replace rewrites the order's
 * ids while building. Orders, merges and enclosed messages leave through _signAndPostRequest,
 * password and certificate requests directly through _postRequest. Token and login are read from
 * _loginInfo while the text is built, so a text belongs to the session current at that moment.
 */
#include "ravlen_mds/business/halvex_client_api.h"

#include "ravlen_mds/business/bulk_close_marker.h"
#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <QRegularExpression>

namespace mds {

namespace {

// These numbers become the middle part of the fingerprint and so tell the request kinds apart: a
// limit order carries "-942-" between client type and time.
constexpr int kMarketSite = 902;
constexpr int kLimitSite = 942;
constexpr int kStopSite = 977;
constexpr int kThresholdSite = 1016;
constexpr int kCancelSite = 1034;
constexpr int kReplaceSite = 1064;
constexpr int kMergeSite = 1070;

QString nowText()
{
    return Util::formatTime(Clock::instance().nowUtc(), true);
}

// A new order with the fields every order type shares.
Order newOrder(const QString &login, const QString &account, const QString &comment, OrderSide side,
               const SymbolPtr &symbol, const QString &execDst, double qty, double sl, double tp, ExecInst execInst,
               TicketType tktType, TimeInForce tif)
{
    // Type, prices, slippage and ticket ids keep their defaults here; each place method must set
    // those its order type needs.
    Order order;
    order.ordUser = login;
    order.account = account;
    order.comment = comment;
    order.side = side;
    order.symbol = symbol;
    // The code is kept beside the pointer, so an order without a symbol still has a defined, empty
    // code.
    order.symbolCode = symbol ? symbol->code : QString();
    order.execDst = execDst;
    order.ordQty = qty;
    order.tif = tif;
    order.execInst = execInst;
    order.tktType = tktType;
    order.sl = sl;
    order.tp = tp;
    return order;
}

// The symbol object wins over the stored code; the stored text only serves orders that have no
// symbol attached.
QString symbolCodeOf(const Order &order)
{
    return order.symbol ? order.symbol->code : order.symbolCode;
}

} // namespace

// The order body and the fingerprint are inserted unquoted because both are JSON already; quoting
// them again would turn the body into a plain string.
QString HalvexClientAPI::newOrderRequestText(const Order &order, int site) const
{
    return QStringLiteral("{\"MT\":\"OrdReq\",\"Tok\":") + jsonQuoted(_loginInfo.token) + QStringLiteral(",\"OrdReq\":")
           + order.requestJson() + QStringLiteral(",\"fpi\":") + getFingerprint(site) + QLatin1Char('}');
}

// Changes the order it is given, so call it once per order. With clOrdId "A7" the first call sends
// origClOrdId "A7" and an empty clOrdId; a second call would move that empty id over and lose the
// reference to "A7".
QString HalvexClientAPI::replaceOrderRequestText(QString account, QString comment, Order &order) const
{
    // The old user must be saved before the current login overwrites it; the client id and the tag
    // below follow the same save, then clear order.
    order.orgUser = order.ordUser;
    order.ordUser = _loginInfo.login;
    order.account = account;
    order.comment = comment;
    order.origClOrdId = order.clOrdId;
    order.clOrdId.clear();
    order.orgTag = order.tag;
    order.tag.clear();
    // A market order without a price also names its own ticket as the reference; any other order
    // keeps the refTktId it came with.
    if (order.type == OrderType::market && order.px == 0)
        order.refTktId = order.tktId;
    double cumQty = 0;
    // Servers with this feature get the filled part added to the quantity and reported separately:
    // ordQty 3 with filledQty 2 goes out as 5 with a cumQty of 2. Otherwise the quantity stays 3
    // and cumQty is 0.
    if (_loginInfo.serverVersion.replaceSendsFilledQty()) {
        order.ordQty += order.filledQty;
        cumQty = order.filledQty;
    }
    // Must be set before requestJson runs, since the body takes its "txTime" from the order.
    order.time = Clock::instance().nowUtc();
    return QStringLiteral("{\"MT\":\"OrdCxlRepReq\",\"Tok\":") + jsonQuoted(_loginInfo.token)
           + QStringLiteral(",\"OrdCxlRepReq\":") + order.requestJson(cumQty) + QStringLiteral(",\"fpi\":")
           + getFingerprint(kReplaceSite) + QLatin1Char('}');
}

QString HalvexClientAPI::cancelOrderRequestText(const Order &order, const std::optional<Json> &comment) const
{
    QString body;
    // The first call opens the object and later calls add a comma, so members can be skipped
    // without leaving a stray separator. The value must already be valid JSON text; it is not
    // quoted here.
    const auto put = [&body](const char *key, const QString &valueText) {
        body += body.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        body += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + valueText;
    };
    put("user", jsonQuoted(_loginInfo.login));
    put("acct", jsonQuoted(order.account));
    // User, client id and tag of the original are sent as they stand in orgUser, origClOrdId and
    // orgTag. Nothing is moved over from ordUser, clOrdId or tag as in a replace, so the caller
    // must have filled them.
    put("orgUser", jsonQuoted(order.orgUser));
    put("orgClOrdId", jsonQuoted(order.origClOrdId));
    // An unset value leaves the member out altogether instead of sending an empty string.
    if (order.origOrdUser)
        put("origOrdUser", jsonQuoted(*order.origOrdUser));
    // A JSON null counts as no comment. The replace handler substitutes invalid UTF-8 bytes, where
    // the default one would throw out of the request.
    if (comment && !comment->is_null())
        put("comment", QString::fromStdString(comment->dump(-1, ' ', false, Json::error_handler_t::replace)));
    // The explicit length 1 takes a single character, so the code need not end in a zero byte.
    put("type", jsonQuoted(QString::fromLatin1(wireCode(order.type).data(), 1)));
    put("side", jsonQuoted(QString::number(position(order.side))));
    // Without a symbol the number of decimals is unknown and is passed as none, not as 0, which
    // would mean whole units.
    const std::optional<int> qtyDecimals =
        order.symbol ? std::optional<int>(order.symbol->qtyDecimals) : std::nullopt;
    put("qty", jsonQuoted(Order::getDecimalWithoutZero(qtyDecimals, order.ordQty)));
    put("sym", jsonQuoted(symbolCodeOf(order)));
    put("secType", jsonQuoted(securityTypeRequestText(order.symbol ? order.symbol->secType : SecurityType::na)));
    put("execDst", jsonQuoted(order.execDst));
    put("orgOrdTag", jsonQuoted(order.orgTag));
    put("txTime", jsonQuoted(nowText()));
    put("tif", jsonQuoted(QString::number(position(order.tif))));
    body += QLatin1Char('}');
    return QStringLiteral("{\"MT\":\"OrdCxlReq\",\"Tok\":") + jsonQuoted(_loginInfo.token)
           + QStringLiteral(",\"OrdCxlReq\":") + body + QStringLiteral(",\"fpi\":") + getFingerprint(kCancelSite)
           + QLatin1Char('}');
}

QCoro::Task<RequestResult> HalvexClientAPI::placeMarketOrder(QString account, QString comment, OrderSide side,
                                                             SymbolPtr symbol, QString execDst, double qty,
                                                             double slippage, double sl, double tp, ExecInst execInst,
                                                             QString tktNo, TicketType tktType, TimeInForce tif)
{
    // The request text is complete before the first co_await, so a later change of the order or
    // login data does not reach it.
    Order order = newOrder(_loginInfo.login, account, comment, side, symbol, execDst, qty, sl, tp, execInst, tktType, tif);
    order.type = OrderType::market;
    order.slpg = slippage;
    order.tktId = tktNo;
    // A market order refers to an existing ticket only when it closes one; limit and threshold
    // orders set refTktId whatever the ticket type.
    if (tktType == TicketType::toClose)
        order.refTktId = tktNo;
    co_return co_await _signAndPostRequest(newOrderRequestText(order, kMarketSite), QStringLiteral("placeMarketOrder"));
}

QCoro::Task<RequestResult> HalvexClientAPI::placeLimitOrder(QString account, QString comment, OrderSide side,
                                                            SymbolPtr symbol, QString execDst, double qty, double price,
                                                            double slippage, double sl, double tp, ExecInst execInst,
                                                            QString tktNo, TicketType tktType, TimeInForce tif)
{
    Order order = newOrder(_loginInfo.login, account, comment, side, symbol, execDst, qty, sl, tp, execInst, tktType, tif);
    order.type = OrderType::limit;
    order.px = price;
    order.slpg = slippage;
    order.tktId = tktNo;
    // Both fields get the same ticket number without looking at tktType.
    order.refTktId = tktNo;
    co_return co_await _signAndPostRequest(newOrderRequestText(order, kLimitSite), QStringLiteral("placeLimitOrder"));
}

QCoro::Task<RequestResult> HalvexClientAPI::placeStopOrder(QString account, QString comment, OrderSide side,
                                                           SymbolPtr symbol, QString execDst, double qty, double stopPx,
                                                           double sl, double tp, ExecInst execInst, QString tktNo,
                                                           TicketType tktType, TimeInForce tif)
{
    Order order = newOrder(_loginInfo.login, account, comment, side, symbol, execDst, qty, sl, tp, execInst, tktType, tif);
    order.type = OrderType::stop;
    // The trigger price goes into stopPx; px keeps its default, as there is no separate limit
    // price.
    order.stopPx = stopPx;
    order.tktId = tktNo;
    co_return co_await _signAndPostRequest(newOrderRequestText(order, kStopSite), QStringLiteral("placeStopOrder"));
}

QCoro::Task<RequestResult> HalvexClientAPI::placeThresholdOrder(QString account, QString comment, OrderSide side,
                                                                SymbolPtr symbol, QString execDst, double qty,
                                                                double price, double price2, double sl, double tp,
                                                                ExecInst execInst, QString tktNo, TicketType tktType,
                                                                TimeInForce tif)
{
    Order order = newOrder(_loginInfo.login, account, comment, side, symbol, execDst, qty, sl, tp, execInst, tktType, tif);
    order.type = OrderType::threshold;
    // The two prices are stored in the order given; they are neither sorted nor compared here.
    order.px = price;
    order.px2 = price2;
    order.tktId = tktNo;
    order.refTktId = tktNo;
    order.prnAgc = true;
    co_return co_await _signAndPostRequest(newOrderRequestText(order, kThresholdSite),
                                           QStringLiteral("placeThresholdOrder"));
}

// The order is taken by value because building the text rewrites its ids, user and quantity; the
// caller's order stays as it was.
QCoro::Task<RequestResult> HalvexClientAPI::replaceOrder(QString account, QString comment, Order order)
{
    const QString text = replaceOrderRequestText(account, comment, order);
    co_return co_await _signAndPostRequest(text, QStringLiteral("replaceOrder"));
}

QCoro::Task<RequestResult> HalvexClientAPI::cancelOrder(Order order, std::optional<Json> comment)
{
    const QString text = cancelOrderRequestText(order, comment);
    co_return co_await _signAndPostRequest(text, QStringLiteral("cancelOrder"));
}

QCoro::Task<RequestResult> HalvexClientAPI::mergeTickets(QString account, SymbolPtr symbol, QStringList tktNos)
{
    // The tickets travel as one comma-separated string, not as an array: "11" and "12" become
    // "11,12". An empty list or a null symbol is still sent, as an empty string.
    const QString text = QStringLiteral("{\"MT\":\"TktsMergeReq\",\"Tok\":") + jsonQuoted(_loginInfo.token)
                         + QStringLiteral(",\"TktsMergeReq\":{\"txTime\":") + jsonQuoted(nowText())
                         + QStringLiteral(",\"acct\":") + jsonQuoted(account) + QStringLiteral(",\"sym\":")
                         + jsonQuoted(symbol ? symbol->code : QString()) + QStringLiteral(",\"tktNo\":")
                         + jsonQuoted(tktNos.join(QLatin1Char(','))) + QStringLiteral("},\"fpi\":")
                         + getFingerprint(kMergeSite) + QLatin1Char('}');
    co_return co_await _signAndPostRequest(text, QStringLiteral("mergeTickets"));
}

QCoro::Task<RequestResult> HalvexClientAPI::sendEnclosedMsg(QString account, QString id, QString event, QString msg)
{
    // msg is embedded as a string even when it holds JSON itself, so the receiver has to parse it
    // a second time. This message carries no fingerprint.
    const QString text = QStringLiteral("{\"MT\":\"EnclosedMsg\",\"Tok\":") + jsonQuoted(_loginInfo.token)
                         + QStringLiteral(",\"EnclosedMsg\":{\"acct\":") + jsonQuoted(account)
                         + QStringLiteral(",\"id\":") + jsonQuoted(id) + QStringLiteral(",\"event\":")
                         + jsonQuoted(event) + QStringLiteral(",\"msg\":") + jsonQuoted(msg) + QStringLiteral("}}");
    co_return co_await _signAndPostRequest(text, QStringLiteral("sendEnclosedMsg"));
}

QCoro::Task<RequestResult> HalvexClientAPI::bulkCloseMarker(QString account, QString id, QString scope,
                                                            QStringList tktNos)
{
    // Only announces the bulk close as an enclosed message; no closing order is built here. It is
    // posted under the name "sendEnclosedMsg".
    co_return co_await sendEnclosedMsg(account, id, QStringLiteral("BulkClose"),
                                       BulkCloseMarker::compose(scope, tktNos));
}

QCoro::Task<RequestResult> HalvexClientAPI::changePassword(QString currentPwd, QString newPwd, bool investor)
{
    // The server takes the login as a JSON number; any other text would change the request's shape.
    static const QRegularExpression plainInteger(QStringLiteral("^(0|[1-9][0-9]*)$"));
    // The checked copy is the one written into the text below.
    const QString login = _loginInfo.login;
    // The login goes into the text unquoted, so it must be a valid JSON number: "0" and "1024"
    // pass, while an empty login, "007" or "-5" ends here with an error and nothing is sent.
    if (!plainInteger.match(login).hasMatch())
        co_return customErrorBizApiRet3(QStringLiteral("The login is not a number."));
    const QString text = QStringLiteral("{\"MT\":\"ChgPwd\",\"Tok\":") + jsonQuoted(_loginInfo.token)
                         + QStringLiteral(",\"ChgPwd\":{\"Login\":") + login + QStringLiteral(",\"CurPwd\":")
                         + jsonQuoted(currentPwd) + QStringLiteral(",\"NewPwd\":") + jsonQuoted(newPwd)
                         + QStringLiteral(",\"IsInvst\":") + (investor ? QStringLiteral("true") : QStringLiteral("false"))
                         + QStringLiteral("}}");
    PostOptions options;
    options.frm = QStringLiteral("changePassword");
    co_return co_await _postRequest(text, options);
}

QCoro::Task<RequestResult> HalvexClientAPI::transferCertificate(QString certB64, QString transferPwd)
{
    // The members sit beside "MT" at the top level, not in a nested object. The login is quoted
    // here, so it needs no number check as in changePassword.
    const QString text = QStringLiteral("{\"MT\":\"TransferCert\",\"Tok\":") + jsonQuoted(_loginInfo.token)
                         + QStringLiteral(",\"login\":") + jsonQuoted(_loginInfo.login)
                         + QStringLiteral(",\"transfer_pwd\":") + jsonQuoted(transferPwd)
                         + QStringLiteral(",\"cert_b64\":") + jsonQuoted(certB64) + QLatin1Char('}');
    PostOptions options;
    options.frm = QStringLiteral("transferCertificate");
    co_return co_await _postRequest(text, options);
}

QCoro::Task<RequestResult> HalvexClientAPI::importCertificate(QString transferPwd)
{
    // Has no token, as it may run before there is a session; the login must already be in
    // _loginInfo, or an empty one is sent.
    const QString text = QStringLiteral("{\"MT\":\"ImportCert\",\"login\":") + jsonQuoted(_loginInfo.login)
                         + QStringLiteral(",\"transfer_pwd\":") + jsonQuoted(transferPwd) + QLatin1Char('}');
    PostOptions options;
    options.frm = QStringLiteral("importCertificate");
    // With the default of true the request would depend on a completed sign-in, which an import
    // must not need.
    options.requiresLoginFirst = false;
    co_return co_await _postRequest(text, options);
}

} // namespace mds
