/*
 * Flattens one execution item into a report. Most fields come from the nested "ExecRp" map, the
 * orig ones from its "OrigOrderRef", and the comment, dividend and deposit from the item itself.
 * Missing maps are replaced by an empty one, so the same field readers run in either case. The
 * order of the steps matters near the end, where the dividend can replace the symbol code and the
 * item's own time replaces the settlement date read earlier.
 */
#include "execution_report.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/clock.h"

namespace mds {

namespace {

const Json &mapOrEmpty(const Json &map, const char *key)
{
    // One shared empty map for the whole run, so the returned reference never dangles.
    static const Json kEmpty = Json::object();
    const Json *value = records::optionalMap(map, key);
    return value ? *value : kEmpty;
}

std::string code(const QString &text) { return text.toStdString(); }

OrderSide sideOf(const Json &map) { return orderSideFrom(code(records::codeText(map, "side"))); }
TimeInForce tifOf(const Json &map) { return timeInForceFrom(code(records::codeText(map, "tif"))); }

// For keys a record cannot do without: a missing key or a value that is not text throws, with the
// record's name in the message. An empty string still passes.
QString requiredText(const Json &map, const char *key, const char *record)
{
    const Json *value = records::valueAt(map, key);
    if (!value || !value->is_string()) throw ReadError(std::string(record) + " has no text \"" + key + "\"");
    return QString::fromStdString(value->get_ref<const std::string &>());
}

} // namespace

std::optional<ExecReportOrder> ExecReportOrder::from(const Json *map)
{
    // A null map means the record is absent, which lets callers pass the result of optionalMap
    // straight in.
    if (!map) return std::nullopt;
    ExecReportOrder order;
    order.side = sideOf(*map);
    order.px = getDbl(*map, "px");
    order.ordQty = getDbl(*map, "ordQty");
    order.px2 = getDbl(*map, "px2");
    order.tif = tifOf(*map);
    order.sl = getDbl(*map, "sl");
    order.tp = getDbl(*map, "tp");
    order.ordType = orderTypeFrom(code(records::text(*map, "ordType")));
    return order;
}

std::optional<DividendModel> DividendModel::from(const Json *map)
{
    if (!map) return std::nullopt;
    DividendModel dividend;
    dividend.amount = records::text(*map, "Amount");
    dividend.amount2 = records::text(*map, "Amount2");
    dividend.exchangeRate = records::text(*map, "ExchangeRate");
    dividend.type = requiredText(*map, "Type", "dividend");
    dividend.ticketNumber = requiredText(*map, "TicketNumber", "dividend");
    dividend.ccy = requiredText(*map, "CCY", "dividend");
    dividend.ccy2 = requiredText(*map, "CCY2", "dividend");
    const Json *base = records::optionalMap(*map, "base");
    // The side, quantity and symbol live in this inner map, so a dividend without it is rejected
    // as a whole.
    if (!base) throw ReadError("dividend has no \"base\"");
    dividend.side = records::text(*base, "Side");
    dividend.amountPerUnit = requiredText(*base, "AmountPerUnit", "dividend base");
    dividend.qty = requiredText(*base, "Qty", "dividend base");
    dividend.symbol = requiredText(*base, "Symbol", "dividend base");
    return dividend;
}

std::optional<DepoWthdModel> DepoWthdModel::from(const Json *map)
{
    if (!map) return std::nullopt;
    DepoWthdModel model;
    model.amount = records::text(*map, "Amount");
    model.ccy = requiredText(*map, "CCY", "deposit or withdrawal");
    // Read for the check alone: a booking without a ticket number is refused, but the number is
    // not stored.
    requiredText(*map, "TicketNumber", "deposit or withdrawal");
    return model;
}

ExecutionReport::ExecutionReport() : time(Clock::instance().nowUtc()) {}

ExecutionReport ExecutionReport::from(const Json &item, const SymbolDict &dict, int offsetMinutes)
{
    using namespace records;
    // An item without "ExecRp" does not fail here; a dividend or deposit beside it can still be
    // read below.
    const Json &report = mapOrEmpty(item, "ExecRp");
    const Json &original = mapOrEmpty(report, "OrigOrderRef");
    ExecutionReport r;

    r.symbolCode = text(report, "sym");
    // The original order's code stands in when the report names no symbol. This has to happen
    // before the lookups below, which use the code.
    if (r.symbolCode.isEmpty()) r.symbolCode = text(original, "sym");
    r.symbol = dict.findSymByFullName(Symbol::makeFullName(codeText(report, "secType"), {}, r.symbolCode));
    // Second try by the plain code, made when the full name built from the security type finds
    // nothing. The symbol can still be null after it.
    if (!r.symbol) r.symbol = dict.findSymByName(r.symbolCode);

    r.account = text(report, "acct");
    r.ordUser = text(report, "ordUser");
    r.origOrdUser = text(report, "origOrdUser");
    r.ordId = text(report, "ordId");
    r.clOrdId = text(report, "clOrdId");
    r.origClOrdId = text(report, "origClOrdId");
    r.tktId = text(report, "tktId");
    r.refTktId = text(report, "refTktId");
    r.orderTag = text(report, "orderTag");
    // Derived from the order tag, so it must follow the line that reads it.
    r.tagType = orderTagTypeFrom(r.orderTag);
    r.fillSeqNo = text(report, "fillSeqNo");
    r.mmid = text(report, "mmid");
    r.settDate = text(report, "settDate");
    r.dealCcy = text(report, "dealCcy");
    r.execDst = text(report, "execDst");

    r.actionType = actionTypeFrom(integer(item, "ActionType", -1));
    // The raw text is kept beside the enum value derived from it.
    r.execTypeText = text(report, "execType");
    r.execType = execTypeFrom(code(r.execTypeText));
    r.ordStatus = orderStatusFrom(code(codeText(report, "ordStatus")));
    r.side = sideOf(report);
    r.ordType = orderTypeFrom(code(text(report, "ordType")));
    r.tif = tifOf(report);
    r.time = serverTime(report, "txTime", offsetMinutes);

    r.px = getDbl(report, "px");
    r.px2 = getDbl(report, "px2");
    r.stopPx = getDbl(report, "stopPx");
    r.avgPx = getDbl(report, "avgPx");
    r.ordQty = getDbl(report, "ordQty");
    r.lvQty = getDbl(report, "lvQty");
    r.cumQty = getDbl(report, "cumQty");
    r.lastPx = getDbl(report, "lastPx");
    r.lastQty = getDbl(report, "lastQty");
    r.sl = getDbl(report, "sl");
    r.tp = getDbl(report, "tp");

    // These read from the empty map when there is no original order, so the values alone do not
    // show whether one was given; origOrderRef does.
    r.origSl = getDbl(original, "sl");
    r.origTp = getDbl(original, "tp");
    r.origPx = getDbl(original, "px");
    r.origPx2 = getDbl(original, "px2");
    r.origOrdQty = getDbl(original, "ordQty");
    r.origOrdType = orderTypeFrom(code(codeText(original, "ordType")));
    r.origSide = sideOf(original);
    r.origTif = tifOf(original);
    if (const Json *ref = optionalMap(report, "OrigOrderRef")) r.origOrderRef = *ref;

    r.comment = text(item, "Comment");
    const Json *errInfo = optionalMap(report, "ErrInfo");
    // Without error information a null value is passed in place of a map, which yields the no-map
    // error instead of leaving the field unset.
    r.errInfo = HalvexErrInfo::fromHalvex6(errInfo ? *errInfo : Json());
    r.refEvent = text(report, "RefEvent");
    r.refMsgType = text(original, "refMsgType");
    r.replaceOrderRef = ExecReportOrder::from(optionalMap(report, "ReplaceOrderRef"));

    r.dividend = DividendModel::from(optionalMap(item, "DIVIDEND"));
    // A dividend names its symbol in its own base map. Its code replaces the one from the report,
    // while the dictionary is asked again just when no symbol was found before.
    if (r.dividend && !r.dividend->symbol.isEmpty()) {
        r.symbolCode = r.dividend->symbol;
        if (!r.symbol) r.symbol = dict.findSymByName(r.symbolCode);
    }
    r.enclosedMsg = EnclosedMsg::from(item, offsetMinutes);
    const Json *deposit = optionalMap(item, "Deposit");
    // A deposit wins if both keys are present. The model does not record which of the two it was
    // read from.
    r.depositOrWithdrawal = DepoWthdModel::from(deposit ? deposit : optionalMap(item, "Withdrawal"));

    // The item's own time wins; binary-protocol items have none and keep the report's "settDate".
    if (auto itemTime = optionalText(item, "txTime")) r.settDate = *itemTime;
    return r;
}

} // namespace mds
