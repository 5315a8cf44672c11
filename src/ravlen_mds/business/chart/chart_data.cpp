/*
 * Splits a chart history reply into the echoed request and its bars, using one shared list reader
 * that takes the conversion of a single bar as a parameter. The two sources differ in the list's
 * key and in how bar times are read.
 */
#include "chart_data.h"

#include "ravlen_mds/util/read_error.h"

namespace mds {

namespace {

const Json &requestOf(const Json &message)
{
    // Static because a reference to it is returned; the null value makes ChartRequest::from use
    // the current time as end.
    static const Json kNone;
    const auto it = message.find("ChartHisReq");
    return it == message.end() ? kNone : *it;
}

template <class ReadBar>
std::vector<ChartBar> readBars(const Json &message, const char *key, ReadBar readBar)
{
    std::vector<ChartBar> bars;
    const auto it = message.find(key);
    if (it == message.end() || it->is_null()) return bars;
    if (!it->is_array()) throw ReadError(std::string("\"") + key + "\" is not a list");
    bars.reserve(it->size());
    for (const Json &item : *it) {
        if (!item.is_object()) throw ReadError(std::string("an entry of \"") + key + "\" is not a map");
        bars.push_back(readBar(item));
    }
    return bars;
}

} // namespace

ChartData ChartData::from(const Json &message)
{
    ChartData data;
    data.request = ChartRequest::from(requestOf(message));
    data.bars = readBars(message, "ChartDataAry", [](const Json &item) { return ChartBar::from(item); });
    return data;
}

ChartData ChartData::fromMT(const Json &message, qint64 offsetMs)
{
    ChartData data;
    data.request = ChartRequest::from(requestOf(message));
    data.bars = readBars(message, "RateInfoAry",
                         [offsetMs](const Json &item) { return ChartBar::fromMT(item, offsetMs); });
    return data;
}

bool ChartData::isEndOfReqMark() const
{
    // A reply with no bars at all is not the mark.
    return bars.size() == 1 && bars.front().isEmpty();
}

} // namespace mds
