#pragma once

#include <QString>

namespace mds {

// Where an order came from, by its "tag", "orgTag" or "orderTag" text.
enum class OrderTagType { na, rv7, oco, rv5, liquidation, autoHedging };

// Exact, case-sensitive; unknown texts give na.
OrderTagType orderTagTypeFrom(const QString &text);

} // namespace mds
