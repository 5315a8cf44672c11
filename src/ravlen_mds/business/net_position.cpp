/*
 * Reads net positions and net tickets out of bridge messages. Both fromList methods find their
 * array and pass it to readMaps, which calls the type's from for each element. Positions are
 * filled in and linked to the symbol dictionary, while tickets are only checked for shape. A
 * ReadError from one element ends the reading of the whole list.
 */
#include "net_position.h"

#include "ravlen_mds/business/method.h"
#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/value_readers.h"

namespace mds {

namespace {

// The symbol is the one field that must be there as text; without it the record is refused with a
// ReadError.
QString requiredSymbolCode(const Json &map)
{
    const Json *value = records::valueAt(map, "sym");
    if (!value || !value->is_string()) throw ReadError("record has no text \"sym\"");
    return QString::fromStdString(value->get_ref<const std::string &>());
}

template <class T>
std::vector<T> readMaps(const Json *list, const char *key, const SymbolDict &dict)
{
    std::vector<T> items;
    // A null list, which stands for an absent array, gives an empty result and not an error.
    if (!list) return items;
    items.reserve(list->size());
    for (const Json &item : *list) {
        if (!item.is_object()) records::wrongKind(key, "a list of maps", item);
        items.push_back(T::from(item, dict));
    }
    return items;
}

} // namespace

NetPosition NetPosition::from(const Json &map, const SymbolDict &dict)
{
    NetPosition position;
    position.account = records::text(map, "acct");
    position.symbolCode = requiredSymbolCode(map);
    // The code is stored beside the looked-up symbol, so the position can still be named by the
    // text it came with.
    position.symbol = dict.findSymByName(position.symbolCode);
    position.type = netPositionTypeFromNumber(records::integer(map, "type", 0));
    position.openAvgPx = getDbl(map, "openAvgPx");
    position.openRefPx = getDbl(map, "openRefPx");
    position.qty = getDbl(map, "qty");
    position.qtyTraded = getDbl(map, "qtyTraded");
    position.closedPL = getDbl(map, "clsPL");
    position.commission = getDbl(map, "commission");
    return position;
}

std::vector<NetPosition> NetPosition::fromList(const Json &message, const SymbolDict &dict)
{
    return readMaps<NetPosition>(records::optionalList(message, "PositionAry"), "PositionAry", dict);
}

NetTicket NetTicket::from(const Json &map, const SymbolDict &)
{
    // Nothing is kept, but the element must have the shape of a ticket.
    records::optionalText(map, "method");
    requiredSymbolCode(map);
    for (const char *key : {"side", "acct", "dealCcy"}) records::optionalText(map, key);
    records::optionalInteger(map, "status");
    // The numbers are read only for the checks getDbl makes, and the results are dropped.
    for (const char *key : {"opPx", "opQty", "opCnvRt", "clsPx", "clsQty", "clsCnvRt", "commission"}) getDbl(map, key);
    return NetTicket{};
}

std::vector<NetTicket> NetTicket::fromList(const Json &message, const SymbolDict &dict)
{
    // "NetTicketAry" wins if both keys are present. The chosen key is also passed on, so an error
    // names the array that was really read.
    const char *key = message.is_object() && message.contains("NetTicketAry") ? "NetTicketAry" : "TicketAry";
    return readMaps<NetTicket>(records::optionalList(message, key), key, dict);
}

} // namespace mds
