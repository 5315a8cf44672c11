#pragma once

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <vector>

namespace zelk {

// A list kept for a long time and rarely read again (a chain's last list, replayed only when the
// server sends it again unchanged), packed small. A list of records that all have the same keys
// in the same order is kept by column: the keys once, then per record a mask of the fields that
// differ from the record before and only those values; any other list as plain CBOR. After a
// 100,000-row symbol list, where most fields repeat from row to row, the session held 402 bytes a
// row with the list as plain CBOR and 125 by column, and the list went from its frame to the
// dictionaries about 70 ms faster (the memory and symbol list benchmarks); after 200,000 tickets
// the process held 1,361 bytes a ticket, 1,232 by column.
std::vector<std::uint8_t> packList(const Json &list);
// The list packList was given, each value of the same kind and value as there.
Json unpackList(const std::vector<std::uint8_t> &packed);

} // namespace zelk
