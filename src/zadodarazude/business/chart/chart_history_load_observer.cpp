/*
 * Matches the status replies of chart view requests with the requests they answer, and hands back
 * the record of a failed one when the match holds. Requests wait in queues keyed by request id,
 * oldest first, beside a count of replies still due. A reply is matched by the ids and symbols it
 * echoes or, when it echoes no id, by there being just one id waiting. A request must be
 * registered before its reply is observed, since a reply that comes while none is due is ignored.
 */
#include "business/chart/chart_history_load_observer.h"

#include <vector>

namespace {

// An integer as it is, a text as a decimal integer; anything else is none.
std::optional<qint64> idOf(const Json &value)
{
    // The number 42 and the text " 42 " both give 42, while 42.0 is a floating-point value in JSON
    // and gives none.
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 id = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

// The request the reply echoes: its own, and the one a reject carries back.
std::vector<const Json *> candidatesOf(const Json &reply)
{
    std::vector<const Json *> candidates;
    if (!reply.is_object())
        return candidates;
    const auto own = reply.find("ChartHisReq");
    if (own != reply.end() && own->is_object())
        candidates.push_back(&*own);
    const auto reference = reply.find("ReferenceMsg");
    if (reference != reply.end() && reference->is_object()) {
        const auto echoed = reference->find("ChartHisReq");
        if (echoed != reference->end() && echoed->is_object())
            candidates.push_back(&*echoed);
    }
    return candidates;
}

} // namespace

void ChartHistoryLoadObserver::registerIssued(const mds::ChartRequest &request, const void *model,
                                              const void *client)
{
    if (_disposed || !client || request.reqId <= 0 || request.sym.isEmpty())
        return;
    _issued[request.reqId].push_back(ChartHistoryRequestFailed{request, model, client});
    ++_outstanding;
}

std::optional<ChartHistoryRequestFailed> ChartHistoryLoadObserver::observeApiResponse(const mds::RequestResult &result)
{
    if (_disposed || _outstanding == 0)
        return std::nullopt;
    std::optional<ChartHistoryRequestFailed> record;
    std::vector<const Json *> withId;
    for (const Json *candidate : candidatesOf(result.reply))
        if (candidate->contains("reqId"))
            withId.push_back(candidate);

    if (!withId.empty()) {
        // The const lookup needs the key to exist, which the filter above ensures. Echoed ids 7
        // and 8, or one unreadable id, leave id at 0, so nothing is paired.
        const std::optional<qint64> first = idOf((*withId.front())["reqId"]);
        bool agree = first.has_value();
        for (const Json *candidate : withId)
            agree = agree && idOf((*candidate)["reqId"]) == first;
        const qint64 id = agree ? first.value_or(0) : 0;
        const auto list = id >= 1 ? _issued.find(id) : _issued.end();
        bool paired = list != _issued.end() && !list->empty();
        if (paired) {
            const QString &symbol = list->front().request.sym;
            for (const Json *candidate : withId) {
                const auto sym = candidate->find("sym");
                if (sym != candidate->end()
                    && !(sym->is_string() && QString::fromStdString(sym->get<std::string>()) == symbol))
                    paired = false;
            }
        }
        if (!paired) {
            _desynced = true;
        } else {
            record = list->front();
            list->pop_front();
            // An emptied queue must leave the table: the branch for replies without an id reads
            // the table's size as the number of ids still waiting.
            if (list->empty())
                _issued.erase(list);
        }
    } else if (_desynced || _issued.size() != 1) {
        _desynced = true;
    } else {
        auto only = _issued.begin();
        record = only->front();
        only->pop_front();
        if (only->empty())
            _issued.clear();
    }

    // Unpaired replies count down too. With ids 7 and 9 waiting, a reply without an id desyncs and
    // leaves one due; the next reply drops what is left and pairing starts afresh.
    if (--_outstanding == 0) {
        _issued.clear();
        _desynced = false;
    }
    if (result.ok)
        return std::nullopt;
    return record;
}

void ChartHistoryLoadObserver::dispose()
{
    _disposed = true;
    _issued.clear();
    _outstanding = 0;
}
