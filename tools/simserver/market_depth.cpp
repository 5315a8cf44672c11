/*
 * Builds made-up level-2 quotes and bar messages as JSON and plugs them into the simulator's
 * server. The stream's constructor hands the server a depth source and a responder for live-bar
 * subscriptions; both capture the stream, so it has to stay alive as long as the server may call
 * them. Prices come from the demo market when there is one and from a fixed pair otherwise.
 */
#include "simserver/market_depth.h"

#include "simserver/demo_market.h"
#include "simserver/sim_server.h"

#include <QDateTime>

#include <cmath>

namespace simserver {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Json side(double touch, double direction, const DepthShape &shape)
{
    const double tick = std::pow(10.0, -shape.decimals);
    Json levels = Json::array();
    // A touch of 1.10000 with direction -1 and 5 decimals gives 1.10000, 1.09999, 1.09998; with a
    // base size of 100000 the sizes run 100000, 200000, 300000. Each price is rounded, so the
    // binary error of the multiplication does not reach the message.
    for (int i = 0; i < shape.levels; ++i)
        levels.push_back({{"p", rounded(touch + direction * tick * i, shape.decimals)},
                          {"s", shape.baseSize * (i + 1)},
                          {"m", "LP" + std::to_string(i % 3 + 1)}});
    return levels;
}

} // namespace

Json depthMessage(const QString &code, double bid, double ask, const DepthShape &shape)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz"));
    return Json{{"MT", "MD"},
                {"MD", {{"s", utf8(code)}, {"b", side(bid, -1, shape)}, {"a", side(ask, 1, shape)}, {"t", utf8(now)}}},
                {"lastMsg", true}};
}

Json MarketDepthStream::dailyBar(const QString &code, const QString &time, double open, double high, double low,
                                 double close)
{
    Json bar = {{"type", "d"}, {"t", utf8(time)}, {"o", open}, {"h", high}, {"l", low}, {"c", close}, {"v", 0}};
    Json body = {{"sym", utf8(code)}, {"bars", Json::array({bar})}};
    return Json{{"MT", "ChartBarUpd"}, {"BarUpd", body}};
}

MarketDepthStream::MarketDepthStream(SimServer &server, DemoMarket *market, DepthShape shape)
    : _server(server), _market(market), _shape(shape)
{
    _server.setDepthSource([this](const QString &code) { return nextDepth(code); });
    _server.setResponder(QStringLiteral("SubscribeChartBarUpdate"), [this](const Json &message) {
        const QString code = QString::fromStdString(message.value("symbol", std::string()));
        // A message without subscribe counts as an unsubscription.
        if (message.value("subscribe", false))
            _barSymbols.insert(code);
        else
            _barSymbols.erase(code);
        return std::optional<Json>(Json{{"MT", "SubscribeChartBarUpdate"}, {"symbol", utf8(code)}});
    });
}

std::optional<Json> MarketDepthStream::nextDepth(const QString &code) const
{
    if (!_market)
        return depthMessage(code, 1.0, 1.0002, _shape);
    for (const DemoSymbol &s : _market->symbols()) {
        if (s.code != code)
            continue;
        DepthShape shape = _shape;
        // The symbol's own precision replaces the configured one, so tick and rounding fit it: mid
        // 1.10000 with spread 0.00020 gives 1.09990 and 1.10010.
        shape.decimals = s.dec;
        return depthMessage(code, rounded(s.mid - s.spread / 2, s.dec), rounded(s.mid + s.spread / 2, s.dec), shape);
    }
    return std::nullopt;
}

} // namespace simserver
