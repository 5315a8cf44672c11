#pragma once

#include "ravlen_mds/util/json.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace simserver {

class DemoMarket;
class SimServer;

// Answers chart history requests ("ChartHisReq"): the request call gets an acknowledgement and
// the session then receives the bars between the request's start and end (one per group size,
// around the demo market's price or a fixed one), in chunks when asked, and an end-of-request
// mark. A bridge's request names no start: its bars are "amount" bars of "period" minutes
// ending at its end time (a load-more's) or now. Refusals as too
// frequent (code 8) can be ordered for the next requests. A bridge (server kind 4 or 5) answers
// in its own form: "ChartHisData" with the bars as "RateInfoAry". Test tooling; register it once.
class ChartHistoryDesk
{
public:
    ChartHistoryDesk(SimServer &server, DemoMarket *market, int serverKind = 0);
    // The server may outlive the desk: its requests then get the server's own answer again.
    ~ChartHistoryDesk();
    ChartHistoryDesk(const ChartHistoryDesk &) = delete;
    ChartHistoryDesk &operator=(const ChartHistoryDesk &) = delete;

    // The next count requests are refused with code and text, in the error form of the
    // server's kind ("code"/"desc", or the bridges' "EC"/"Desc").
    void refuseNext(int count, const QString &text = QStringLiteral("request is too frequent"), int code = 8);
    // The own server's bars go in chunks of this many before the end mark (0: one chunk).
    void setChunkSize(int bars) { _chunkSize = bars; }
    // The chunk of this index (from 0) is sent twice; -1: none.
    void repeatChunk(int index) { _repeatChunk = index; }
    // Answers the next requests with these bars instead of the generated ones (bar() form).
    void setBars(std::optional<Json> bars) { _fixedBars = std::move(bars); }
    // The wall-clock time (ms since the epoch) each request of requests() was received.
    const std::vector<qint64> &receivedAt() const { return _receivedAt; }
    // Requests of symbols for which silent answers true get the acknowledgement but no bars and
    // no end mark.
    void setSilent(std::function<bool(const QString &symbol)> silent) { _silent = std::move(silent); }
    // The requests received, in order (the "ChartHisReq" objects).
    const std::vector<Json> &requests() const { return _requests; }
    int refused() const { return _refused; }

    // {"MT":"ChartHisReq","ChartHisReq":request,"ChartDataAry":bars}
    static Json barsMessage(const Json &request, const Json &bars);
    // The same with one empty bar: the end of the request's data.
    static Json endMark(const Json &request);
    // {"t","o","h","l","c","v"} with t as "yyyy-MM-dd HH:mm:ss" UTC.
    static Json bar(qint64 timeMs, double open, double high, double low, double close);
    // {"MT":"ChartHisData","ChartHisReq":request,"RateInfoAry":...}: the bars (as bar() makes
    // them) in the form of the bridge of serverKind, for a symbol of the given price decimals.
    static Json mtBarsMessage(const Json &request, const Json &bars, int serverKind, int decimals);

private:
    std::optional<Json> answer(const Json &message);
    double basePrice(const QString &code) const;
    int decimalsOf(const QString &code) const;

    SimServer &_server;
    QPointer<SimServer> _serverAlive; // the server may go first in a test's teardown
    DemoMarket *_market;
    int _serverKind;
    std::vector<Json> _requests;
    int _refuseNext = 0;
    QString _refusalText;
    int _refusalCode = 8;
    int _chunkSize = 0;
    int _repeatChunk = -1;
    std::optional<Json> _fixedBars;
    std::vector<qint64> _receivedAt;
    int _refused = 0;
    std::function<bool(const QString &)> _silent;
};

} // namespace simserver
