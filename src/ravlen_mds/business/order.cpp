/*
 * Reads order records of the own server and MetaTrader trade records into Order values, and writes
 * an Order as the JSON body of a request. Both readers start from a default Order, resolve the
 * symbol through the SymbolDict and fill the enums from the record's codes. requestJson takes the
 * number of decimals from that symbol and leaves out the original user when it is unset. Nothing
 * is kept between calls.
 */
#include "order.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <cmath>

namespace mds {

namespace {

constexpr double kZeroTolerance = 1e-14;

TicketType ticketTypeFrom(const QString &text)
{
    // Just the first character counts, so "10" gives toClose. An absent and an unknown code both
    // give na.
    if (text.isEmpty()) return TicketType::na;
    switch (text.front().unicode()) {
    case '0': return TicketType::toOpen;
    case '1': return TicketType::toClose;
    default: return TicketType::na;
    }
}

std::string_view utf8View(const QString &text, std::string &storage)
{
    // The view points into storage: it is valid until storage is changed, and storage must outlive
    // it.
    storage = text.toStdString();
    return storage;
}

// The symbol of an own-server record: by full name of its "secType" text and code, else by code.
SymbolPtr lookUpSymbol(const SymbolDict &dict, const QString &secType, const QString &code)
{
    // The typed name goes first because it can tell apart equal codes of different security types.
    if (SymbolPtr symbol = dict.findSymByFullName(Symbol::makeFullName(secType, {}, code))) return symbol;
    return dict.findSymByName(code);
}

// A number as a real, or a text parsed as one; absent, empty or unparsable gives 0.
double loose(const Json &map, const char *key)
{
    const Json *value = records::valueAt(map, key);
    return value ? Util::strToDouble(*value) : 0;
}

// A MetaTrader number that must be there.
double requiredNumber(const Json &record, const char *key)
{
    const auto value = records::optionalNumber(record, key);
    // Failing here keeps a missing "open_time" from being read as 0, which would date the order to
    // 1970.
    if (!value) throw ReadError(std::string("MetaTrader record has no \"") + key + "\"");
    return *value;
}

} // namespace

QString securityTypeRequestText(SecurityType type)
{
    switch (type) {
    case SecurityType::Stock: return QStringLiteral("CS");
    // FOR and Metals share one text, so the type can't be told back from it.
    case SecurityType::FOR:
    case SecurityType::Metals: return QStringLiteral("FOR");
    case SecurityType::CFD: return QStringLiteral("CFD");
    case SecurityType::Crypto: return QStringLiteral("CRYPTO");
    default: return QStringLiteral("Unknown");
    }
}

// A DEL record keeps this time, because from() returns before it reads "txTime".
Order::Order() : time(Clock::instance().nowUtc()) {}

Order Order::from(const Json &map, const SymbolDict &dict, int offsetMinutes)
{
    using namespace records;
    Order order;
    order.method = methodFrom(text(map, "method"));
    order.account = text(map, "acct");
    order.clOrdId = text(map, "clOrdId");
    // A deleted order carries only its identity.
    if (order.method == Method::DEL) return order;

    order.symbolCode = text(map, "sym");
    order.symbol = lookUpSymbol(dict, codeText(map, "secType"), order.symbolCode);

    order.ordUser = text(map, "ordUser");
    order.orgUser = text(map, "origOrdUser");
    order.qyxClOrdId = text(map, "qyxClOrdId");
    order.qyxTickExecSeqNo = text(map, "qyxTickExecSeqNo");
    order.origClOrdId = text(map, "origClOrdId");
    order.tktId = text(map, "tktId");
    order.refTktId = text(map, "refTktId");
    order.tag = text(map, "tag");
    order.orgTag = text(map, "orgTag");
    order.qyxClOrdIdFillNo = text(map, "qyxClOrdIdFillNo");
    order.execDst = text(map, "execDst");
    order.execBrk = text(map, "execBrk");
    order.dealCcy = text(map, "dealCcy");
    order.settDate = text(map, "settDate");
    order.fillSeqNo = text(map, "fillSeqNo");
    order.instType = text(map, "instType");
    // Setting the optional, even to an empty text, makes requestJson write the "origOrdUser" key.
    order.origOrdUser = order.orgUser;

    order.time = serverTime(map, "txTime", offsetMinutes);
    const Json *prnAgc = valueAt(map, "prnAgc");
    order.prnAgc = prnAgc && Util::evalBool(*prnAgc);
    order.tagType = orderTagTypeFrom(order.tag);
    order.orgTagType = orderTagTypeFrom(order.orgTag);

    // One buffer serves the calls below, because each reader is done with its view before the next
    // call overwrites it.
    std::string storage;
    order.side = orderSideFrom(utf8View(text(map, "side"), storage));
    order.type = orderTypeFrom(utf8View(text(map, "ordType"), storage));
    order.status = orderStatusFrom(utf8View(text(map, "ordStatus"), storage));
    order.tif = timeInForceFrom(utf8View(codeText(map, "tif"), storage));
    order.tktType = ticketTypeFrom(text(map, "tktType"));
    order.execType = execTypeFrom(utf8View(text(map, "execType"), storage));
    order.execInst = execInstFrom(utf8View(text(map, "execInst"), storage));
    order.handInst = handInstFrom(utf8View(text(map, "handInst"), storage));

    order.px = loose(map, "px");
    order.px2 = loose(map, "px2");
    order.refPx = loose(map, "refPx");
    order.avgPx = loose(map, "avgPx");
    order.slpg = loose(map, "slpg");
    order.ordQty = loose(map, "ordQty");
    order.minQty = loose(map, "minQty");
    order.qtyRsrv = loose(map, "qtyRsrv");
    order.maxShow = loose(map, "maxShow");
    order.lvQty = loose(map, "lvQty");
    const Json *filled = valueAt(map, "filledQty");
    // An empty text counts as missing, a zero does not: "filledQty" "" with "cumQty" 5 gives 5,
    // while "filledQty" 0 with "cumQty" 5 gives 0.
    const bool filledMissing = !filled || (filled->is_string() && filled->get_ref<const std::string &>().empty());
    order.filledQty = loose(map, filledMissing ? "cumQty" : "filledQty");
    order.sl = loose(map, "sl");
    order.tp = loose(map, "tp");
    order.stopPx = loose(map, "stopPx");
    order.lastPx = loose(map, "lastPx");
    order.lastQty = loose(map, "lastQty");
    return order;
}

std::vector<Order> Order::fromList(const Json &message, const SymbolDict &dict, int offsetMinutes)
{
    std::vector<Order> orders;
    const Json *list = records::optionalList(message, "OpenOrdAry");
    if (!list) return orders;
    orders.reserve(list->size());
    for (const Json &item : *list) {
        if (!item.is_object()) records::wrongKind("OpenOrdAry", "a list of maps", item);
        orders.push_back(from(item, dict, offsetMinutes));
    }
    return orders;
}

Order Order::fromMT(const Json &record, Method method, const SymbolDict &dict)
{
    Order order;
    order.method = method;
    // The one login fills the account and both user fields, and the one order number fills
    // clOrdId, tktId and qyxClOrdId. origOrdUser stays unset.
    order.account = getStr(record, "login");
    order.clOrdId = getStr(record, "order");
    order.tktId = order.clOrdId;
    order.symbolCode = records::text(record, "symbol");
    order.symbol = dict.findSymByName(order.symbolCode);
    order.ordUser = order.account;
    order.orgUser = order.account;
    order.qyxClOrdId = order.clOrdId;

    // "open_time" counts seconds; it is scaled to milliseconds and rounded to the nearest, so
    // 12.3456 becomes 12346.
    order.time = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(requiredNumber(record, "open_time") * 1000)), Qt::UTC);

    // Even commands buy and odd ones sell, in pairs for market, limit and stop: 3 is a sell limit.
    // Other numbers, and the -1 used for a missing "cmd", leave side and type at na.
    switch (records::integer(record, "cmd", -1)) {
    case 0: order.side = OrderSide::buy; order.type = OrderType::market; break;
    case 1: order.side = OrderSide::sell; order.type = OrderType::market; break;
    case 2: order.side = OrderSide::buy; order.type = OrderType::limit; break;
    case 3: order.side = OrderSide::sell; order.type = OrderType::limit; break;
    case 4: order.side = OrderSide::buy; order.type = OrderType::stop; break;
    case 5: order.side = OrderSide::sell; order.type = OrderType::stop; break;
    default: break;
    }
    order.status = OrderStatus::New;
    order.execType = ExecType::New;
    order.tktType = TicketType::na;
    order.tif = getInt(record, "expiration") == 0 ? TimeInForce::GTC : TimeInForce::na;

    const double closePrice = getDbl(record, "close_price");
    // A close price of 0 counts as none, so the open price is used; avgPx below takes the same
    // value.
    order.px = closePrice != 0 ? closePrice : getDbl(record, "open_price");
    const double rate = getDbl(record, "conv_rates1");
    order.px2 = rate != 0 ? rate : 1;
    order.avgPx = order.px;
    // Lots become units: 0.5 lots at a multiplier of 100000 give 50000. Without a symbol the
    // quantity stays in lots.
    order.ordQty = getDbl(record, "volume") * (order.symbol ? order.symbol->lotMultiplier : 1);
    order.sl = getDbl(record, "sl");
    order.tp = getDbl(record, "tp");
    // Needs the type from the switch and the px chosen above.
    order.stopPx = order.type == OrderType::stop ? order.px : 0;
    return order;
}

QString Order::getDecimalWithoutZero(std::optional<int> decimals, double value)
{
    // Zero has its own form: "0.0" with one or more decimals, "0" otherwise. A value that merely
    // rounds to zero, such as 0.001 at 2 decimals, passes this line and ends as "0".
    if (value == 0 || std::abs(value) <= kZeroTolerance) return !decimals || *decimals < 1 ? "0" : "0.0";
    QString text = QString::number(value, 'f', std::max(0, decimals.value_or(10)));
    // Without this test, 100 at 0 decimals would lose its zeros and become "1". With a point,
    // 1.5000 shrinks to "1.5" and 2.00 to "2".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    if (text == QLatin1String("-0")) text = QStringLiteral("0");  // a tiny negative rounded away
    return text;
}

QString Order::requestJson(std::optional<double> cumQty) const
{
    const std::optional<int> qtyDec = symbol ? std::optional<int>(symbol->qtyDecimals) : std::nullopt;
    const std::optional<int> priceDec = symbol ? std::optional<int>(symbol->priceDecimals) : std::nullopt;
    const auto qty = [&](double value) { return getDecimalWithoutZero(qtyDec, value); };
    const auto price = [&](double value) { return getDecimalWithoutZero(priceDec, value); };

    QString out;
    out.reserve(768);
    bool first = true;
    const auto put = [&](const char *key, const QString &value) {
        // The first pair brings the opening brace and later ones a comma. Keys are inserted
        // unescaped, so they must be plain literals; values go through jsonQuoted.
        out += first ? QLatin1Char('{') : QLatin1Char(',');
        first = false;
        out += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + jsonQuoted(value);
    };
    put("user", ordUser);
    put("acct", account);
    put("orgUser", orgUser);
    put("orgClOrdId", origClOrdId);
    put("clOrdId", clOrdId);
    if (origOrdUser) put("origOrdUser", *origOrdUser);
    // Taken from the resolved symbol, not from symbolCode, so an order without a symbol sends
    // empty texts for both keys.
    put("sym", symbol ? symbol->code : QString());
    put("secType", symbol ? securityTypeRequestText(symbol->secType) : QString());
    put("side", QString::number(position(side)));
    // value_or looks at presence, not value, so a passed 0 overrides filledQty.
    put("cumQty", qty(cumQty.value_or(filledQty)));
    put("orgOrdTag", orgTag);
    put("qty", qty(ordQty));
    put("px", price(px));
    // The view isn't zero-terminated after its one character, so the length must be given.
    put("type", QString::fromLatin1(wireCode(type).data(), 1));
    put("tif", QString::number(position(tif)));
    put("sl", price(sl));
    put("tp", price(tp));
    put("execDst", execDst);
    put("minQty", shortestRealText(minQty));
    put("stopPx", price(stopPx));
    put("qtyRsrv", shortestRealText(qtyRsrv));
    put("maxShow", shortestRealText(maxShow));
    put("execBrk", execBrk);
    put("execInst", QString::fromLatin1(wireCode(execInst).data(), 1));
    put("px2", price(px2));
    put("txTime", Util::formatTime(time, true));
    const QString hand = QString::number(wireNumber(handInst));
    put("handInst", hand);
    put("handlInst", hand);
    put("prnAgc", prnAgc ? QStringLiteral("true") : QStringLiteral("false"));
    put("slpg", price(slpg));
    put("tktType", QString::number(idx(tktType)));
    put("tktNo", tktId);
    put("refTktNo", refTktId);
    put("comment", comment);
    out += QLatin1Char('}');
    return out;
}

} // namespace mds
