#pragma once

#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zelk {
struct QuoteRecord;
}

namespace mds {

class SymbolDict;

enum class MarketDataType { na, L1, L2 };
QString toString(MarketDataType type);  // "MarketDataType.L1"

// One price level of one side of a quote.
struct MDEntry
{
    double price = 0;  // "p"
    double size = 0;   // "s"
    QString text;      // "m"
};

// The levels of one side of a quote, best first, used like a std::vector. A level-1 quote has
// one level per side and is copied for every bus event and every quote held back for display,
// so a single level is kept in place and only a second one moves the levels to the heap.
// Measured against a plain std::vector<MDEntry> (BM_QuoteRoadFrameToAppEvent under callgrind):
// the vector's allocations and frees cost about 600 instructions more a quote, of about 6.5k.
// Iterators are pointers, valid until the next change of the level count.
class MDLevels
{
public:
    using value_type = MDEntry;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = MDEntry &;
    using const_reference = const MDEntry &;
    using pointer = MDEntry *;
    using const_pointer = const MDEntry *;
    using iterator = MDEntry *;
    using const_iterator = const MDEntry *;

    MDLevels() = default;
    MDLevels(std::initializer_list<MDEntry> levels) { assign(levels.begin(), levels.end()); }
    MDLevels(const std::vector<MDEntry> &levels) { assign(levels.begin(), levels.end()); }
    // Member by member: through assign() a quote's one level was built aside and moved into
    // place, for each side of every quote the bus copies (quote stream: 10,490 -> 10,462
    // instructions a quote, callgrind, medians of three runs each, the builds taking turns). The
    // heap vector, always empty while not in use, is not copied then: with the microtask queue
    // made without a guard, 12,385 -> 12,313 a quote at 1,000 quotes a second.
    MDLevels(const MDLevels &other)
        : _one(other._one), _many(other._heap ? other._many : std::vector<MDEntry>()), _heap(other._heap),
          _count(other._count)
    {
    }
    MDLevels(MDLevels &&other) noexcept
        : _one(std::move(other._one)), _many(std::move(other._many)), _heap(other._heap), _count(other._count)
    {
        other._forget();
    }
    MDLevels &operator=(const MDLevels &other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    MDLevels &operator=(MDLevels &&other) noexcept
    {
        if (this != &other) {
            _one = std::move(other._one);
            _many = std::move(other._many);
            _heap = other._heap;
            _count = other._count;
            other._forget();
        }
        return *this;
    }

    template <class It>
    void assign(It first, It last)
    {
        const auto n = std::size_t(std::distance(first, last));
        if (_heap || n > 1) {
            _one = MDEntry();
            _count = 0;
            _many.assign(first, last);
            _heap = true;
        } else {
            _one = n == 1 ? MDEntry(*first) : MDEntry();
            _count = n;
        }
    }

    std::size_t size() const { return _heap ? _many.size() : _count; }
    bool empty() const { return size() == 0; }
    MDEntry *data() { return _heap ? _many.data() : &_one; }
    const MDEntry *data() const { return _heap ? _many.data() : &_one; }
    MDEntry *begin() { return data(); }
    MDEntry *end() { return data() + size(); }
    const MDEntry *begin() const { return data(); }
    const MDEntry *end() const { return data() + size(); }
    const MDEntry *cbegin() const { return begin(); }
    const MDEntry *cend() const { return end(); }
    MDEntry &operator[](std::size_t i) { return data()[i]; }
    const MDEntry &operator[](std::size_t i) const { return data()[i]; }
    MDEntry &at(std::size_t i) { return i < size() ? data()[i] : _outOfRange(); }
    const MDEntry &at(std::size_t i) const { return i < size() ? data()[i] : _outOfRange(); }
    MDEntry &front() { return *data(); }
    const MDEntry &front() const { return *data(); }
    MDEntry &back() { return data()[size() - 1]; }
    const MDEntry &back() const { return data()[size() - 1]; }

    void clear()
    {
        if (_heap) {
            _many.clear();  // the block stays for the next book of the same depth
        } else {
            _one = MDEntry();
            _count = 0;
        }
    }
    void reserve(std::size_t n)
    {
        if (n > 1 || _heap)
            _spill(n);
    }
    // By value: the level may be one of these levels.
    void push_back(MDEntry level)
    {
        if (!_heap && _count == 0) {
            _one = std::move(level);
            _count = 1;
            return;
        }
        _pushMany(std::move(level));
    }
    template <class... Args>
    MDEntry &emplace_back(Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            push_back(MDEntry());
        else
            push_back(MDEntry{std::forward<Args>(args)...});
        return back();
    }

private:
    // Apart from push_back, so its one-level path stays small enough to be inlined.
    void _pushMany(MDEntry level)
    {
        _spill(size() + 1);
        _many.push_back(std::move(level));
    }
    // Moves the levels to the heap block, which takes at least n.
    void _spill(std::size_t n)
    {
        if (!_heap) {
            _many.reserve(std::max<std::size_t>(n, 4));
            if (_count == 1)
                _many.push_back(std::move(_one));
            _one = MDEntry();
            _count = 0;
            _heap = true;
        } else {
            _many.reserve(n);
        }
    }
    void _forget()
    {
        _one = MDEntry();
        _many.clear();
        _heap = false;
        _count = 0;
    }
    [[noreturn]] static MDEntry &_outOfRange() { throw std::out_of_range("MDLevels::at"); }

    MDEntry _one;                // the only level while not on the heap
    std::vector<MDEntry> _many;  // every level once on the heap
    bool _heap = false;
    std::size_t _count = 0;      // 0 or 1 while not on the heap
};

// One quote of one symbol: level 1 ("Q") or level 2 ("MD"), with the day's values.
struct MarketData
{
    // Util::utc0() in milliseconds since 1970.
    static constexpr qint64 kUtc0Ms = -62167219200000;

    MarketData();
    explicit MarketData(qint64 receiveTimeMs) : receiveTimeMs(receiveTimeMs) {}

    MarketDataType type = MarketDataType::na;
    SymbolPtr symbol;  // shared with the SymbolDict; none when the code is unknown
    int domain = -1;
    // Milliseconds since 1970 UTC, plain numbers since every reader takes them as such: two
    // QDateTime made for each quote cost the quote stream 13,718 against 13,366 instructions a
    // quote (1,000 quotes a second, callgrind, medians of three runs each, the builds taking turns).
    qint64 serverTimeMs = kUtc0Ms;  // Util::utc0() until read
    qint64 receiveTimeMs = 0;       // Clock time at creation
    MDLevels bids;  // best first, as sent
    MDLevels asks;
    std::optional<double> dayHigh;
    std::optional<double> dayLow;
    std::optional<double> dayOpen;
    std::optional<double> dayClose;

    // {"MT":"Q","Q":{...}}. serverKind 0 is the own server, 4 or 5 MetaTrader, whose "t" counts
    // seconds on a clock mtOffsetMinutes ahead of UTC. Throws ReadError on a value of the wrong kind.
    static MarketData fromL1(const Json &message, const SymbolDict &dict, int serverKind, int mtOffsetMinutes);
    // The same from a binary session's typed quote, for the own server (serverKind 0); none when
    // the record holds more than the typed fields tell (read its toJson() with fromL1 then).
    // receiveTimeMs: the clock's time the quote came at, read once for all it is used for.
    static std::optional<MarketData> fromQuote(const zelk::QuoteRecord &quote, const SymbolDict &dict,
                                               qint64 receiveTimeMs);
    // {"MT":"MD","MD":{...}}.
    static MarketData fromL2(const Json &message, const SymbolDict &dict, int serverKind);

    // Copies the day values of another quote, absent ones included.
    void updateOcHl(const MarketData &other);

    std::optional<double> firstBid() const;
    std::optional<double> firstAsk() const;

    // For diagnostic lines.
    Json toJson() const;
};

} // namespace mds
