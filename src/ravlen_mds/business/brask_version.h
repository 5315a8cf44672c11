#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <array>
#include <optional>

namespace mds {

// The trading server's dotted version from the login replies' "VER". A default-constructed
// value has neither text nor numbers: the version is not known.
struct BraskVersion
{
    std::optional<QString> text;
    std::optional<std::array<int, 4>> numbers;

    // None or a blank text gives the unknown version; a text of 1 to 4 dot-separated
    // groups of 1 to 9 digits gets numbers (missing groups count 0); other values keep
    // their text form without numbers.
    static BraskVersion of(const Json &value);

    // A version without numbers sorts below one with numbers.
    int compareTo(const BraskVersion &other) const;
    bool atLeast(const BraskVersion &other) const { return numbers && compareTo(other) >= 0; }
    friend bool operator>=(const BraskVersion &a, const BraskVersion &b) { return a.atLeast(b); }
    // Order replaces send the filled quantity from 20.0.2.7 on.
    bool replaceSendsFilledQty() const;
    QString toString() const { return text.value_or(QStringLiteral("none")); }

    friend bool operator==(const BraskVersion &, const BraskVersion &) = default;
};

} // namespace mds
