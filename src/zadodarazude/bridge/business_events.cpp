/*
 * Answers by linear search whether a funding rate message changed a symbol; an empty item list
 * touches none.
 */
#include "bridge/business_events.h"

#include <algorithm>

bool FundingRateEvent::touches(const QString &symbol) const
{
    return std::any_of(items.begin(), items.end(), [&symbol](const mds::FundingRateItem &item) {
        return item.symbol == symbol;
    });
}
