/*
 * Looks up formatters in a fixed array for 0 to 31 decimals and in a map for other counts,
 * negative ones included, building each when first asked for.
 */
#include "business/market_watch/models/decimal_formats.h"

DecimalFormats &DecimalFormats::instance()
{
    static DecimalFormats formats;
    return formats;
}

const DecimalFormatter &DecimalFormats::get(int decimals)
{
    if (decimals >= 0 && decimals < kSlots) {
        auto &slot = _formats[size_t(decimals)];
        if (!slot)
            slot = std::make_unique<DecimalFormatter>(StringUtils::createFormatter(decimals));
        return *slot;
    }
    auto &slot = _others[decimals];
    if (!slot)
        slot = std::make_unique<DecimalFormatter>(StringUtils::createFormatter(decimals));
    return *slot;
}

// References returned by get() are invalid after this, so callers must fetch them again.
void DecimalFormats::clear()
{
    for (auto &slot : _formats)
        slot.reset();
    _others.clear();
}

int DecimalFormats::size() const
{
    int count = int(_others.size());
    for (const auto &slot : _formats)
        count += slot ? 1 : 0;
    return count;
}
