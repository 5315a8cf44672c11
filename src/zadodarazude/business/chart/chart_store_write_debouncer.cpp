#include "business/chart/chart_store_write_debouncer.h"

#include <algorithm>

ChartStoreWriteDebouncer::ChartStoreWriteDebouncer(mds::Clock &clock) : _clock(clock) {}

ChartStoreWriteDebouncer::~ChartStoreWriteDebouncer()
{
    flush();
}

void ChartStoreWriteDebouncer::post(const QString &key, std::function<void()> write)
{
    const qint64 now = _clock.nowMs();
    const bool waiting = _timer && _timer->isActive();
    if (!waiting && (!_lastBatchAt || now - *_lastBatchAt >= kMinGapMs)) {
        _lastBatchAt = now;
        ++_batches;
        write();
        return;
    }
    const auto it = std::find_if(_pending.begin(), _pending.end(), [&](const auto &entry) { return entry.first == key; });
    if (it != _pending.end())
        it->second = std::move(write);
    else
        _pending.emplace_back(key, std::move(write));
    if (waiting)
        return;
    if (!_timer)
        _timer = _clock.createTimer([this] { _runPending(); }, true);
    _timer->start(std::max<qint64>(0, *_lastBatchAt + kMinGapMs - now));
}

void ChartStoreWriteDebouncer::flush()
{
    if (_timer)
        _timer->stop();
    _runPending();
}

void ChartStoreWriteDebouncer::_runPending()
{
    if (_pending.empty())
        return;
    _lastBatchAt = _clock.nowMs();
    ++_batches;
    auto writes = std::move(_pending);
    _pending.clear();
    for (auto &[key, write] : writes)
        write();
}
