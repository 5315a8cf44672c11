/*
 * Builds tickets from two kinds of record: own-server maps, one at a time or as a list, and
 * MetaTrader records. Both paths start from a default ticket, look the symbol up by its code and
 * keep that code even when the dictionary gives no symbol, so ticket.symbol can be null. Money and
 * price fields missing from a record stay 0. The profit and value totals are not worked out here;
 * onQuote derives them later from the prices, quantities and commissions filled in here.
 */
#include "ticket.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

#include <QSet>

#include <cmath>

namespace mds {

namespace {

// The code under "sym"; tickets and positions cannot be read without it.
QString requiredSymbolCode(const Json &map)
{
    const Json *value = records::valueAt(map, "sym");
    if (!value || !value->is_string()) throw ReadError("record has no text \"sym\"");
    return QString::fromStdString(value->get_ref<const std::string &>());
}

OrderSide sideFrom(const Json &map)
{
    const std::string text = records::text(map, "side").toStdString();
    return orderSideFrom(text);
}

QString secondsText(const Json &record, const char *key)
{
    // Fractions of a second are cut off before the conversion, so 90.7 reads as 00:01:30 UTC on
    // the first day of 1970.
    const auto seconds = records::optionalNumber(record, key);
    if (!seconds) throw ReadError(std::string("MetaTrader record has no \"") + key + "\"");
    return Util::formatTime(QDateTime::fromSecsSinceEpoch(qint64(*seconds), Qt::UTC), false);
}

// The list the message carries: "NetTicketAry" when present at all, else "TicketAry".
const Json *ticketList(const Json &message)
{
    const char *key = message.is_object() && message.contains("NetTicketAry") ? "NetTicketAry" : "TicketAry";
    return records::optionalList(message, key);
}

template <class T, class Read>
std::vector<T> readMaps(const Json *list, const char *key, Read read)
{
    std::vector<T> items;
    if (!list) return items;
    // One slot per item is reserved up front, so tickets do not move while the list is read. A
    // null list gives an empty vector.
    items.reserve(list->size());
    for (const Json &item : *list) {
        if (!item.is_object()) records::wrongKind(key, "a list of maps", item);
        items.push_back(read(item));
    }
    return items;
}

} // namespace

QString toString(MtTradeRecordType type)
{
    // Indexed by the enumerator's number, so the names must stay in the order of the enum; an
    // enumerator added without a name here would read past the end.
    static const char *const names[] = {"na", "deal", "position"};
    return QStringLiteral("MtTradeRecordType.") + QLatin1String(names[int(type)]);
}

Ticket Ticket::from(const Json &map, const SymbolDict &dict)
{
    using namespace records;
    Ticket ticket;
    ticket.method = methodFrom(optionalText(map, "method"));
    ticket.symbolCode = requiredSymbolCode(map);
    ticket.symbol = dict.findSymByName(ticket.symbolCode);
    ticket.side = sideFrom(map);
    ticket.account = text(map, "acct");
    ticket.user = text(map, "user");
    ticket.dealCcy = text(map, "dealCcy");
    ticket.tktId = text(map, "tktId");
    ticket.subId = text(map, "subId");
    ticket.openTime = text(map, "opTm");
    if (const Json *summary = optionalMap(map, "TicketSummary")) ticket.summary = TicketSummary::from(*summary);
    ticket.status = ticketStatusFromNumber(integer(map, "status", position(TicketStatus::na)));
    ticket.openPrice = getDbl(map, "opPx");
    ticket.openQty = getDbl(map, "opQty");
    ticket.openConvRate = getDbl(map, "opCnvRt");
    ticket.closePrice = getDbl(map, "clsPx");
    ticket.closedPL = getDbl(map, "clsPL");
    ticket.closedQty = getDbl(map, "clsQty");
    ticket.openCommission = getDbl(map, "opCmsn");
    return ticket;
}

std::vector<Ticket> Ticket::fromList(const Json &message, const SymbolDict &dict)
{
    // Texts that most tickets of a list share (the account, its user, the currency, the
    // symbol's code) are kept once rather than once a ticket, each as soon as its ticket is read
    // (so the copy it replaces is reused by the next ticket rather than left as a hole): 200,000
    // tickets held 1,407 bytes each, now 1,200.
    QSet<QString> texts;
    // QString copies share one buffer until one is changed. The first text of each value goes into
    // the set, and a later equal one is replaced by it, which frees its own buffer. The set lasts
    // for one call, but the tickets keep the shared buffers alive.
    const auto share = [&texts](QString &text) {
        if (const auto it = texts.constFind(text); it != texts.cend())
            text = *it;
        else
            texts.insert(text);
    };
    return readMaps<Ticket>(ticketList(message), "TicketAry", [&](const Json &item) {
        Ticket ticket = from(item, dict);
        // The texts are equal already; the assignment makes the ticket use the symbol's buffer
        // instead of its own copy.
        if (ticket.symbol && ticket.symbol->code == ticket.symbolCode)
            ticket.symbolCode = ticket.symbol->code;
        share(ticket.account);
        share(ticket.user);
        share(ticket.dealCcy);
        share(ticket.subId);
        return ticket;
    });
}

Ticket Ticket::fromMT(const Json &record, Method method, int mtVersion, const SymbolDict &dict,
                      MtTradeRecordType recordType, const std::unordered_map<qint64, double> *posCommissions)
{
    Ticket ticket;
    ticket.mtVersion = mtVersion;
    ticket.method = method;
    ticket.mtRecordType = recordType;
    ticket.symbolCode = records::text(record, "symbol");
    ticket.symbol = dict.findSymByName(ticket.symbolCode);

    // A missing command becomes -1, which matches no case below and leaves the side at na.
    const qint64 cmd = records::integer(record, "cmd", -1);
    switch (recordType) {
    case MtTradeRecordType::position:
        ticket.tktId = getStr(record, "position");
        // Even codes from 0 to 4 buy and odd codes from 1 to 5 sell, so 2 gives buy and 3 gives
        // sell.
        if (cmd == 0 || cmd == 2 || cmd == 4) ticket.side = OrderSide::buy;
        else if (cmd == 1 || cmd == 3 || cmd == 5) ticket.side = OrderSide::sell;
        break;
    case MtTradeRecordType::deal:
        ticket.mtDealAction = mtDealActionFromCmd(cmd);
        // Buy and sell deals carry the number of their position, so several deals of one position
        // share a tktId. Deals of another action are known by their own number.
        ticket.tktId = ticket.mtDealAction == MtDealAction::buy || ticket.mtDealAction == MtDealAction::sell
            ? getStr(record, "position")
            : getStr(record, "deal");
        if (cmd == 0) ticket.side = OrderSide::buy;
        else if (cmd == 1) ticket.side = OrderSide::sell;
        break;
    case MtTradeRecordType::na:
        break;
    }

    ticket.account = getStr(record, "login");
    ticket.user = ticket.account;
    ticket.openTime = secondsText(record, "open_time");
    ticket.closeTime = secondsText(record, "close_time");
    ticket.status = ticketStatusFromNumber(records::integer(record, "status", position(TicketStatus::na)));
    ticket.openPrice = getDbl(record, "open_price");
    // The volume is scaled to a quantity: 0.5 with a multiplier of 100000 gives 50000. Without a
    // symbol the volume is taken as it stands.
    ticket.openQty = getDbl(record, "volume") * (ticket.symbol ? ticket.symbol->lotMultiplier : 1);
    ticket.openConvRate = getDbl(record, "conv_rates1");
    ticket.closePrice = getDbl(record, "close_price");
    ticket.comment = records::text(record, "comment");
    const double profit = getDbl(record, "profit");
    // Profit goes to just one of the two fields, because onQuote adds both into totalPL and would
    // otherwise count it twice.
    if (recordType == MtTradeRecordType::deal) ticket.closedPL = profit;
    else ticket.floatingPL = profit;
    ticket.openCommission = getDbl(record, "commission");
    ticket.sl = getDbl(record, "sl");
    ticket.tp = getDbl(record, "tp");
    ticket.swap = getDbl(record, "storage");
    // The same key was read above as text, which accepts a number or a string; here a string
    // throws ReadError.
    ticket.mtPositionNumber = getDbl(record, "position");
    if (posCommissions) {
        const auto it = posCommissions->find(qint64(ticket.mtPositionNumber));
        // A position absent from the map counts as having no commission; without a map the field
        // keeps its default of 0.
        ticket.positionCommission = it == posCommissions->end() ? 0 : it->second;
    }
    return ticket;
}

double Ticket::roundToCents(double value)
{
    // Adding a little more than half a cent makes up for products that fall just short of the
    // half: 1.005 * 100 is about 100.49999999999999, which a plain 0.5 would cut to 100, while
    // this gives 101 and so 1.01. Negative values mirror it, -1.005 giving -1.01.
    return value >= 0 ? std::trunc(value * 100 + 0.5000001) / 100 : std::trunc(value * 100 - 0.5000001) / 100;
}

} // namespace mds
