#pragma once

#include <QString>

// Equal characters, as QString's == (a null text equals an empty one), without its call. The
// texts compared on every quote are a price or a percentage, a few characters, and most quotes
// leave them as the very buffer already shown: a loop beats a call to memcmp.
inline bool sameShortText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0, n = a.size(); i < n; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}
