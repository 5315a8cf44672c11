/*
 * Makes the simulated server behave as a MetaTrader 4 or 5 bridge that serves one account. The
 * constructor fills the server's fixtures and registers handlers for trade requests, history
 * requests and quote ticks. An accepted trade changes the maps of orders and positions, the
 * balance or the margin, and queues the resulting records as pushes that leave after the reply.
 * Ticks turn pending orders into positions through the same opening path that market trades take.
 * Stored records count volume in the version's fractions of a lot, whereas opening requests count
 * whole lots.
 */
#include "simserver/mt_mode.h"

#include "simserver/sim_server.h"
#include "simserver/standard_input_lines.h"

#include <QDateTime>
#include <QTimer>


#include <cstdio>

#include <algorithm>
#include <cmath>

namespace simserver {

namespace {

// This pair fills the symbol list and serves wherever the server has no current price for kSymbol.
constexpr double kBid = 1.08412;
constexpr double kAsk = 1.08426;
// Margin is a position's value divided by this: 100000 units at 1.08426 take 1084.26.
constexpr double kLeverage = 100;
constexpr int kUnsupported = 5;

// The bridge's server-local seconds now: its time zone is UTC (ConCommon "timezone" 0), so a
// trade's time reads as the moment it was made.
qint64 serverSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
constexpr int kBadSession = 17;
constexpr int kInvalidTrade = 3;
constexpr int kUnknownSymbol = 4;
constexpr int kInvalidAccount = 1001;
constexpr int kInvalidPrice = 129;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// The version decides the shape of the account, the lot fractions and the sequence of pushed
// records. The account and symbol fixtures are built by the same methods that later answer and
// push, so both tell the same values.
MtMode::MtMode(SimServer &server, int mtVer) : _server(server), _serverAlive(&server), _mtVer(mtVer)
{
    Fixtures &fixtures = _server.fixtures();
    SimAccount account;
    account.login = kLogin;
    account.password = kPassword;
    account.accountInfo = accountInfo();
    account.accountInfo.erase("MT");
    // The bridge's sign-in reply has the account's shape, by which the terminal tells a bridge
    // and its version before any settings arrive.
    account.userInfo = userInfo();
    account.loginReply = accountInfo();
    account.loginReply.erase("MT");
    account.loginReply.erase("UserInfo");
    account.loginReply["IsInverstor"] = false;
    // A bridge serves its own accounts only; any other login gets the bridge's refusal.
    fixtures.accounts = {account};
    _server.setLoginRefusal(Json{{"MT", "Reject"},
                                 {"ReferenceMsg", {{"MT", "Login"}}},
                                 {"ErrInfo", {{"EC", kInvalidAccount}, {"Desc", "Invalid account"}}}});
    fixtures.symbolList = symbolList();
    // The terminal learns that it signed in to a bridge from the white label's settings.
    Json &about = fixtures.backOffice["about"];
    // Anything but an object is replaced, because the nested keys set below can be created in an
    // object, while a string or a number would throw on access by key.
    if (!about.is_object())
        about = Json::object();
    about["Settings"]["ServerVersion"] = _mtVer == 4 ? "MT4" : "MT5";
    _server.setResponder(QStringLiteral("OrdReq"), [this](const Json &request) { return answerTrade(request); });
    _server.setTradeHistoryResponder([this](const Json &request) { return answerTradeHistory(request); });
    _server.setTickListener([this] { onTick(); });
}

// Puts two pending orders and one buy position straight into the maps, with no push and nothing
// added to the margin. answerTradeHistory calls it once and sends the records itself.
void MtMode::seedOpenBook()
{
    // Around the prices of the moment the account's open trades are first asked for.
    const auto prices = pricesOf(kSymbol);
    const double bid = prices ? prices->first : kBid;
    const double ask = prices ? prices->second : kAsk;
    // Prices are kept to five decimals: a bid of 1.08412 times 0.97 is 1.0515964 and becomes
    // 1.05160.
    const auto round5 = [](double value) { return std::round(value * 100000) / 100000; };
    const auto pending = [&](int cmd, double price) {
        const qint64 ticket = _nextTicket++;
        Json record = tradeRecord(Json{{"symbol", utf8(kSymbol)}, {"cmd", cmd}, {"volume", 1}}, ticket, price);
        record["close_price"] = 0.0;
        record["expiration"] = 0;
        if (_mtVer != 4) {
            record["recordflag"] = "Ord";
            record.erase("position");
        }
        _orders[ticket] = record;
    };
    // Three percent away on the waiting side, so neither order is due at the prices it was made
    // from: the limit waits for the ask to fall, the stop for it to rise.
    pending(2, round5(bid * 0.97));  // buy limit
    pending(4, round5(ask * 1.03));  // buy stop
    const qint64 ticket = _nextTicket++;
    _positions[ticket] = tradeRecord(Json{{"symbol", utf8(kSymbol)},
                                          {"cmd", 0},
                                          {"volume", 1},
                                          {"sl", round5(ask * 0.98)},
                                          {"tp", round5(ask * 1.02)}},
                                     ticket, round5(ask));
}

// The reference to the server cannot tell whether the server still exists, so _serverAlive is
// tested first. The handlers capture this object and have to be taken back before it goes.
MtMode::~MtMode()
{
    if (!_serverAlive)
        return;
    _server.clearResponder(QStringLiteral("OrdReq"));
    _server.setTradeHistoryResponder({});
    _server.setTickListener({});
}

Json MtMode::userInfo() const
{
    return Json{{"login", utf8(kLogin)}, {"balance", _balance}, {"enable", 1}, {"credit", 0}, {"enable_read_only", 0}};
}

Json MtMode::accountInfo() const
{
    // MT4 gives its zone in hours and its daylight correction as a number, MT5 its zone in
    // minutes, the correction as a flag and the group's margin mode; both at UTC here.
    Json group = {{"group", "demo"}, {"currency", "USD"}};
    if (_mtVer != 4)
        group["margin_mode"] = 0;
    return Json{{"MT", "GetAcctInfo"},
                {"UserInfo", userInfo()},
                {"ConGroup", group},
                {"MarginInfo", {{"margin", _margin}}},
                {"ConCommon", {{"timezone", 0}, {"daylightcorrection", _mtVer == 4 ? Json(0) : Json(false)}}}};
}

Json MtMode::symbolList() const
{
    // Lots are counted in hundredths on MT4 and ten-thousandths on MT5.
    const int unit = int(lotUnit());
    // The limits are a hundredth of a lot and a hundred lots in either version: with 100 units to
    // a lot they read 1 and 10000, with 10000 units 100 and 1000000.
    Json row = {{"sym", utf8(kSymbol)},       {"digits", 5},          {"contract_size", kContractSize},
                {"lot_min", unit / 100},      {"lot_max", unit * 100}, {"currency", "USD"},
                {"base_currency", "EUR"},     {"margin_currency", "EUR"}, {"profit_mode", 0},
                {"type", 0},                  {"path", "Forex\\EURUSD"}};
    Json list = {{"MT", "SymListReq"},
                 {"ConSymbolAry", Json::array({row})},
                 {"SymbolsQuote", {{utf8(kSymbol), {{"bid", kBid}, {"ask", kAsk}}}}}};
    if (_mtVer == 4)
        list["ConSymbolGroupAry"] = Json::array({Json{{"name", "Forex"}}});
    return list;
}

// The whole request is echoed as ReferenceMsg, its token included unless the caller has removed
// it.
Json MtMode::refusal(const Json &request, int code, const QString &desc)
{
    return Json{{"MT", "Reject"}, {"ReferenceMsg", request}, {"ErrInfo", {{"EC", code}, {"Desc", utf8(desc)}}}};
}

// Builds the record of a fresh trade at the given price. symbol, cmd and volume must be present,
// since at() throws without them, and volume must be in whole lots: 2 lots become 200 on MT4 and
// 20000 on MT5. Do not pass it a stored record, whose volume is already converted.
Json MtMode::tradeRecord(const Json &trade, qint64 ticket, double price) const
{
    // Opens count whole lots; records and closes count hundredths (MT4) or ten-thousandths (MT5)
    // of a lot.
    Json record = {{"order", ticket},
                   {"login", utf8(kLogin)},
                   {"symbol", trade.at("symbol")},
                   {"cmd", trade.at("cmd")},
                   {"volume", trade.at("volume").get<qint64>() * lotUnit()},
                   {"open_price", price},
                   {"open_time", serverSeconds()},
                   {"close_time", 0},
                   {"close_price", price},
                   {"sl", trade.value("sl", 0.0)},
                   {"tp", trade.value("tp", 0.0)},
                   {"profit", 0.0},
                   {"conv_rates1", 1.0}};
    // On MT5 the record starts out as a position whose id is its own ticket. Callers that need an
    // order set the flag to Ord and drop the position key.
    if (_mtVer != 4) {
        record["recordflag"] = "Pos";
        record["position"] = ticket;
    }
    return record;
}

// The refusal is not used up by the first trade it hits. It is consulted once a ticket is found or
// an opening trade has passed its checks, so a request that fails earlier keeps its own error
// code.
void MtMode::refuseTrades(int code, const QString &desc)
{
    _tradeRefusal = std::make_pair(code, desc);
}

// Answers with the account's records by criterion: open gives pending orders and positions, closed
// gives the closed records within the time window, and all gives both. A query without a criterion
// counts as all.
Json MtMode::answerTradeHistory(const Json &request)
{
    // Kept before the checks, so refused queries are listed too.
    _historyQueries.push_back(request);
    const auto tok = request.find("Tok");
    if (tok == request.end() || !tok->is_string() || tok->get<std::string>().empty())
        return refusal(request, kBadSession, QStringLiteral("invalid session token"));
    const Json query = request.value("TradeHisReq", Json::object());
    // The login has to be a JSON integer, which is compared through its decimal text because
    // kLogin is text; a quoted login is refused.
    if (!query.is_object() || !query.contains("login") || !query.at("login").is_number_integer()
        || QString::number(query.at("login").get<qint64>()) != kLogin)
        return refusal(request, kInvalidAccount, QStringLiteral("Invalid account"));
    const std::string criterion = query.value("query_criteria", std::string("all"));
    const qint64 days = query.value("days", qint64(0));
    const qint64 to = query.value("to", qint64(0));
    // The window is counted in seconds and ends at to: 1000000 with 1 day starts at 913600. A
    // record closed exactly at the start is left out, one closed exactly at the end is included.
    // Without to and days both ends are 0 and no closed record matches.
    const qint64 from = to - days * 86400;
    Json records = Json::array();
    // The open trades are answered only with the open book on: tests that place orders right after
    // the sign-in would otherwise race the answer's snapshot of the account's open trades.
    if (criterion != "closed" && !_server.openBook())
        return refusal(request, kUnsupported, QStringLiteral("unsupported message"));
    // True for each open query while the open book is on, not only for the one that fills it, as
    // it also decides whether the answer is pushed. A query for all does not fill the book.
    const bool seeded = _server.openBook() && criterion == "open";
    if (seeded && !_openBookSeeded) {
        _openBookSeeded = true;
        seedOpenBook();
    }
    if (criterion == "open" || criterion == "all") {
        for (const auto &[ticket, record] : _orders)
            records.push_back(record);
        for (const auto &[ticket, record] : _positions)
            records.push_back(record);
    }
    if (criterion == "closed" || criterion == "all") {
        // On MT4 the list holds trades closed by request, on MT5 the deals that entered positions.
        for (const Json &record : _closed) {
            const qint64 closed = record.value("close_time", qint64(0));
            if (closed > from && closed <= to)
                records.push_back(record);
        }
    }
    if (seeded) {
        // With an open book the answer of the open trades travels on the account's sockets as
        // well, as a pushed record list.
        Json answer = {{"MT", "TradeRecord"}, {"Method", "POST"}, {"TradeHisReq", query}, {"TradeRecordAry", records}};
        push(answer);
        return answer;
    }
    return Json{{"MT", "TradeRecord"}, {"TradeHisReq", query}, {"TradeRecordAry", std::move(records)}};
}

// Unlike refuseTrades, this answers the request as taken and lets the refusal follow as a push.
// Registering a type also carries it past the check for supported types, so types that are not
// handled otherwise can be refused this way. A second call for the same type replaces the first.
void MtMode::refuseTradesOfType(int type, int code, const QString &desc)
{
    _typeRefusals[type] = std::make_pair(code, desc);
}

// Confirms a change that has already been made, after its execution has been queued. The callers
// pass 202 for a changed position, 203 for a changed order and 204 for a deleted one. The price
// sent is the record's open_price, and MT4 gets no such message.
void MtMode::confirmMt5(int type, const Json &record)
{
    if (_mtVer == 4)
        return;
    Json trade = {{"type", type},
                  {"symbol", record.value("symbol", Json(""))},
                  {"cmd", record.value("cmd", Json(0))},
                  {"volume", record.value("volume", Json(0))},
                  {"price", record.value("open_price", Json(0.0))},
                  {"sl", record.value("sl", Json(0.0))},
                  {"tp", record.value("tp", Json(0.0))},
                  {"order", record.value("order", Json(0))},
                  {"expiration", record.value("expiration", Json(0))}};
    push(Json{{"MT", "ReqConfirm"},
              {"RequestInfo", {{"login", QString(kLogin).toLongLong()}, {"time", serverSeconds()}, {"trade", trade}}}});
}

// The first value is the bid and the second the ask; there is none when the server has no price
// for the symbol.
std::optional<std::pair<double, double>> MtMode::pricesOf(const QString &symbol) const
{
    return _server.currentPrices(symbol);
}

// Reads the symbol list as it stands at the call, so a test may replace the fixture. An unlisted
// symbol gives 0, which answerTrade turns into an unknown-symbol refusal.
double MtMode::contractSizeOf(const QString &symbol) const
{
    const Json rows = _server.fixtures().symbolList.value("ConSymbolAry", Json::array());
    for (const Json &row : rows.is_array() ? rows : Json::array())
        if (row.is_object() && row.value("sym", std::string()) == utf8(symbol))
            return row.value("contract_size", 0.0);
    return 0;
}

// Takes balance and margin as they are at the call, not when the push leaves, so a caller that
// wants new figures in the message must update them first.
Json MtMode::execution(const char *method, const Json &record)
{
    return Json{{"MT", "ExecRp"},
                {"Method", method},
                {"UserInfo", userInfo()},
                {"ConGroup", {{"group", "demo"}, {"currency", "USD"}}},
                {"MarginInfo", {{"margin", _margin}}},
                {"TradeRecord", record}};
}

// Has to follow a change of _balance or _margin, because the fixture holds a built copy of the
// account and not a view of these fields.
void MtMode::storeAccount()
{
    // The account information asked for later tells the same balance and margin.
    for (SimAccount &account : _server.fixtures().accounts)
        if (account.login == kLogin) {
            account.accountInfo = accountInfo();
            account.accountInfo.erase("MT");
        }
}

// Handles a trade request, which is recorded even when it is refused. The checks go from the
// session's token over the type and the login to the trade's own fields, and a refusal leaves the
// book and the ticket counter untouched. Type 66 opens at market, 67 places a pending order, 70
// closes, 71 modifies and 72 deletes. The reply to a taken trade only echoes the request's info;
// the outcome arrives as pushes.
std::optional<Json> MtMode::answerTrade(const Json &request)
{
    _tradeRequests.push_back(request);
    const auto tok = request.find("Tok");
    if (tok == request.end() || !tok->is_string() || tok->get<std::string>().empty())
        return refusal(request, kBadSession, QStringLiteral("invalid session token"));
    const Json info = request.value("RequestInfo", Json::object());
    const Json trade = info.is_object() ? info.value("trade", Json::object()) : Json::object();
    const int type = trade.is_object() ? trade.value("type", -1) : -1;
    const auto typeRefusal = _typeRefusals.find(type);
    if (type != 66 && type != 67 && type != 70 && type != 71 && type != 72 && typeRefusal == _typeRefusals.end())
        return refusal(request, kUnsupported, QStringLiteral("unsupported trade"));
    if (!info.contains("login") || !info.at("login").is_number_integer()
        || QString::number(info.at("login").get<qint64>()) != kLogin)
        return refusal(request, kInvalidTrade, QStringLiteral("invalid account"));
    if (typeRefusal != _typeRefusals.end()) {
        // Taken, then refused: the refusal names the request, not the session's token.
        Json named = request;
        named.erase("Tok");
        push(refusal(named, typeRefusal->second.first, typeRefusal->second.second));
        return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
    }
    // Changes and deletions go by ticket and need no volume, so they branch off before the volume
    // check. A close needs a volume but neither cmd nor symbol, so it branches off right after it.
    if (type == 71)
        return modifyTrade(request, info, trade);
    if (type == 72)
        return deletePending(request, info, trade);
    const Json volume = trade.value("volume", Json());
    if (!volume.is_number_integer() || volume.get<qint64>() <= 0)
        return refusal(request, kInvalidTrade, QStringLiteral("invalid trade"));
    if (type == 70)
        return closeTrade(request, info, trade);
    const Json cmd = trade.value("cmd", Json());
    const bool pending = type == 67;
    // A market trade takes 0 for buy or 1 for sell, a pending order 2 to 5. Even commands buy and
    // odd ones sell, which is what lets the code below derive the side with % 2: 4 gives 0, 5
    // gives 1.
    if (!cmd.is_number_integer() || (pending ? (cmd < 2 || cmd > 5) : (cmd != 0 && cmd != 1)))
        return refusal(request, kInvalidTrade, QStringLiteral("invalid trade"));
    const QString symbol = QString::fromStdString(trade.value("symbol", std::string()));
    const auto quote = pricesOf(symbol);
    if (!quote || contractSizeOf(symbol) <= 0)
        return refusal(request, kUnknownSymbol, QStringLiteral("unknown symbol"));
    // A missing price reads as 0 and is refused here.
    if (pending && !(trade.value("price", 0.0) > 0))
        return refusal(request, kInvalidPrice, QStringLiteral("invalid price"));
    if (_tradeRefusal)
        return refusal(request, _tradeRefusal->first, _tradeRefusal->second);

    // Drawn only after the last check, so a refused trade uses up no ticket.
    const qint64 ticket = _nextTicket++;
    if (pending) {
        // A pending order works at the bridge until a quote tick crosses its price.
        Json record = tradeRecord(trade, ticket, trade.value("price", 0.0));
        record["close_price"] = 0.0;
        record["expiration"] = 0;
        if (_mtVer != 4) {
            record["recordflag"] = "Ord";
            record.erase("position");
        }
        _orders[ticket] = record;
        push(execution("POST", record));
        // The price may be crossed already: a buy limit at 1.09000 is due at once with the ask at
        // 1.08426. The order's own record is queued first, so its placing precedes its fill.
        onTick();
        return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
    }
    // A buy opens at the ask, a sell at the bid.
    const double price = cmd == 0 ? quote->second : quote->first;
    if (_mtVer == 4) {
        open(tradeRecord(trade, ticket, price));
        return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
    }
    // MetaTrader 5 trades through an order even at market: the order is placed, then filled
    // at once, which leaves its deal and the position that the order opened.
    Json record = tradeRecord(trade, ticket, price);
    record["recordflag"] = "Ord";
    record["expiration"] = 0;
    record.erase("position");
    push(execution("POST", record));
    fillMt5Order(record, price);
    return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
}

// Fills an MT5 order in three queued pushes: the order is deleted, the deal is posted, and open()
// posts the position. Market trades and crossed pending orders both come through here. The order
// must no longer be in _orders, since nothing here removes it.
void MtMode::fillMt5Order(const Json &order, double price)
{
    const qint64 ticket = order.value("order", qint64(0));
    const qint64 now = serverSeconds();
    // The filled order leaves the open orders.
    push(execution("DEL", order));
    // Its deal enters the position, which takes the order's ticket as its id.
    const int side = order.value("cmd", 0) % 2;
    Json deal = {{"recordflag", "Deal"},
                 {"deal", _nextDeal++},
                 {"order", ticket},
                 {"position", ticket},
                 {"login", utf8(kLogin)},
                 {"symbol", order.at("symbol")},
                 {"cmd", side},
                 {"entry", 0},
                 {"volume", order.at("volume")},
                 {"open_price", price},
                 {"close_price", price},
                 {"open_time", now},
                 {"close_time", now},
                 {"profit", 0.0},
                 {"commission", 0.0},
                 {"storage", 0.0},
                 {"conv_rates1", 1.0}};
    // The deal's close_time is the moment of the fill, so a query for closed records finds it
    // while its position is still open.
    _closed.push_back(deal);
    push(execution("POST", deal));
    // Starting from the order keeps its ticket, volume, sl and tp; what belongs to the order alone
    // is replaced or dropped below.
    Json position = order;
    position["recordflag"] = "Pos";
    position["position"] = ticket;
    position["cmd"] = side;
    position["open_price"] = price;
    position["close_price"] = price;
    position["open_time"] = now;
    position.erase("expiration");
    open(position);
}

// The shared last step of opening a position in both versions: it stores the record under its
// ticket, adds its margin and pushes it.
void MtMode::open(const Json &record)
{
    const QString symbol = QString::fromStdString(record.value("symbol", std::string()));
    // The volume is already in lot fractions and has to be divided back: 20000 on MT5 is 2 lots,
    // which at a contract size of 100000 is 200000 units and at 1.08426 adds 2168.52 of margin.
    const double units = contractSizeOf(symbol) * double(record.value("volume", qint64(0))) / double(lotUnit());
    _positions[record.value("order", qint64(0))] = record;
    _margin += record.value("open_price", 0.0) * units / kLeverage;
    storeAccount();
    push(execution("POST", record));
}

void MtMode::push(const Json &message)
{
    // Executions travel on the sockets after the request is answered, as the bridge sends them;
    // the simulated bridge serves one account, so every socket is that account's.
    SimServer *server = &_server;
    // The timer's call holds a copy of the message and the server's pointer but not this object,
    // so a waiting push does not depend on MtMode still existing. The server is the timer's
    // context, so its destruction cancels the call.
    QTimer::singleShot(0, server, [server, message] { server->pushToAll(message); });
}

// Fills the pending orders whose price the current quote has reached. Besides the server's ticks,
// placing or modifying a pending order runs it too.
void MtMode::onTick()
{
    // Due orders are gathered first and filled afterwards, because filling erases from _orders,
    // which must not happen while the loop walks it.
    std::vector<std::pair<qint64, double>> due;
    for (const auto &[ticket, order] : _orders) {
        const auto quote = pricesOf(QString::fromStdString(order.value("symbol", std::string())));
        if (!quote)
            continue;
        const int cmd = order.value("cmd", -1);
        const double price = order.value("open_price", 0.0);
        const double bid = quote->first;
        const double ask = quote->second;
        // Buys watch the ask and sells the bid. An order fills at the quote and not at its own
        // price: a buy limit at 1.08000 with the ask at 1.07990 opens at 1.07990.
        const bool crossed = (cmd == 2 && ask <= price) || (cmd == 3 && bid >= price) || (cmd == 4 && ask >= price)
                             || (cmd == 5 && bid <= price);
        if (crossed)
            due.emplace_back(ticket, cmd % 2 == 0 ? ask : bid);
    }
    for (const auto &[ticket, price] : due) {
        Json record = _orders[ticket];
        _orders.erase(ticket);
        // The order becomes a position of the same ticket. MetaTrader 4 says so in one record of
        // a market command; MetaTrader 5 fills the order as it fills one placed at market.
        if (_mtVer != 4) {
            fillMt5Order(record, price);
            continue;
        }
        record["cmd"] = record.value("cmd", 2) % 2;
        record["open_price"] = price;
        record["open_time"] = serverSeconds();
        record["close_price"] = price;
        record.erase("expiration");
        open(record);
    }
}

// Opens one-lot buys of kSymbol without going through answerTrade: no request is recorded, no set
// refusal applies, and on MT5 neither an order nor a deal comes before the position. A count of
// zero or less opens nothing.
void MtMode::openPositions(int count)
{
    const auto quote = pricesOf(kSymbol);
    const double ask = quote ? quote->second : kAsk;
    const Json trade = {{"symbol", utf8(kSymbol)}, {"cmd", 0}, {"volume", 1}};
    for (int i = 0; i < count; ++i)
        open(tradeRecord(trade, _nextTicket++, ask));
}

// Closes the positions of all symbols and leaves pending orders alone. The result counts the
// queued pushes, not the positions: three positions give 3 on MT4 and 6 on MT5, where a closing
// order precedes each removal.
int MtMode::closeAll()
{
    int sent = 0;
    const qint64 now = serverSeconds();
    for (const auto &[ticket, position] : _positions) {
        const auto quote = pricesOf(QString::fromStdString(position.value("symbol", std::string())));
        const bool buy = position.value("cmd", 0) == 0;
        // A buy closes at the bid and a sell at the ask; without a quote the position closes at
        // its open price.
        const double price = quote ? (buy ? quote->first : quote->second) : position.value("open_price", 0.0);
        if (_mtVer != 4) {
            // The closing order is the position's opposite under a ticket of its own, so a buy is
            // closed by a sell order.
            Json closing = position;
            closing["recordflag"] = "Ord";
            closing["order"] = _nextTicket++;
            closing["cmd"] = buy ? 1 : 0;
            closing["open_price"] = price;
            closing["open_time"] = now;
            closing["expiration"] = 0;
            closing.erase("position");
            push(execution("POST", closing));
            ++sent;
        }
        Json closed = position;
        closed["close_price"] = price;
        // The close is put at least one second after the open, even if both fall into the same
        // second: opened and closed at 1000 reads 1001.
        closed["close_time"] = std::max(now, position.value("open_time", qint64(0)) + 1);
        push(execution("DEL", closed));
        ++sent;
    }
    // Emptied only after the loop, which still walks the map. With no position left the margin is
    // set to zero outright, which leaves no rounding remainder.
    _positions.clear();
    _margin = 0;
    storeAccount();
    return sent;
}

// Lets a controlling process open and close positions through lines on standard input. The flag
// makes a second call do nothing, so a line is not handled twice.
void MtMode::followStandardInput()
{
    if (_following)
        return;
    _following = true;
    followStandardInputLines(&_inputContext, [this](const QByteArray &command) {
        if (command.startsWith("mt-open ")) {
            // The command with its blank is 8 characters long. Text that is no number converts to
            // 0 and opens nothing.
            const int count = command.mid(8).toInt();
            openPositions(count);
            std::printf("mt-opened %d\n", count);
        } else if (command == "mt-close-all") {
            std::printf("mt-closed %d\n", closeAll());
        }
        // Output to a pipe is buffered in blocks, so without the flush a process waiting for the
        // reply might not see it.
        std::fflush(stdout);
    });
}

// Accepts the ticket as an integer or as text; a missing ticket, another type or text that is no
// number gives 0.
qint64 MtMode::ticketOf(const Json &trade)
{
    const Json order = trade.value("order", Json());
    return order.is_number_integer() ? order.get<qint64>()
           : order.is_string()       ? QString::fromStdString(order.get<std::string>()).toLongLong()
                                     : 0;
}

// Changes a pending order or a position, looking for the ticket among the orders first. A price
// counts for a pending order only, and one that is missing or not above zero leaves the old price.
std::optional<Json> MtMode::modifyTrade(const Json &request, const Json &info, const Json &trade)
{
    const qint64 ticket = ticketOf(trade);
    const bool isOrder = _orders.count(ticket) > 0;
    if (!isOrder && !_positions.count(ticket))
        return refusal(request, kInvalidTrade, QStringLiteral("invalid ticket"));
    if (_tradeRefusal)
        return refusal(request, _tradeRefusal->first, _tradeRefusal->second);
    Json &record = isOrder ? _orders[ticket] : _positions[ticket];
    if (isOrder && trade.value("price", 0.0) > 0)
        record["open_price"] = trade.value("price", 0.0);
    // Both levels are overwritten, so a request that leaves one out resets it to 0.
    record["sl"] = trade.value("sl", 0.0);
    record["tp"] = trade.value("tp", 0.0);
    push(execution("PUT", record));
    confirmMt5(isOrder ? 203 : 202, record);
    // A new price may be crossed already. This has to stay the last use of the order, because a
    // fill erases it from _orders and record would then refer to a removed element.
    if (isOrder)
        onTick();
    return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
}

std::optional<Json> MtMode::deletePending(const Json &request, const Json &info, const Json &trade)
{
    const qint64 ticket = ticketOf(trade);
    const auto order = _orders.find(ticket);
    if (order == _orders.end())
        return refusal(request, kInvalidTrade, QStringLiteral("invalid order"));
    if (_tradeRefusal)
        return refusal(request, _tradeRefusal->first, _tradeRefusal->second);
    // Both messages copy what they need from the order, so they are built before the erase makes
    // the iterator invalid.
    push(execution("DEL", order->second));
    confirmMt5(204, order->second);
    _orders.erase(order);
    return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
}

// Closes a position wholly or in part at the current price, books the profit and gives back the
// margin of the closed share. The caller has already checked that the volume is a positive
// integer.
std::optional<Json> MtMode::closeTrade(const Json &request, const Json &info, const Json &trade)
{
    const auto open = _positions.find(ticketOf(trade));
    if (open == _positions.end())
        return refusal(request, kInvalidTrade, QStringLiteral("invalid ticket"));
    if (_tradeRefusal)
        return refusal(request, _tradeRefusal->first, _tradeRefusal->second);
    Json record = open->second;
    const QString symbol = QString::fromStdString(record.value("symbol", std::string()));
    const auto quote = pricesOf(symbol);
    if (!quote)
        return refusal(request, kUnknownSymbol, QStringLiteral("unknown symbol"));
    // A close counts the bridge's volume units, as the trade's record does: the whole trade or
    // a part of it, never more.
    const qint64 held = record.value("volume", qint64(0));
    const qint64 closing = trade.at("volume").get<qint64>();
    if (closing > held)
        return refusal(request, kInvalidTrade, QStringLiteral("invalid volume"));
    const bool buy = record.value("cmd", 0) == 0;
    const double price = buy ? quote->first : quote->second;
    const double units = contractSizeOf(symbol) * double(closing) / double(lotUnit());
    const double openPrice = record.value("open_price", 0.0);
    // Rounded to cents, with the sign turned for a sell: 100000 units bought at 1.08426 and closed
    // at 1.08512 earn 86.00.
    const double profit = std::round((price - openPrice) * units * (buy ? 1 : -1) * 100) / 100;
    _balance += profit;
    // Reckoned at the open price, as open() did, so a full close returns what the position took.
    // The seeded position took none, so closing it could push the margin below zero without the
    // floor.
    _margin = std::max(0.0, _margin - openPrice * units / kLeverage);
    Json closed = record;
    closed["volume"] = closing;
    closed["close_price"] = price;
    closed["close_time"] = std::max(serverSeconds(), record.value("open_time", qint64(0)) + 1);
    closed["profit"] = profit;
    if (_mtVer == 4)
        _closed.push_back(closed);
    // Closing 30 of 100 leaves 70. The push then shows the remaining position and not the closed
    // part.
    if (closing < held) {
        // The rest stays open under the same ticket.
        open->second["volume"] = held - closing;
        storeAccount();
        push(execution("PUT", open->second));
        return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
    }
    // closed is a copy, so it can still be pushed after the position is erased.
    _positions.erase(open);
    storeAccount();
    push(execution("DEL", closed));
    return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
}

} // namespace simserver
