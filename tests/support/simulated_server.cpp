/*
 * Starts a simulated server with the chosen extras and hands it over in one movable owner. The
 * server must be listening before the bridge, demo market, depth stream and chart history are
 * built on it, and they are torn down before it. A failed listen is recorded as a test failure and
 * gives an empty owner, so callers test the result before using it.
 */
#include "support/simulated_server.h"

#include "support/test_ca.h"

#include <simserver/market_depth.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <gtest/gtest.h>

namespace testsupport {

// Moving transfers the pointers only: the server stays at its heap address, so what was built on
// it still refers to a live object.
SimulatedServer::SimulatedServer(SimulatedServer &&) noexcept = default;

SimulatedServer &SimulatedServer::operator=(SimulatedServer &&other) noexcept
{
    if (this != &other) {
        // The assignments below replace the server first, which would destroy the old one while
        // its bridge and market still ran.
        reset();
        _server = std::move(other._server);
        _bridge = std::move(other._bridge);
        _market = std::move(other._market);
        _depth = std::move(other._depth);
        _history = std::move(other._history);
    }
    return *this;
}

SimulatedServer::~SimulatedServer()
{
    reset();
}

void SimulatedServer::reset()
{
    // The quote ticks, the level-2 stream, the chart history and the bridge call into the server:
    // they stop first.
    _history.reset();
    // The depth stream and the chart history were given a raw pointer to the market, so both go
    // before it.
    _depth.reset();
    _market.reset();
    _bridge.reset();
    _server.reset();
}

SimulatedServer startSimServer(const SimServerOptions &options)
{
    const TestPki &pki = testPki();
    simserver::ServerConfig config;
    config.certificateFile = options.otherHostCertificate ? pki.otherHostCert : pki.serverCert;
    config.privateKeyFile = options.otherHostCertificate ? pki.otherHostKey : pki.serverKey;
    if (options.sendCaChain)
        config.caFile = pki.caCert;
    SimulatedServer run;
    auto server = std::make_unique<simserver::SimServer>(config);
    if (!server->listen(options.port)) {
        ADD_FAILURE() << "the simulated server does not listen: " << server->errorString().toStdString();
        return run;
    }
    run._server = std::move(server);
    run._server->setOpenBook(options.openBook);
    if (options.serverKind != 0)
        run._bridge = std::make_unique<simserver::MtMode>(*run._server, options.serverKind);
    if (options.demoMarket) {
        simserver::DemoMarketConfig demo = *options.demoMarket;
        demo.serverKind = options.serverKind;
        run._market = std::make_unique<simserver::DemoMarket>(*run._server, demo);
        // Without a demo market the depthStream option has no effect, while the chart history
        // below is still built, with a null market.
        if (options.depthStream)
            run._depth = std::make_unique<simserver::MarketDepthStream>(*run._server, run._market.get());
    }
    if (options.chartHistory)
        run._history = std::make_unique<simserver::ChartHistoryDesk>(*run._server, run._market.get(), options.serverKind);
    if (options.quoteIntervalMs >= 0)
        run._server->setQuoteIntervalMs(options.quoteIntervalMs);
    return run;
}

QString hostOf(const simserver::SimServer &server)
{
    // The certificate names "localhost": the host as a user of the test server types it.
    return QStringLiteral("localhost:%1").arg(server.port());
}

bool openBookAsked(const simserver::SimServer &server)
{
    // The query may have come over REST or as a received message, so both records are searched.
    for (const simserver::RestRecord &record : server.restRequests())
        if (record.json.is_object() && record.json.value("MT", std::string()) == "OpenOrdReq")
            return true;
    return !server.receivedOfType(QStringLiteral("OpenOrdReq")).empty();
}

} // namespace testsupport
