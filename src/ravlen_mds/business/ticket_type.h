#pragma once

namespace mds {

// Whether an order opens or closes a ticket; idx is the "tktType" of order requests.
enum class TicketType { na, toOpen, toClose };

constexpr int idx(TicketType type) { return static_cast<int>(type) - 1; }

} // namespace mds
