/*
 * Builds a catalogue of made-up instruments from a seed, walks their prices on demand and plugs
 * the result into a SimServer through callbacks. The constructor makes the symbols, indexes them
 * by code, writes the symbol list into the server's fixtures and installs a quote source, a price
 * source and a back-office responder. Each quote request moves one symbol's mid price and its day
 * range; the price source reads that same mid without moving it, so both agree. The configured
 * server kind decides how codes, list rows and quotes are written. Account documents live in
 * memory beside the symbols, and the destructor takes the callbacks out again.
 */
#include "simserver/demo_market.h"

#include "simserver/sim_server.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace simserver {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Scales, rounds to the nearest whole number with halves going away from zero, and scales back:
// 1.23456 at 2 decimals becomes 123.456, then 123, then 1.23.
double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The bid a symbol's quote carries at its mid price now.
double bidOf(const DemoSymbol &s)
{
    // Half the spread lies on each side of the mid: an index at 12000.0 with spread 1.2 and one
    // decimal has bid 11999.4, and the ask computed elsewhere is 12000.6.
    return rounded(s.mid - s.spread / 2, s.dec);
}

// One family of the catalogue: its group, security type and price scale, and its names.
struct Family {
    const char *group;
    int secType;
    // -1 stands for no subtype; ownRow then leaves the field out.
    int secSubType;
    int dec;
    // The decimal place of one pip: 4 means 0.0001 and 0 means 1. Spreads are drawn in this unit,
    // while dec sets how finely prices are rounded.
    int pip;
    double contract;
    double minimumLot;
    int profitMode; // MetaTrader: 0 forex, 1 CFD, 2 futures-like
    QStringList names;
    double price; // a typical price; each symbol gets its own around it
};

// Pairs every currency with every other in both directions, so EUR/USD and USD/EUR both appear: 16
// × 15 = 240 names.
QStringList forexPairs()
{
    const QStringList currencies = {"EUR", "USD", "GBP", "JPY", "AUD", "NZD", "CAD", "CHF",
                                    "SEK", "NOK", "SGD", "HKD", "ZAR", "MXN", "PLN", "TRY"};
    QStringList pairs;
    for (const QString &base : currencies) {
        for (const QString &term : currencies) {
            if (base != term)
                pairs << base + QLatin1Char('/') + term;
        }
    }
    return pairs;
}

// Joins 10 first and 8 second syllables, BARK, BANT and so on, which caps the result at 80 names
// whatever count asks for.
QStringList stockTickers(int count)
{
    // Made-up tickers from syllables, stable across runs.
    const QStringList first = {"BA", "KE", "LO", "MI", "NU", "RA", "SO", "TE", "VI", "ZA"};
    const QStringList second = {"RK", "NT", "LX", "VA", "DO", "MO", "PE", "QU"};
    QStringList tickers;
    for (const QString &a : first) {
        for (const QString &b : second) {
            if (tickers.size() < count)
                tickers << a + b;
        }
    }
    return tickers;
}

// The suffix keeps these names apart from the plain forex pairs. Codes must stay unique, because
// DemoMarket finds a symbol by its code alone.
QStringList suffixed(const QStringList &pairs, int count, const QString &suffix)
{
    QStringList names;
    for (int i = 0; i < count && i < pairs.size(); ++i)
        names << pairs[i] + suffix;
    return names;
}

// Rows are filled by position, so their values must follow the field order of Family. The 13
// families hold 397 names together; makeSymbols invents stocks beyond that.
std::vector<Family> families()
{
    const QStringList majors = {"EUR/USD", "GBP/USD", "USD/JPY", "AUD/USD", "USD/CHF", "USD/CAD", "NZD/USD", "EUR/GBP"};
    // Indices come first so that a MetaTrader list meets Forex only third and moves it up.
    return {
        {"Indices", 7, 1, 1, 0, 1, 0.1, 2,
         {"US30", "US500", "NAS100", "GER40", "UK100", "JPN225", "FRA40", "AUS200", "HK50", "EU50", "ESP35", "ITA40"},
         12000},
        {"Metals", 5, -1, 2, 1, 100, 0.01, 1,
         {"XAU/USD", "XAG/USD", "XPT/USD", "XPD/USD", "XAU/EUR", "XAG/EUR", "XAU/JPY", "XAU/AUD"}, 900},
        {"Forex", 3, -1, 5, 4, 100000, 0.01, 0, forexPairs(), 1.2},
        {"Crypto", 12, -1, 2, 1, 1, 0.01, 1,
         {"BTC/USD", "ETH/USD", "LTC/USD", "XRP/USD", "ADA/USD", "SOL/USD", "DOT/USD", "DOGE/USD", "BNB/USD",
          "AVAX/USD", "LINK/USD", "BTC/EUR", "ETH/EUR"},
         500},
        {"Stocks", 1, -1, 2, 2, 1, 1, 1, stockTickers(80), 80},
        {"Energies", 7, 4, 3, 2, 1000, 0.01, 2, {"USOIL", "UKOIL", "NGAS", "HEATOIL", "GASOIL"}, 70},
        {"Futures", 4, 21, 2, 2, 100, 1, 2,
         {"CL-F27", "NG-F27", "GC-G27", "SI-H27", "HG-H27", "ZC-H27", "ZW-H27", "ZS-F27", "ES-H27", "NQ-H27"}, 400},
        {"Options", 2, -1, 2, 2, 100, 1, 2, {"BARK-C100", "BARK-P100", "KENT-C50", "KENT-P50", "LOLX-C20", "LOLX-P20"}, 5},
        {"NDF", 6, -1, 3, 2, 100000, 0.01, 0, {"USD/KRW-NDF", "USD/INR-NDF", "USD/TWD-NDF", "USD/BRL-NDF", "USD/IDR-NDF"}, 90},
        {"Physical FX", 8, -1, 5, 4, 100000, 0.01, 0, suffixed(majors, 5, ".PF"), 1.2},
        {"FX Swaps", 9, -1, 5, 4, 100000, 0.01, 0, suffixed(majors, 4, "-SW1M"), 1.2},
        {"FX Forwards", 10, -1, 5, 4, 100000, 0.01, 0, suffixed(majors, 4, "-FW3M"), 1.2},
        {"Bonds", 11, -1, 3, 2, 1000, 1, 2, {"UST10Y", "BUND10Y", "GILT10Y", "JGB10Y", "OAT10Y"}, 100},
    };
}

QString mtCode(const QString &code)
{
    QString out = code;
    out.remove(QLatin1Char('/'));
    return out;
}

} // namespace

// Depends on nothing but the config, so the same seed gives the same catalogue on each run with
// one standard library. Another library may turn the same generator output into different prices,
// since the distributions' algorithms are not fixed by the C++ standard. Each catalogue symbol
// takes three draws, for price, previous close and spread; reordering them changes the prices that
// follow.
std::vector<DemoSymbol> DemoMarket::makeSymbols(const DemoMarketConfig &config)
{
    std::mt19937 random(config.seed);
    std::uniform_real_distribution<double> spreadOf(0.5, 3.0);
    std::uniform_real_distribution<double> priceOf(0.5, 1.5);
    const std::vector<Family> all = families();
    std::vector<DemoSymbol> symbols;
    // Round robin over the families, so any count holds every type and group.
    std::vector<int> next(all.size(), 0);
    int extra = 0;
    while (int(symbols.size()) < config.symbols) {
        bool added = false;
        // One pass takes at most one name from each family and also stops at the requested count.
        // Families that have run out are skipped, so later passes draw on the longer lists, such
        // as forex.
        for (std::size_t f = 0; f < all.size() && int(symbols.size()) < config.symbols; ++f) {
            const Family &family = all[f];
            if (next[f] >= family.names.size())
                continue;
            const QString name = family.names[next[f]++];
            DemoSymbol s;
            s.code = config.serverKind == 0 ? name : mtCode(name);
            s.group = QString::fromLatin1(family.group);
            s.secType = family.secType;
            s.secSubType = family.secSubType;
            // Splits the catalogue name and not s.code, which has lost its slash for MetaTrader.
            // Cutting the term to three letters drops suffixes: USD/KRW-NDF gives base USD and
            // term KRW. A name without a slash, such as US30, keeps an empty base and is priced in
            // USD.
            const QStringList parts = name.split(QLatin1Char('/'));
            if (parts.size() == 2) {
                s.base = parts[0];
                s.term = parts[1].left(3);
            } else {
                s.term = QStringLiteral("USD");
            }
            s.dec = family.dec;
            s.pip = family.pip;
            s.contract = family.contract;
            s.minimumLot = family.minimumLot;
            s.profitMode = family.profitMode;
            // The factor runs from 0.5 to 1.5, so an index with typical price 12000 starts between
            // 6000 and 18000.
            const double price = rounded(family.price * priceOf(random), s.dec);
            s.mid = price;
            // Lies within 0.2 % of the price: a draw of 1.25 gives the factor 1.001, so 12000 has
            // a previous close of 12012.
            s.prevClose = rounded(price * (1 + 0.004 * (priceOf(random) - 1)), s.dec);
            // From 0.5 to 3.0 pips in steps of a tenth: a draw of 1.3 with pip 4 gives 0.00013.
            s.spread = std::pow(10.0, -s.pip) * rounded(spreadOf(random), 1);
            // Needs mid, spread and dec to be set already. The day starts as a single point at the
            // bid, which nextQuote then widens.
            s.open = s.high = s.low = bidOf(s);
            symbols.push_back(s);
            added = true;
        }
        // A pass that adds nothing means every family is exhausted. Each further turn of the outer
        // loop then adds one stock, so the loop still ends: 400 symbols give the 397 catalogue
        // names plus STK0001 to STK0003.
        if (!added) {
            // The catalogue is used up: more made-up stocks.
            DemoSymbol s;
            s.code = QStringLiteral("STK%1").arg(++extra, 4, 10, QLatin1Char('0'));
            s.group = QStringLiteral("Stocks");
            s.secType = 1;
            s.term = QStringLiteral("USD");
            s.dec = 2;
            s.pip = 2;
            s.contract = 1;
            s.minimumLot = 1;
            s.profitMode = 1;
            s.mid = rounded(20 + 100 * priceOf(random), 2);
            s.prevClose = s.mid;
            s.spread = 0.02;
            s.open = s.high = s.low = bidOf(s);
            symbols.push_back(s);
        }
    }
    return symbols;
}

// The server must outlive the market, since the destructor calls it again. The walk's generator is
// seeded one higher than the catalogue's, so price steps do not replay the draws that made the
// symbols.
DemoMarket::DemoMarket(SimServer &server, DemoMarketConfig config)
    : _server(server), _config(config), _symbols(makeSymbols(config)), _random(config.seed + 1)
{
    // Positions stay valid because the vector is not resized after construction.
    for (std::size_t i = 0; i < _symbols.size(); ++i)
        _byCode[_symbols[i].code] = i;
    // Taken once, after the symbols exist. The prices in this list are therefore the starting ones
    // and do not follow the walk.
    _server.fixtures().symbolList = symbolList();
    _server.setQuoteSource([this](const QString &code) { return nextQuote(code); });
    // Reads the current mid without taking a step, so an order fills at the bid and ask last
    // quoted. An unknown code has no price.
    _server.setPriceSource([this](const QString &code) -> std::optional<std::pair<double, double>> {
        const auto found = _byCode.find(code);
        if (found == _byCode.end())
            return std::nullopt;
        const DemoSymbol &s = _symbols[found->second];
        return std::make_pair(rounded(s.mid - s.spread / 2, s.dec), rounded(s.mid + s.spread / 2, s.dec));
    });
    _server.setBackOfficeResponder(QStringLiteral("/v1/users/accountSymbolList"), [this](const RestRecord &record) {
        return std::optional<Json>(accountSymbolList(record.method, record.query.queryItemValue(QStringLiteral("account")),
                                                     record.json));
    });
}

// The installed callbacks hold this object's address, so they must be gone before its members are.
DemoMarket::~DemoMarket()
{
    _server.setQuoteSource({});
    _server.setPriceSource({});
    _server.removeBackOfficeResponder(QStringLiteral("/v1/users/accountSymbolList"));
}

Json DemoMarket::ownRow(const DemoSymbol &s) const
{
    const double bid = rounded(s.mid - s.spread / 2, s.dec);
    const double ask = rounded(s.mid + s.spread / 2, s.dec);
    // Quantities are in units, not lots: a forex row with 0.01 lot of 100000 has minQty 1000, and
    // maxQty is 1000 lots, 100000000. The margin currency falls back to the term when there is no
    // base.
    Json row = {{"sym", utf8(s.code)},
                {"secType", s.secType},
                {"baseCCY", utf8(s.base)},
                {"termCCY", utf8(s.term)},
                {"marginedCCY", utf8(s.base.isEmpty() ? s.term : s.base)},
                {"bodBid", bid},
                {"bodAsk", ask},
                {"prevClose", s.prevClose},
                {"contractSz", utf8(QString::number(s.contract))},
                {"lotSize", s.contract},
                {"minimumLot", s.minimumLot},
                {"minQty", s.minimumLot * s.contract},
                {"maxQty", 1000 * s.contract},
                {"qtyDec", 0},
                {"dec", s.dec},
                {"pip", s.pip}};
    if (s.secSubType >= 0)
        row["secSubType"] = s.secSubType;
    if (_config.symbolGroups)
        row["symbolGroup"] = utf8(s.group);
    return row;
}

Json DemoMarket::mtRow(const DemoSymbol &s, int type) const
{
    // Lot limits are whole numbers in hundredths of a lot for kind 4 and ten-thousandths
    // otherwise: 0.01 lot is sent as 1 or 100. Rounding, not truncation, guards against a product
    // that lands just below the whole number.
    const int lotUnit = _config.serverKind == 4 ? 100 : 10000;
    return Json{{"sym", utf8(s.code)},
                {"digits", s.dec},
                {"contract_size", s.contract},
                {"lot_min", int(std::lround(s.minimumLot * lotUnit))},
                {"lot_max", lotUnit * 100},
                {"currency", utf8(s.term)},
                {"base_currency", utf8(s.base)},
                {"margin_currency", utf8(s.base.isEmpty() ? s.term : s.base)},
                {"profit_mode", s.profitMode},
                {"type", type},
                {"path", utf8(s.group + QLatin1Char('\\') + s.code)}};
}

Json DemoMarket::symbolList() const
{
    if (_config.serverKind == 0) {
        Json rows = Json::array();
        for (const DemoSymbol &s : _symbols)
            rows.push_back(ownRow(s));
        return Json{{"MT", "SymListReq"}, {"CfgSymAry", rows}};
    }
    // MetaTrader 4 names a row's group by its "type", an index into the group list; type 0
    // also marks forex, so Forex leads that list. MetaTrader 5 takes the group from the path.
    QStringList groupNames = {QStringLiteral("Forex")};
    // Groups are added in order of first appearance. With the full catalogue Forex is 0, Indices
    // 1, Metals 2 and Crypto 3.
    for (const DemoSymbol &s : _symbols) {
        if (!groupNames.contains(s.group))
            groupNames << s.group;
    }
    Json groups = Json::array();
    for (const QString &name : groupNames)
        groups.push_back({{"name", utf8(name)}});
    Json rows = Json::array();
    Json quotes = Json::object();
    for (const DemoSymbol &s : _symbols) {
        // The index is always found for kind 4, since the loop above added every symbol's group.
        // Otherwise type just separates forex, 0, from the rest, 1.
        const int type = _config.serverKind == 4 ? int(groupNames.indexOf(s.group)) : (s.secType == 3 ? 0 : 1);
        rows.push_back(mtRow(s, type));
        quotes[utf8(s.code)] = {{"bid", rounded(s.mid - s.spread / 2, s.dec)}, {"ask", rounded(s.mid + s.spread / 2, s.dec)}};
    }
    Json list = {{"MT", "SymListReq"}, {"ConSymbolAry", rows}, {"SymbolsQuote", quotes}};
    if (_config.serverKind == 4)
        list["ConSymbolGroupAry"] = groups;
    return list;
}

Json DemoMarket::starterDocument() const
{
    Json shown = Json::array();
    std::map<QString, int> perGroup;
    for (const DemoSymbol &s : _symbols) {
        // The counter starts at 0 for a new group and is compared before it grows, so the first
        // six symbols of each group pass.
        if (perGroup[s.group]++ < 6)
            shown.push_back(utf8(s.code));
    }
    Json favourites = Json::array();
    // Steps of seven land in different families of the 13-family round: positions 0, 7 and 14 are
    // US30, BARK-C100 and silver against the dollar. Fewer than 15 symbols give fewer favourites.
    for (std::size_t i = 0; i < _symbols.size() && favourites.size() < 3; i += 7)
        favourites.push_back(utf8(_symbols[i].code));
    return Json{{"default_symbol_list", shown}, {"fav_symbol_list", favourites}};
}

// Does not fall back to the starter document, unlike a GET, so a caller can tell whether anything
// was stored.
Json DemoMarket::storedDocument(const QString &account) const
{
    const auto it = _documents.find(account);
    return it == _documents.end() ? Json() : it->second;
}

void DemoMarket::setStoredDocument(const QString &account, const Json &document)
{
    _documents[account] = document;
}

// Any method other than PUT is answered as a read. Code 1 marks a refused request and 0 success.
Json DemoMarket::accountSymbolList(const QByteArray &method, const QString &account, const Json &body)
{
    if (account.isEmpty())
        return SimServer::backOfficeReply(1, QStringLiteral("account is required"), nullptr);
    if (method == "PUT") {
        if (!body.is_object())
            return SimServer::backOfficeReply(1, QStringLiteral("the body must be a JSON object"), nullptr);
        // The body replaces the whole earlier document; nothing is merged.
        _documents[account] = body;
        return SimServer::backOfficeReply(0, {}, nullptr);
    }
    // The starter document is built for the reply and not stored, so a read leaves storedDocument
    // null.
    const auto it = _documents.find(account);
    return SimServer::backOfficeReply(0, {}, it == _documents.end() ? starterDocument() : it->second);
}

std::optional<Json> DemoMarket::nextQuote(const QString &code)
{
    const auto found = _byCode.find(code);
    if (found == _byCode.end())
        return std::nullopt;
    // A reference, so the step stays in the symbol and the price source sees it.
    DemoSymbol &s = _symbols[found->second];
    const double tickSize = std::pow(10.0, -s.dec);
    // The exponential makes steps relative to the price: a normal draw of 1 moves 1.2 to 1.20048.
    // Moves under half a tick are rounded away, so 5.00 with two decimals stays put on the same
    // draw. The floor of one tick matters because a mid of zero could never leave zero by
    // multiplication.
    s.mid = std::max(tickSize, rounded(s.mid * std::exp(_config.stepSigma * _normal(_random)), s.dec));
    ++_steps;
    const double bid = bidOf(s);
    const double ask = rounded(s.mid + s.spread / 2, s.dec);
    // The day's figures follow the bid, as the quote's close does: a terminal draws the day's
    // bar from them with the bid as its close.
    s.high = std::max(s.high, bid);
    s.low = std::min(s.low, bid);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The own server's form has the time as UTC text with milliseconds, and the day's figures
    // beside "Q" rather than inside it.
    if (_config.serverKind == 0) {
        return Json{{"MT", "Q"},
                    {"Q", {{"s", utf8(s.code)}, {"b", bid}, {"a", ask},
                           {"t", utf8(now.toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz")))}}},
                    {"high", s.high},
                    {"low", s.low},
                    {"open", s.open},
                    {"close", bid},
                    {"lastMsg", true}};
    }
    // The MetaTrader form counts time in whole epoch seconds and nests the day's figures inside
    // "Q".
    return Json{{"MT", "Q"},
                {"Q",
                 {{"s", utf8(s.code)},
                  {"b", bid},
                  {"a", ask},
                  {"t", now.toSecsSinceEpoch()},
                  {"day", {{"h", s.high}, {"l", s.low}, {"o", s.open}, {"c", bid}}}}}};
}

} // namespace simserver
