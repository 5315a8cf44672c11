#pragma once

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/market_depth.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QString>

#include <memory>
#include <optional>

namespace testsupport {

// What runs on the simulated server besides its fixtures.
struct SimServerOptions {
    // 4 or 5: a MetaTrader bridge of that version answers the sign-in and the trading; 0: the
    // own server.
    int serverKind = 0;
    // The demo market's symbols and walking prices (its server kind is serverKind's).
    std::optional<simserver::DemoMarketConfig> demoMarket;
    // The demo market's level-2 stream.
    bool depthStream = false;
    // Chart history around the demo market's prices (the sparklines' and the charts' loads).
    bool chartHistory = false;
    // The port to listen on; 0 picks a free one. A server that went down comes back on its port.
    quint16 port = 0;
    // Milliseconds between quote ticks; the server's own pace when negative.
    int quoteIntervalMs = -1;
    // A certificate issued to another host name than the one dialled.
    bool otherHostCertificate = false;
    // The test CA sent after the server certificate as its chain.
    bool sendCaChain = false;
    // The demo account's open book (SimServer::setOpenBook).
    bool openBook = false;
};

// A simulated trading server and back office on loopback over TLS, its certificate signed by the
// test CA the terminal trusts, with what the options put on it; what runs on it stops before it.
class SimulatedServer
{
public:
    SimulatedServer() = default;
    SimulatedServer(SimulatedServer &&) noexcept;
    SimulatedServer &operator=(SimulatedServer &&) noexcept;
    ~SimulatedServer();

    // False when it could not listen (the reason went to the test log).
    explicit operator bool() const { return bool(_server); }
    simserver::SimServer &operator*() const { return *_server; }
    simserver::SimServer *operator->() const { return _server.get(); }
    simserver::SimServer *get() const { return _server.get(); }
    simserver::DemoMarket *market() const { return _market.get(); }
    simserver::MtMode *bridge() const { return _bridge.get(); }
    simserver::MarketDepthStream *depthStream() const { return _depth.get(); }
    simserver::ChartHistoryDesk *chartHistory() const { return _history.get(); }
    // Stops what runs on the server, then the server.
    void reset();

private:
    friend SimulatedServer startSimServer(const SimServerOptions &options);
    std::unique_ptr<simserver::SimServer> _server;
    std::unique_ptr<simserver::MtMode> _bridge;
    std::unique_ptr<simserver::DemoMarket> _market;
    std::unique_ptr<simserver::MarketDepthStream> _depth;
    std::unique_ptr<simserver::ChartHistoryDesk> _history;
};

// Every test that talks to the simulated server starts it here.
SimulatedServer startSimServer(const SimServerOptions &options = {});
// What a user types into the sign-in form's host field for server.
QString hostOf(const simserver::SimServer &server);
inline QString hostOf(const SimulatedServer &server) { return hostOf(*server); }
// Whether the own server has received the open orders query that the symbol list's arrival
// sends after a sign-in, with the open book's other queries and the first page of messages; it
// may come after the main window is up. A test that counts or holds those queries waits on it.
bool openBookAsked(const simserver::SimServer &server);

} // namespace testsupport
