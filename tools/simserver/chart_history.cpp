/*
 * Simulates chart history: a request is logged, then refused, merely acknowledged, or acknowledged
 * and followed by bars pushed on a later turn of the event loop. Bars come from a sine wave around
 * the symbol's base price unless a test has fixed them. The server kind decides the wire form:
 * kind 0 sends chunks and an end mark, other kinds one message in the bridge form. Settings are
 * read when the request arrives, so changing them later does not alter bars already scheduled.
 */
#include "simserver/chart_history.h"

#include "simserver/demo_market.h"
#include "simserver/sim_server.h"

#include "ravlen_mds/util/util.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace simserver {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 86'400'000;

// A missing, null or unparsable time gives the fallback, so a request may leave out either bound.
qint64 timeMs(const Json &request, const char *key, qint64 fallback)
{
    const auto it = request.find(key);
    if (it == request.end() || it->is_null())
        return fallback;
    const QDateTime t = mds::Util::parseTime(*it, true);
    return t.isValid() ? t.toMSecsSinceEpoch() : fallback;
}

// Accepts numbers and numeric strings. Text that is no number gives 0, not the fallback, which is
// one reason the callers raise the result to at least 1.
int intOf(const Json &request, const char *key, int fallback)
{
    const auto it = request.find(key);
    if (it == request.end())
        return fallback;
    if (it->is_number())
        return it->get<int>();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).toInt();
    return fallback;
}

} // namespace

ChartHistoryDesk::ChartHistoryDesk(SimServer &server, DemoMarket *market, int serverKind)
    : _server(server), _serverAlive(&server), _market(market), _serverKind(serverKind)
{
    _server.setResponder(QStringLiteral("ChartHisReq"), [this](const Json &message) { return answer(message); });
}

ChartHistoryDesk::~ChartHistoryDesk()
{
    // A reference cannot tell whether its object still exists, so the QPointer is asked before the
    // server is touched.
    if (_serverAlive)
        _server.clearResponder(QStringLiteral("ChartHisReq"));
}

void ChartHistoryDesk::refuseNext(int count, const QString &text, int code)
{
    // Sets the count anew rather than adding to what is left of an earlier order.
    _refuseNext = count;
    _refusalText = text;
    _refusalCode = code;
}

Json ChartHistoryDesk::bar(qint64 timeMs, double open, double high, double low, double close)
{
    const QString t = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return Json{{"t", t.toStdString()}, {"o", open}, {"h", high}, {"l", low}, {"c", close}, {"v", 0}};
}

Json ChartHistoryDesk::barsMessage(const Json &request, const Json &bars)
{
    return Json{{"MT", "ChartHisReq"}, {"ChartHisReq", request}, {"ChartDataAry", bars}};
}

// The null time tells this mark from a real bar; the zeros only keep the shape of one.
Json ChartHistoryDesk::endMark(const Json &request)
{
    Json empty = {{"t", nullptr}, {"o", 0}, {"h", 0}, {"l", 0}, {"c", 0}, {"v", 0}};
    return barsMessage(request, Json::array({empty}));
}

// Without a market, or for a symbol it does not list, prices centre on 1.1, and decimalsOf()
// likewise falls back to 5.
double ChartHistoryDesk::basePrice(const QString &code) const
{
    if (_market)
        for (const DemoSymbol &s : _market->symbols())
            if (s.code == code)
                return s.mid;
    return 1.1;
}

int ChartHistoryDesk::decimalsOf(const QString &code) const
{
    if (_market)
        for (const DemoSymbol &s : _market->symbols())
            if (s.code == code)
                return s.dec;
    return 5;
}

Json ChartHistoryDesk::mtBarsMessage(const Json &request, const Json &bars, int serverKind, int decimals)
{
    // The bridges send seconds; MetaTrader 4 sends the open in points and the rest as points
    // from the open, MetaTrader 5 plain prices.
    const double scale = std::pow(10.0, decimals);
    Json rates = Json::array();
    for (const Json &b : bars) {
        QDateTime time = QDateTime::fromString(QString::fromStdString(b.value("t", std::string())),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The parsed text carries no zone and is taken as local time. This relabels the same clock
        // reading as UTC; a conversion would shift the bar by the machine's offset.
        time.setTimeSpec(Qt::UTC); // bar() writes UTC
        const qint64 seconds = time.toSecsSinceEpoch();
        const double o = b.value("o", 0.0), h = b.value("h", 0.0), l = b.value("l", 0.0), c = b.value("c", 0.0);
        if (serverKind == 4) {
            // With 5 decimals, open 1.10000, high 1.10055 and low 1.09950 become 110000, 55 and
            // -50. Each price is rounded to points before the subtraction, so open plus offset
            // gives back exactly the rounded price.
            const qint64 open = std::llround(o * scale);
            rates.push_back({{"t", seconds}, {"o", open}, {"h", std::llround(h * scale) - open},
                             {"l", std::llround(l * scale) - open}, {"c", std::llround(c * scale) - open}, {"v", 0}});
        } else {
            rates.push_back({{"t", seconds}, {"o", o}, {"h", h}, {"l", l}, {"c", c}, {"v", 0}});
        }
    }
    return Json{{"MT", "ChartHisData"}, {"ChartHisReq", request}, {"RateInfoAry", rates}};
}

std::optional<Json> ChartHistoryDesk::answer(const Json &message)
{
    const Json request = message.value("ChartHisReq", Json::object());
    // Both logs grow together and before any refusal, so the same index in requests() and
    // receivedAt() means the same request, refused ones included.
    _requests.push_back(request);
    _receivedAt.push_back(QDateTime::currentMSecsSinceEpoch());
    if (_refuseNext > 0) {
        --_refuseNext;
        ++_refused;
        if (_serverKind != 0)
            return Json{{"MT", "Reject"},
                        {"ReferenceMsg", message},
                        {"ErrInfo", {{"EC", _refusalCode}, {"Desc", _refusalText.toStdString()}}}};
        return SimServer::reject(message, _refusalCode, {}, _refusalText);
    }
    const QString code = QString::fromStdString(request.value("sym", std::string()));
    const Json ack = Json{{"MT", "ChartHisReq"}, {"ChartHisReq", request}};
    if (_silent && _silent(code))
        return ack;

    const qint64 end = timeMs(request, "endTime", QDateTime::currentMSecsSinceEpoch());
    // At least 1, as is the group size below: a zero group would make the step zero, and the bar
    // loop divides by it.
    const int days = std::max(1, intOf(request, "days", 1));
    const int group = std::max(1, intOf(request, "groupSize", 1));
    const bool daily = QString::fromStdString(request.value("type", std::string("1"))) == QLatin1String("0");
    qint64 step = daily ? group * kDayMs : group * kMinuteMs;
    qint64 start = timeMs(request, "startTime", end - days * kDayMs);
    // This replaces the step and start worked out above. Period 5 and amount 3 with an end of
    // 10:17 give a start of 10:02 and bars at 10:05, 10:10 and 10:15.
    if (_serverKind != 0 && request.contains("period")) {
        // The bridges' form: amount bars of period minutes.
        step = std::max(1, intOf(request, "period", 1)) * kMinuteMs;
        start = end - std::max(1, intOf(request, "amount", 1)) * step;
    }
    const double base = basePrice(code);
    Json bars = Json::array();
    // Bars sit on whole multiples of the step since the epoch, the first strictly after start. The
    // limit of 5000 cuts off the newest bars: four days of one-minute bars would be 5760, so the
    // last 760 are missing.
    for (qint64 t = (start / step + 1) * step; t <= end && bars.size() < 5000; t += step) {
        // The phase depends only on the bar's place since the epoch, one full wave per 48 bars, so
        // overlapping requests with the same step and base price get matching bars.
        const double phase = double(t / step % 48) / 48.0 * 6.283185307179586;
        const double open = base * (1 + 0.002 * std::sin(phase));
        const double close = base * (1 + 0.002 * std::sin(phase + 0.3));
        bars.push_back(bar(t, open, std::max(open, close) * 1.0005, std::min(open, close) * 0.9995, close));
    }
    // The bars and the end mark follow the acknowledgement on the session, as the real server's do;
    // a bridge sends its bars alone (the terminal marks the end itself).
    const int kind = _serverKind;
    const int decimals = decimalsOf(code);
    // Fixed bars go out whole, whatever range, period or amount the request named.
    if (_fixedBars)
        bars = *_fixedBars;
    const int chunk = _chunkSize;
    const int repeat = _repeatChunk;
    // The zero timer runs only when control is back in the event loop, so this function has
    // returned its acknowledgement before any bars are pushed.
    QTimer::singleShot(0, &_server, [this, request, bars, kind, decimals, chunk, repeat] {
        if (kind != 0) {
            _server.pushToAll(mtBarsMessage(request, bars, kind, decimals));
            return;
        }
        // Five bars with chunk size 2 go out as 2, 2 and 1, and a repeat index of 1 sends the
        // middle part twice. With no bars the loop is skipped and only the end mark follows.
        const std::size_t size = chunk > 0 ? std::size_t(chunk) : std::max<std::size_t>(bars.size(), 1);
        int index = 0;
        for (std::size_t from = 0; from < bars.size(); from += size, ++index) {
            Json part = Json::array();
            for (std::size_t i = from; i < std::min(bars.size(), from + size); ++i)
                part.push_back(bars[i]);
            _server.pushToAll(barsMessage(request, part));
            if (index == repeat)
                _server.pushToAll(barsMessage(request, part));
        }
        _server.pushToAll(endMark(request));
    });
    return ack;
}

} // namespace simserver
