/*
 * Joins an answer that arrives as several chunk messages into one message text. Messages that are
 * not recognisable chunks come back from process unchanged. A chunk gives nothing while its
 * request is incomplete or when it is dropped, and the merged text once the last one completes the
 * set. Chunks wait in _pending, one entry per answer type and request id, in order of creation. An
 * entry leaves the list on completion, on an invalid index, on a timeout, by eviction or by reset.
 */
#include "ravlen_mds/communication/chunked_message_assembler.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/util/clock.h"

#include <QLatin1StringView>

#include <vector>

namespace mds {

namespace {

// Per answer type, the array fields that may carry the chunked data, in the order tried.
const std::vector<const char *> *arrayFieldsOf(const std::string &mt)
{
    // The tables are static, so the returned pointers and the names taken from them stay valid. A
    // null result marks an answer type that is not merged.
    static const std::vector<const char *> chart = {"ChartDataAry", "RateInfoAry", "bars", "ChartHisData"};
    static const std::vector<const char *> symbols = {"CfgSymAry", "ConSymbolAry", "SymList", "Symbols"};
    static const std::vector<const char *> tickets = {"NetTicketAry", "TicketAry"};
    static const std::vector<const char *> history = {"ExecRpAry", "TradeRecordAry"};
    if (mt == "ChartHisData" || mt == "ChartHisReq")
        return &chart;
    if (mt == "SymListReq" || mt == "SymList")
        return &symbols;
    if (mt == "GetTickets")
        return &tickets;
    if (mt == "TradeHisReq")
        return &history;
    return nullptr;
}

} // namespace

ChunkedMessageAssembler::ChunkedMessageAssembler(Warn warn) : _warn(std::move(warn)) {}

ChunkedMessageAssembler::~ChunkedMessageAssembler() = default;

ChunkedMessageAssembler::PendingList::iterator ChunkedMessageAssembler::find(const QString &key)
{
    // A linear search is enough, as process keeps the list to kMaxPending entries.
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if ((*it)->key == key)
            return it;
    }
    return _pending.end();
}

// The timer is reset explicitly because erasing the entry may not destroy it: process and the
// timer's callback can still hold a shared pointer to it. The iterator must not be used
// afterwards.
void ChunkedMessageAssembler::drop(PendingList::iterator it)
{
    (*it)->timer.reset();
    _pending.erase(it);
}

void ChunkedMessageAssembler::reset()
{
    for (auto &pending : _pending)
        pending->timer.reset();
    _pending.clear();
}

std::optional<QString> ChunkedMessageAssembler::process(const QString &text)
{
    // A plain text search spares messages without a request id the cost of parsing.
    if (!text.contains(QLatin1StringView("\"request_id\"")))
        return text;
    Json chunk = parseOutsideJson(text.toStdString(), "a socket message");
    if (chunk.is_discarded() || !chunk.is_object())
        return text;
    const auto mtIt = chunk.find("MT");
    const auto idIt = chunk.find("request_id");
    const auto indexIt = chunk.find("chunk_index");
    if (mtIt == chunk.end() || !mtIt->is_string() || !arrayFieldsOf(mtIt->get<std::string>()) || idIt == chunk.end()
        || !idIt->is_string()
        || indexIt == chunk.end() || !indexIt->is_number_integer())
        return text;
    const QString mt = QString::fromStdString(mtIt->get<std::string>());
    // The type is part of the key, so equal request ids under two answer types do not mix.
    const QString key = mt + QLatin1Char('|') + QString::fromStdString(idIt->get<std::string>());
    // An unsigned index above the limit becomes one past the limit before the cast, so that a
    // number too large for qint64 cannot turn negative. The range check below rejects it either
    // way.
    const qint64 index = indexIt->is_number_unsigned() && indexIt->get<quint64>() > quint64(kMaxChunkIndex)
                             ? kMaxChunkIndex + 1
                             : indexIt->get<qint64>();

    auto it = find(key);
    if (it == _pending.end()) {
        if (int(_pending.size()) >= kMaxPending) {
            // The front entry is the one created first. Its key is copied because drop removes the
            // entry before the warning is built.
            const QString evicted = _pending.front()->key;
            drop(_pending.begin());
            _warn(QStringLiteral("chunked request %1 evicted: too many pending requests").arg(evicted));
        }
        auto pending = std::make_shared<Pending>();
        pending->key = key;
        _pending.push_back(pending);
        it = std::prev(_pending.end());
    }
    if (index < 0 || index > kMaxChunkIndex) {
        // The whole request goes, with the chunks already buffered.
        drop(it);
        _warn(QStringLiteral("chunked request %1 dropped: invalid chunk_index %2")
                  .arg(key, QString::fromStdString(indexIt->dump())));
        return std::nullopt;
    }
    Pending &pending = **it;
    // A repeated index keeps the first chunk and does not restart the timer.
    if (pending.chunks.count(index))
        return std::nullopt;
    const auto isLast = chunk.find("is_last");
    const bool last = isLast != chunk.end() && isLast->is_boolean() && isLast->get<bool>();
    pending.chunks.emplace(index, std::move(chunk));
    if (last)
        pending.lastIndex = index;

    if (!pending.lastIndex) {
        if (!pending.timer) {
            // The entry owns its timer, so a shared pointer in the callback would form a cycle and
            // keep both alive.
            std::weak_ptr<Pending> weak = *it;
            pending.timer = Clock::instance().createTimer(
                [this, weak] {
                    const auto alive = weak.lock();
                    if (!alive)
                        return;
                    const auto at = find(alive->key);
                    // The key may by now belong to a newer entry, which this timer must not drop.
                    if (at == _pending.end() || *at != alive)
                        return;
                    const QString droppedKey = alive->key;
                    const auto held = alive->chunks.size();
                    drop(at);  // destroys the running timer: nothing of this lambda is read after
                    _warn(QStringLiteral("chunked request %1 dropped: no chunk for %2 ms (%3 chunk(s) buffered)")
                              .arg(droppedKey, QString::number(kTimeoutMs), QString::number(held)));
                },
                true);
        }
        // Started again on every new chunk, so the limit applies to the gap between chunks, not to
        // the whole transfer.
        pending.timer->start(kTimeoutMs);
        return std::nullopt;
    }

    // Keeps the chunks alive for the merge after the entry has left the list.
    const std::shared_ptr<Pending> done = *it;
    drop(it);
    const qint64 expected = *done->lastIndex + 1;
    // Indexes start at 0, so a last index of 3 needs 4 chunks. Earlier chunks may come in any
    // order, but the set must be complete when the last one arrives.
    if (qint64(done->chunks.size()) != expected) {
        _warn(QStringLiteral("chunked request %1 dropped: %2/%3 chunks at is_last")
                  .arg(key, QString::number(done->chunks.size()), QString::number(expected)));
        return std::nullopt;
    }
    return merge(mt, *done);
}

std::optional<QString> ChunkedMessageAssembler::merge(const QString &mt, Pending &pending)
{
    const auto first = pending.chunks.find(0);
    if (first == pending.chunks.end()) {
        _warn(QStringLiteral("chunked request for %1 dropped: missing first chunk").arg(mt));
        return std::nullopt;
    }
    const char *field = nullptr;
    // Chunk 0 alone decides the field, and an empty array counts. A later chunk without an array
    // there adds no elements.
    for (const char *name : *arrayFieldsOf(mt.toStdString())) {
        const auto value = first->second.find(name);
        if (value != first->second.end() && value->is_array()) {
            field = name;
            break;
        }
    }
    if (!field) {
        _warn(QStringLiteral("chunked request for %1 dropped: no known array field").arg(mt));
        return std::nullopt;
    }
    // Copied before any elements are moved out, so the other fields of chunk 0 carry over into the
    // result.
    Json merged = first->second;
    Json list = Json::array();
    const qint64 last = *pending.lastIndex;
    for (qint64 index = 0; index <= last; ++index) {
        const auto chunk = pending.chunks.find(index);
        // The count check in process does not rule out a gap: chunks 0, 5 and 2, with 2 marked
        // last, make the expected three, yet 1 is missing.
        if (chunk == pending.chunks.end()) {
            _warn(QStringLiteral("chunked request for %1 dropped: missing chunk %2 of %3").arg(mt, QString::number(index), QString::number(last)));
            return std::nullopt;
        }
        const auto part = chunk->second.find(field);
        if (part != chunk->second.end() && part->is_array()) {
            for (Json &element : *part)
                list.push_back(std::move(element));
        }
    }
    const std::size_t length = list.size();
    merged[field] = std::move(list);
    // The last chunk announces the count; chunk 0 stands in when it does not.
    Json totalCount;
    const Json &lastChunk = pending.chunks.at(last);
    if (const auto total = lastChunk.find("total_count"); total != lastChunk.end())
        totalCount = *total;
    else if (const auto own = merged.find("total_count"); own != merged.end())
        totalCount = *own;
    // Without these keys the result looks like an answer sent whole. The total count was copied
    // out beforehand.
    for (const char *key : {"request_id", "chunk_index", "is_last", "total_count"})
        merged.erase(key);
    // A mismatch only warns: with 500 announced and 499 merged, the message is still delivered.
    if (totalCount.is_number_integer() && totalCount.get<qint64>() != qint64(length))
        _warn(QStringLiteral("chunked %1 total_count %2 != merged %3")
                  .arg(mt, QString::fromStdString(totalCount.dump()), QString::number(length)));
    return QString::fromStdString(merged.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace mds
