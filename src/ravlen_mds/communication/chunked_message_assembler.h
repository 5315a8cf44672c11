#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace mds {

class Timer;

// Joins answers that the server sends in numbered chunks ("request_id", "chunk_index",
// "is_last") into one message. Owned by the connection; UI thread; time-outs come from
// the Clock's timers.
class ChunkedMessageAssembler final
{
public:
    static constexpr qint64 kTimeoutMs = 60000;
    static constexpr int kMaxPending = 8;
    static constexpr qint64 kMaxChunkIndex = 99999;

    using Warn = std::function<void(const QString &)>;

    explicit ChunkedMessageAssembler(Warn warn);
    ~ChunkedMessageAssembler();

    // The text unchanged when it is no chunk; none while the answer is incomplete or was
    // dropped; the merged answer's JSON text when the last chunk completes it.
    std::optional<QString> process(const QString &text);
    void reset();
    int pendingCount() const { return int(_pending.size()); }

private:
    struct Pending {
        QString key;
        std::map<qint64, Json> chunks;
        std::optional<qint64> lastIndex;
        std::unique_ptr<Timer> timer;
    };
    using PendingList = std::list<std::shared_ptr<Pending>>;

    PendingList::iterator find(const QString &key);
    void drop(PendingList::iterator it);
    std::optional<QString> merge(const QString &mt, Pending &pending);

    Warn _warn;
    PendingList _pending;  // insertion order: the oldest is evicted first
};

} // namespace mds
