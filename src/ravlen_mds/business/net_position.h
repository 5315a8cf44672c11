#pragma once

#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <vector>

namespace mds {

class SymbolDict;

// The server's netted view of one symbol of an account.
struct NetPosition
{
    QString account;      // "acct"
    QString symbolCode;   // "sym"
    SymbolPtr symbol;
    NetPositionType type = NetPositionType::na;
    double openAvgPx = 0;
    double openRefPx = 0;
    double qty = 0;
    double qtyTraded = 0;
    double closedPL = 0;
    double commission = 0;

    // "sym" must be a text. Throws ReadError on a value of the wrong kind.
    static NetPosition from(const Json &map, const SymbolDict &dict);
    static std::vector<NetPosition> fromList(const Json &message, const SymbolDict &dict);
};

// One element of a net-ticket list: its values are checked, none is kept.
struct NetTicket
{
    static NetTicket from(const Json &map, const SymbolDict &dict);
    static std::vector<NetTicket> fromList(const Json &message, const SymbolDict &dict);
};

} // namespace mds
