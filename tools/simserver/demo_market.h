#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <map>
#include <random>
#include <vector>

namespace simserver {

class SimServer;

// How the demo market is made: the server kind whose list form it speaks (0 own server, 4 or 5
// MetaTrader), how many symbols, whether own-server rows carry a symbol group, and the seed
// of its prices. The quote rate is the server's quote interval.
struct DemoMarketConfig {
    int serverKind = 0;
    int symbols = 300;
    bool symbolGroups = true;
    unsigned seed = 20261215;
    double stepSigma = 0.0004; // relative size of one random-walk step
};

// One symbol of the demo market and its walking price.
struct DemoSymbol {
    QString code;
    QString group;   // symbol group (own server) and path group (MetaTrader)
    int secType = 0; // own-server security type number
    int secSubType = -1;
    QString base;
    QString term;
    int dec = 5;
    int pip = 4;
    double contract = 100000;
    double minimumLot = 0.01;
    int profitMode = 0;
    double mid = 1;
    double spread = 0.0001;
    // The day's open, high and low of the bid.
    double open = 1;
    double high = 1;
    double low = 1;
    double prevClose = 1;
};

// A live demo market on a listening SimServer: a few hundred symbols across every security
// type and group, the symbol-list answer in the server kind's form, quotes of each subscribed
// symbol moving as a random walk on every quote tick, the prices orders fill at (the server's
// price source), and the back office's account symbol
// list (GET gives the stored document, or a starter one; PUT stores the body). Test tooling.
// Make it after listen() (and after MtMode for a MetaTrader kind).
class DemoMarket
{
public:
    DemoMarket(SimServer &server, DemoMarketConfig config);
    // The server outlives a market in tests: its quote ticks and back office must stop calling in.
    ~DemoMarket();
    DemoMarket(const DemoMarket &) = delete;
    DemoMarket &operator=(const DemoMarket &) = delete;

    const DemoMarketConfig &config() const { return _config; }
    const std::vector<DemoSymbol> &symbols() const { return _symbols; }
    // The symbol-list answer ("SymListReq").
    Json symbolList() const;
    // The document a new account starts with: a few symbols of every group shown, three favourites.
    Json starterDocument() const;
    // What the back office holds for an account; null before its first upload.
    Json storedDocument(const QString &account) const;
    void setStoredDocument(const QString &account, const Json &document);

    // One random-walk step of one symbol and its quote in the server kind's form; none for an
    // unknown code.
    std::optional<Json> nextQuote(const QString &code);
    int steps() const { return _steps; }

    // The catalogue without a server, for benchmarks and the symbol-list checks.
    static std::vector<DemoSymbol> makeSymbols(const DemoMarketConfig &config);

private:
    Json ownRow(const DemoSymbol &symbol) const;
    Json mtRow(const DemoSymbol &symbol, int type) const;
    Json accountSymbolList(const QByteArray &method, const QString &account, const Json &body);

    SimServer &_server;
    DemoMarketConfig _config;
    std::vector<DemoSymbol> _symbols;
    std::map<QString, std::size_t> _byCode;
    std::map<QString, Json> _documents;
    std::mt19937 _random;
    std::normal_distribution<double> _normal{0.0, 1.0};
    int _steps = 0;
};

} // namespace simserver
