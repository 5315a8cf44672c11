#pragma once

#include <ravlen_mds/util/json.h>

#include <cstdint>
#include <vector>

namespace zelk {

// A list kept for a long time and rarely read again (a chain's last list, replayed only when the
// server sends it again unchanged), packed small. A list of records that all have the same keys
// in the same order is kept by column: the keys once, then per record a mask of the fields that
// differ from the record before and only those values; any other list as plain CBOR. A 100,000-row
// symbol list took 298 bytes a row as plain CBOR and about 25 by column (the memory benchmark of
// that list), where most fields repeat from row to row.
std::vector<std::uint8_t> packList(const Json &list);
// The list packList was given, each value of the same kind and value as there.
Json unpackList(const std::vector<std::uint8_t> &packed);

} // namespace zelk
