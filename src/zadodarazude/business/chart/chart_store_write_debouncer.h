#pragma once

#include <ravlen_mds/util/clock.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Spaces the chart page's writes into the preference store: a drawing dragged on the page
// reports its shapes many times a second, and every write rewrites the whole preference file.
// A write runs at once when the last batch is at least kMinGapMs old; otherwise it waits for
// the next batch, which keeps only the last write of each key. The writes of one batch run in
// one turn of the event loop, which the store joins into one file write. UI thread.
class ChartStoreWriteDebouncer final
{
public:
    static constexpr qint64 kMinGapMs = 500;

    explicit ChartStoreWriteDebouncer(mds::Clock &clock = mds::Clock::instance());
    // Runs what is still waiting: nothing the page reported is lost with the model.
    ~ChartStoreWriteDebouncer();
    ChartStoreWriteDebouncer(const ChartStoreWriteDebouncer &) = delete;
    ChartStoreWriteDebouncer &operator=(const ChartStoreWriteDebouncer &) = delete;

    void post(const QString &key, std::function<void()> write);
    // Runs every waiting write now.
    void flush();

    int pendingCount() const { return int(_pending.size()); }
    // Batches run so far.
    int batches() const { return _batches; }

private:
    void _runPending();

    mds::Clock &_clock;
    std::unique_ptr<mds::Timer> _timer;
    std::optional<qint64> _lastBatchAt;
    std::vector<std::pair<QString, std::function<void()>>> _pending;  // in first-post order
    int _batches = 0;
};
