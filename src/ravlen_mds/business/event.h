#pragma once

#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <vector>

namespace mds {

class SymbolDict;

// One entry of a "QueryEvents" reply's "EventList". Only the symbol is kept; the rest of the
// entry is checked for its shape so a malformed reply fails as a whole.
struct Event
{
    SymbolPtr symbol;  // null when the entry names none or an unknown one

    // Throws ReadError on a value of the wrong kind.
    static Event from(const Json &entry, const SymbolDict &symbols);
    // One event per element of "EventList"; none gives an empty list.
    static std::vector<Event> fromList(const Json &message, const SymbolDict &symbols);
};

} // namespace mds
