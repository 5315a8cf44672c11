#pragma once

// The state of a history record's ticket. The position is the number stored in the local
// database, so the order is fixed.
enum class HistoryOrderStatus { open, partiallyClosed, closed, na };

inline constexpr int kHistoryOrderStatusCount = 4;
