#pragma once

#include "ravlen_mds/business/method.h"
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/ticket.h"
#include "ravlen_mds/util/json.h"

#include <vector>

namespace mds {

class SymbolDict;

// The orders, open positions and closed deals of one MetaTrader bridge trade-record push,
// sorted out of the bridge's flat record list. Throws ReadError when a record's "cmd", "entry"
// or "close_time" is present but not an integer.
struct MtTradeRecord
{
    std::vector<Order> orders;
    std::vector<Ticket> positions;
    std::vector<Ticket> deals;

    virtual ~MtTradeRecord() = default;

    // One MT5 record; posCommissions maps position numbers to their commission (may be null).
    void parseSingleRecord(const Json &record, Method method, int mtVer, const SymbolDict &symDict,
                           const Json *posCommissions = nullptr);
    static MtTradeRecord fromTradeRecordMsg(const Json &message, const SymbolDict &symDict, int mtVer);
};

// The MT4 form: the bridge sends one record per ticket and tells open from closed by its close time.
struct Mt4TradeRecord : MtTradeRecord
{
    void parseSingleRecord(const Json &record, Method method, int mtVer, const SymbolDict &symDict);
    static Mt4TradeRecord fromTradeRecordMsg(const Json &message, const SymbolDict &symDict, int mtVer);

    static Ticket _buildMt4Ticket(const Json &record, Method method, int mtVer, const SymbolDict &symDict,
                                  MtTradeRecordType type);
    static void _deriveOpenConvRateFromBridgeProfit(const Json &record, Ticket &ticket);
};

// The closed deals handed to onMtTradeHistory.
struct MtTradeHistory
{
    std::vector<Ticket> deals;
};

// The method of a trade message: POST counts as NEW for the records.
Method mtRecordMethodOf(const Json &message);

} // namespace mds
