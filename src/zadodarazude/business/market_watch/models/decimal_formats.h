#pragma once

#include "foundation/utils/string_utils.h"

#include <array>
#include <map>
#include <memory>

// The number formats of the market watch, one per count of decimals, made on first use and
// kept until sign-out so no price, spread or depth text builds a formatter. UI thread.
class DecimalFormats final
{
public:
    static DecimalFormats &instance();

    const DecimalFormatter &get(int decimals);
    void clear();
    int size() const;

private:
    // Price decimals stay small: a table for them, a map for anything else.
    static constexpr int kSlots = 32;
    std::array<std::unique_ptr<DecimalFormatter>, kSlots> _formats;
    std::map<int, std::unique_ptr<DecimalFormatter>> _others;
};
