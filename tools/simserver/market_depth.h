#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace simserver {

class DemoMarket;
class SimServer;

// One side's levels around a price: level i is i ticks further from the touch, sizes grow with i.
struct DepthShape {
    int levels = 10;
    double baseSize = 100000;
    int decimals = 5;
};

// A level-2 quote {"MT":"MD","MD":{"s","b":[{"p","s","m"}...],"a":[...],"t"}} of levels per side
// around bid and ask, one tick (10^-decimals) apart. The own server's form; the MetaTrader
// bridges read the same body.
Json depthMessage(const QString &code, double bid, double ask, const DepthShape &shape);

// Streams level-2 quotes of every symbol a session subscribed at level 2, on every quote tick,
// around the demo market's current prices (or, without a demo market, around a fixed price),
// and accepts live-bar subscriptions, keeping which symbols are held; dailyBar() makes the
// bars a test pushes. Test tooling; register it once on a listening server.
class MarketDepthStream
{
public:
    MarketDepthStream(SimServer &server, DemoMarket *market, DepthShape shape = {});

    const DepthShape &shape() const { return _shape; }
    // The level-2 quote the next tick sends for code; none for an unknown code.
    std::optional<Json> nextDepth(const QString &code) const;
    // A live daily bar {"MT":"ChartBarUpd","BarUpd":{"sym","bars":[{"type":"d",...}]}} of code.
    static Json dailyBar(const QString &code, const QString &time, double open, double high, double low, double close);
    // The codes whose live bars some session holds.
    const std::set<QString> &barSymbols() const { return _barSymbols; }

private:
    SimServer &_server;
    DemoMarket *_market;
    DepthShape _shape;
    std::set<QString> _barSymbols;
};

} // namespace simserver
