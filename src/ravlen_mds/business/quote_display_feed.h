#pragma once

#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/symbol_table.h"

#include <deque>
#include <functional>
#include <memory>

namespace mds {

class Clock;
class Timer;
struct BarIngestResult;  // the live bar engine's answer to a quote
using BarIngestResultPtr = std::shared_ptr<const BarIngestResult>;

// Lets at most one quote per symbol per window through to the pools and the screens: the first
// quote of a quiet symbol goes out at once, quotes during the window are held and the newest goes
// out when the window ends. Windows all have the same length, so they end in the order they open:
// one FIFO and one timer serve every symbol, O(1) per quote. Owned by the dispatcher; UI thread.
class QuoteDisplayFeed final
{
public:
    using Sink = std::function<void(const MarketData &quote, const BarIngestResultPtr &result)>;

    explicit QuoteDisplayFeed(Sink sink, Clock *clock = nullptr);  // nullptr: Clock::instance()
    ~QuoteDisplayFeed();

    // 30 ms windows when the server sends bar updates, every quote at once otherwise.
    void configure(bool enabled);
    void add(const MarketData &quote, BarIngestResultPtr result = {});
    // Delivers the held quotes in the order they were held and closes every window.
    void flush();
    // Drops the held quotes and closes every window; nothing is delivered.
    void reset();

    quint64 generation() const { return _generation; }
    qint64 throttleMs() const { return _throttleMs; }

private:
    struct Pending {
        std::shared_ptr<const MarketData> quote;  // shared so a sink that resets the feed keeps its argument
        BarIngestResultPtr result;
        bool windowOpen = false;
        bool dirty = false;
        quint64 dirtySeq = 0;
    };
    struct Window {
        Pending *pending;
        qint64 endMs;
    };

    void publish(Pending &pending);
    void onTimer();
    void armTimer();

    Sink _sink;
    Clock &_clock;
    std::unique_ptr<Timer> _timer;
    qint64 _throttleMs = 0;
    quint64 _generation = 0;
    quint64 _dirtySeq = 0;
    // Each held on its own, so Window pointers stay valid as the table grows.
    SymbolTable<std::unique_ptr<Pending>> _pending;
    std::deque<Window> _windows;  // open windows, earliest end first
};

} // namespace mds
