/*
 * Reads an event entry field by field, mostly to let a value of the wrong kind throw, and keeps
 * just the symbol that the dictionary finds for its name. The list reader runs this for each
 * element and lets the exception pass through, so a caller gets the complete list or nothing.
 */
#include "ravlen_mds/business/event.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/ticket_summary.h"
#include "ravlen_mds/business/value_readers.h"
#include "ravlen_mds/util/util.h"

namespace mds {

namespace {

// A nested map; missing counts as empty.
const Json &mapOrEmpty(const Json &map, const char *key)
{
    // Static, because a reference to it is returned and must outlive the call.
    static const Json kEmpty = Json::object();
    const Json *value = records::optionalMap(map, key);
    return value ? *value : kEmpty;
}

void checkTexts(const Json &map, std::initializer_list<const char *> keys)
{
    // The results are dropped on purpose; the reads are made for the error they raise on a wrong
    // kind.
    for (const char *key : keys)
        records::optionalText(map, key);
}

void checkNumbers(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        getDbl(map, key);
}

} // namespace

Event Event::from(const Json &entry, const SymbolDict &symbols)
{
    records::optionalText(entry, "type");
    const Json &detail = mapOrEmpty(entry, "detail");
    const std::optional<QString> sym = records::optionalText(detail, "sym");
    checkTexts(detail, {"cur", "txTime", "acct", "tktId", "opTm", "clsTm", "method"});
    if (const Json *val = records::valueAt(detail, "val"))
        Util::strToDouble(*val);
    records::optionalInteger(detail, "status");
    checkNumbers(detail, {"opPx", "clsPx", "opQty", "clsQty", "opCnvRt"});

    const Json &summary = mapOrEmpty(detail, "TicketSummary");
    checkNumbers(summary, {"swap", "commission", "TP", "SL", "openPL", "closedPL", "clsCnvRt"});
    // A summary may hold another one under the same key; it is parsed for its checks alone and
    // then discarded.
    if (const Json *nested = records::optionalMap(summary, "TicketSummary"))
        TicketSummary::from(*nested);

    Event event;
    // Without a name no lookup is made and the symbol stays null.
    if (sym)
        event.symbol = symbols.findSymByName(*sym);
    return event;
}

std::vector<Event> Event::fromList(const Json &message, const SymbolDict &symbols)
{
    std::vector<Event> events;
    const Json *list = records::optionalList(message, "EventList");
    if (!list)
        return events;
    events.reserve(list->size());
    for (const Json &entry : *list) {
        if (!entry.is_object())
            throw ReadError("an \"EventList\" entry is not a map");
        events.push_back(from(entry, symbols));
    }
    return events;
}

} // namespace mds
