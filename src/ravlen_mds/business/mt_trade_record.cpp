/*
 * Sorts the flat record list of a MetaTrader trade message into orders, positions and deals. The
 * MT5 form goes by each record's "recordflag", the MT4 form by "cmd" and "close_time", and one MT4
 * record may yield several entries. The message's method is read once and applied to its records,
 * except where MT4 removes a position or pending order with DEL. Both forms also bring the
 * ticket's opening conversion rate into shape, which depends on what the record supplies.
 */
#include "ravlen_mds/business/mt_trade_record.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/value_readers.h"

#include <cmath>
#include <unordered_map>

namespace mds {

namespace {

// "PositionsCommission" keys are position numbers written as text.
std::unordered_map<qint64, double> commissionsOf(const Json *map)
{
    // Entries whose key is not a whole number or whose value is not a number are skipped, so one
    // bad entry does not cost the others. A null or non-object map gives an empty result.
    std::unordered_map<qint64, double> result;
    if (!map || !map->is_object())
        return result;
    for (auto it = map->begin(); it != map->end(); ++it) {
        bool ok = false;
        const qint64 key = QString::fromStdString(it.key()).toLongLong(&ok);
        if (ok && it.value().is_number())
            result[key] = it.value().get<double>();
    }
    return result;
}

double numberOr0(const Json &record, const char *key)
{
    return records::optionalNumber(record, key).value_or(0);
}

} // namespace

Method mtRecordMethodOf(const Json &message)
{
    const Method method = methodFrom(records::text(message, "Method"));
    return method == Method::POST ? Method::NEW : method;
}

void MtTradeRecord::parseSingleRecord(const Json &record, Method method, int mtVer, const SymbolDict &symDict,
                                      const Json *posCommissions)
{
    const QString flag = records::text(record, "recordflag");
    if (flag == QLatin1String("Ord")) {
        orders.push_back(Order::fromMT(record, method, symDict));
    } else if (flag == QLatin1String("Pos")) {
        Ticket ticket = Ticket::fromMT(record, method, mtVer, symDict, MtTradeRecordType::position);
        // The rate is turned round, so 0.8 becomes 1.25; 0 means no rate and stays 0 rather than
        // being divided by.
        if (ticket.openConvRate != 0)
            ticket.openConvRate = 1 / ticket.openConvRate;
        positions.push_back(std::move(ticket));
    } else if (flag == QLatin1String("Deal")) {
        const qint64 cmd = records::integer(record, "cmd", -1);
        const qint64 entry = records::integer(record, "entry", -1);
        // Buys and sells (0 and 1) count with an entry up to 3, and a missing entry passes because
        // it reads as -1. Higher commands count whatever their entry, while a missing cmd, also
        // -1, is dropped.
        if (((cmd == 0 || cmd == 1) && entry <= 3) || cmd > 1) {
            const std::unordered_map<qint64, double> commissions = commissionsOf(posCommissions);
            deals.push_back(Ticket::fromMT(record, method, mtVer, symDict, MtTradeRecordType::deal,
                                           posCommissions ? &commissions : nullptr));
        }
    }
}

MtTradeRecord MtTradeRecord::fromTradeRecordMsg(const Json &message, const SymbolDict &symDict, int mtVer)
{
    MtTradeRecord result;
    const Json *list = records::optionalList(message, "TradeRecordAry");
    const Json *commissionsMap = records::optionalMap(message, "PositionsCommission");
    // A message without commissions passes an empty object, not null, so its deals get an empty
    // map instead of a null pointer.
    const Json commissions = commissionsMap ? *commissionsMap : Json::object();
    if (!list || list->empty())
        return result;
    const Method method = mtRecordMethodOf(message);
    for (const Json &record : *list)
        result.parseSingleRecord(record, method, mtVer, symDict, &commissions);
    return result;
}

// This hides the base method and does not override it, as neither is virtual: a call through an
// MtTradeRecord reference would sort by the MT5 rules. Commands outside 0 to 5 add nothing.
void Mt4TradeRecord::parseSingleRecord(const Json &record, Method method, int mtVer, const SymbolDict &symDict)
{
    const qint64 cmd = records::integer(record, "cmd", -1);
    const qint64 closeTime = records::integer(record, "close_time", 0);
    if (cmd >= 2 && cmd <= 5) {
        orders.push_back(Order::fromMT(record, method, symDict));
    } else if (cmd == 0 || cmd == 1) {
        // A close time marks a closed ticket, which yields a deal and also a DEL for the position,
        // so that it does not stay listed as open.
        if (closeTime != 0) {
            deals.push_back(_buildMt4Ticket(record, method, mtVer, symDict, MtTradeRecordType::deal));
            positions.push_back(_buildMt4Ticket(record, Method::DEL, mtVer, symDict, MtTradeRecordType::position));
        } else {
            Ticket ticket = _buildMt4Ticket(record, method, mtVer, symDict, MtTradeRecordType::position);
            // With both values present the rate is the close price divided by it: 150 / 1.5 = 100.
            // If either is 0, the rate is worked out from the profit instead.
            if (ticket.openConvRate != 0 && ticket.closePrice != 0)
                ticket.openConvRate = ticket.closePrice / ticket.openConvRate;
            else
                _deriveOpenConvRateFromBridgeProfit(record, ticket);
            positions.push_back(std::move(ticket));
        }
        // The pending order the ticket came from, if any, leaves the book.
        orders.push_back(Order::fromMT(record, Method::DEL, symDict));
    }
}

Mt4TradeRecord Mt4TradeRecord::fromTradeRecordMsg(const Json &message, const SymbolDict &symDict, int mtVer)
{
    Mt4TradeRecord result;
    const Json *list = records::optionalList(message, "TradeRecordAry");
    if (!list || list->empty())
        return result;
    const Method method = mtRecordMethodOf(message);
    for (const Json &record : *list)
        result.parseSingleRecord(record, method, mtVer, symDict);
    return result;
}

Ticket Mt4TradeRecord::_buildMt4Ticket(const Json &record, Method method, int mtVer, const SymbolDict &symDict,
                                       MtTradeRecordType type)
{
    Ticket ticket = Ticket::fromMT(record, method, mtVer, symDict, type);
    // The record's own "order" number replaces the id set by fromMT; without that key the id is
    // left as it was.
    if (records::valueAt(record, "order"))
        ticket.tktId = getStr(record, "order");
    return ticket;
}

// Compares the profit in price currency with the profit the bridge reports. A buy of 10000 from
// 150 to 151.5 earns 15000; a reported profit of 100 gives a rate of 150. For a sell the sign
// turns a falling price into a gain.
void Mt4TradeRecord::_deriveOpenConvRateFromBridgeProfit(const Json &record, Ticket &ticket)
{
    const double profit = numberOr0(record, "profit");
    const double close = numberOr0(record, "close_price");
    const double open = numberOr0(record, "open_price");
    // No profit would divide by zero, and no price move or quantity would give a rate of 0, so the
    // ticket keeps the rate it has.
    if (std::abs(profit) < 1e-9 || std::abs(close - open) < 1e-9 || ticket.openQty == 0)
        return;
    const double sign = records::integer(record, "cmd", -1) == 1 ? -1 : 1;
    const double rate = (close - open) * ticket.openQty * sign / profit;
    // A negative rate means that the profit and the price move disagree in sign, so it is not
    // used.
    if (std::isfinite(rate) && rate > 0)
        ticket.openConvRate = rate;
}

} // namespace mds
