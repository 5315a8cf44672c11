#pragma once

#include <QString>

#include <cstring>

// Equal characters, as QString's == (a null text equals an empty one), without its call. The
// texts compared on every quote are a price or a percentage, a few characters, and most quotes
// leave them as the very buffer already shown: a loop beats a call to memcmp.
inline bool sameShortText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    const char *x = reinterpret_cast<const char *>(a.constData());
    const char *y = reinterpret_cast<const char *>(b.constData());
    // Four characters at a time: a price differs in its last digits, so the loop mostly runs
    // to the end. Callgrind against a character at a time, instructions per row taken
    // (BM_MarketWatchListLiveQuotes): 956 -> 919, and per quote 1,475 -> 1,449.
    const std::size_t bytes = std::size_t(a.size()) * sizeof(char16_t);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        quint64 u;
        quint64 v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v)
            return false;
    }
    for (; i < bytes; i += 2) {
        char16_t u;
        char16_t v;
        std::memcpy(&u, x + i, 2);
        std::memcpy(&v, y + i, 2);
        if (u != v)
            return false;
    }
    return true;
}
