/*
 * Thins out quotes per symbol before they reach the sink; with throttling off they go straight
 * through. The first quote of a symbol is published at once and opens a window. Later ones
 * overwrite each other in the symbol's Pending entry until onTimer ends the window and publishes
 * the last one, which opens the next. Windows hold bare pointers to these entries, so reset clears
 * both, and the generation counter tells running loops that it did.
 */
#include "quote_display_feed.h"

#include "ravlen_mds/util/clock.h"

#include <algorithm>
#include <vector>

namespace mds {

namespace {
constexpr qint64 kThrottleMs = 30;
} // namespace

QuoteDisplayFeed::QuoteDisplayFeed(Sink sink, Clock *clock)
    : _sink(std::move(sink)), _clock(clock ? *clock : Clock::instance())
{
    _timer = _clock.createTimer([this] { onTimer(); }, true);
}

QuoteDisplayFeed::~QuoteDisplayFeed() = default;

void QuoteDisplayFeed::configure(bool enabled)
{
    const qint64 throttle = enabled ? kThrottleMs : 0;
    if (throttle == _throttleMs) return;
    // Held quotes must go out before reset destroys them.
    flush();
    reset();
    _throttleMs = throttle;
}

void QuoteDisplayFeed::add(const MarketData &quote, BarIngestResultPtr result)
{
    if (_throttleMs == 0) {
        _sink(quote, result);
        return;
    }
    if (!quote.symbol) return;

    std::unique_ptr<Pending> &held = _pending.at(quote.symbol);
    if (!held)
        held = std::make_unique<Pending>();
    Pending &pending = *held;
    // A duplicate quote without a bar result must not erase the result of the quote it replaces.
    if (!result && pending.dirty && pending.quote && pending.quote->serverTimeMs == quote.serverTimeMs
        && pending.quote->firstBid() == quote.firstBid() && pending.quote->firstAsk() == quote.firstAsk())
        result = pending.result;
    pending.quote = std::make_shared<const MarketData>(quote);
    pending.result = std::move(result);

    if (pending.windowOpen) {
        // The number is given when the entry first turns dirty, so later overwrites keep its place
        // in flush.
        if (!pending.dirty) {
            pending.dirty = true;
            pending.dirtySeq = ++_dirtySeq;
        }
        return;
    }
    publish(pending);
}

void QuoteDisplayFeed::publish(Pending &pending)
{
    pending.windowOpen = true;
    // Windows have equal length, so pushing at the back keeps the earliest end at the front, where
    // the timer looks.
    _windows.push_back(Window{&pending, _clock.nowMs() + _throttleMs});
    if (_windows.size() == 1) armTimer();
    // Copies: the sink may reset the feed and destroy the pending entry.
    const std::shared_ptr<const MarketData> quote = pending.quote;
    const BarIngestResultPtr result = pending.result;
    _sink(*quote, result);
}

void QuoteDisplayFeed::onTimer()
{
    const quint64 generation = _generation;
    const qint64 now = _clock.nowMs();
    while (!_windows.empty() && _windows.front().endMs <= now) {
        Pending &pending = *_windows.front().pending;
        _windows.pop_front();
        pending.windowOpen = false;
        if (pending.dirty) {
            pending.dirty = false;
            publish(pending);
            // After a reset by the sink the timer is left alone: reset stopped it, and a later add
            // arms it again.
            if (_generation != generation) return;
        }
    }
    armTimer();
}

void QuoteDisplayFeed::armTimer()
{
    if (_windows.empty()) {
        _timer->stop();
        return;
    }
    // An end that has already passed gives a delay of 0, not a negative one.
    _timer->start(std::max<qint64>(0, _windows.front().endMs - _clock.nowMs()));
}

void QuoteDisplayFeed::flush()
{
    std::vector<Pending *> dirty;
    for (const Window &window : _windows) {
        if (window.pending->dirty) dirty.push_back(window.pending);
        // The state is cleared before the sink runs, so a quote added from within it opens a new
        // window.
        window.pending->windowOpen = false;
        window.pending->dirty = false;
    }
    std::sort(dirty.begin(), dirty.end(), [](const Pending *a, const Pending *b) { return a->dirtySeq < b->dirtySeq; });
    _windows.clear();
    _timer->stop();

    const quint64 generation = _generation;
    // Hold the quotes: a sink that resets the feed frees the pending entries.
    std::vector<std::pair<std::shared_ptr<const MarketData>, BarIngestResultPtr>> out;
    out.reserve(dirty.size());
    for (const Pending *pending : dirty) out.emplace_back(pending->quote, pending->result);
    for (const auto &[quote, result] : out) {
        if (_generation != generation) return;
        _sink(*quote, result);
    }
}

void QuoteDisplayFeed::reset()
{
    ++_generation;
    _timer->stop();
    _windows.clear();
    _pending.clear();
}

} // namespace mds
