#include "simserver/mt_mode.h"

#include "simserver/sim_server.h"

#include <QTimer>

namespace simserver {

namespace {

constexpr double kBid = 1.08412;
constexpr double kAsk = 1.08426;
constexpr qint64 kOpenTime = 1765700000; // server-local seconds of every fill
constexpr int kUnsupported = 5;
constexpr int kBadSession = 17;
constexpr int kInvalidTrade = 3;
constexpr int kUnknownSymbol = 4;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

MtMode::MtMode(SimServer &server, int mtVer) : _server(server), _mtVer(mtVer)
{
    Fixtures &fixtures = _server.fixtures();
    SimAccount account;
    account.login = kLogin;
    account.password = kPassword;
    account.accountInfo = accountInfo();
    account.accountInfo.erase("MT");
    fixtures.accounts.push_back(account);
    fixtures.symbolList = symbolList();
    // The terminal learns that it signed in to a bridge from the white label's settings.
    Json &about = fixtures.backOffice["about"];
    if (!about.is_object())
        about = Json::object();
    about["Settings"]["ServerVersion"] = _mtVer == 4 ? "MT4" : "MT5";
    _server.setResponder(QStringLiteral("OrdReq"), [this](const Json &request) { return answerTrade(request); });
}

Json MtMode::userInfo() const
{
    return Json{{"login", utf8(kLogin)}, {"balance", 10000.0}, {"enable", 1}, {"credit", 0}, {"enable_read_only", 0}};
}

Json MtMode::accountInfo() const
{
    // MT4 gives its zone in hours, MT5 in minutes; both at UTC here.
    return Json{{"MT", "GetAcctInfo"},
                {"UserInfo", userInfo()},
                {"ConGroup", {{"group", "demo"}, {"currency", "USD"}}},
                {"MarginInfo", {{"margin", 0.0}}},
                {"ConCommon", {{"timezone", 0}, {"daylightcorrection", 0}}}};
}

Json MtMode::symbolList() const
{
    // Lots are counted in hundredths on MT4 and ten-thousandths on MT5.
    const int lotUnit = _mtVer == 4 ? 100 : 10000;
    Json row = {{"sym", utf8(kSymbol)},       {"digits", 5},          {"contract_size", kContractSize},
                {"lot_min", lotUnit / 100},   {"lot_max", lotUnit * 100}, {"currency", "USD"},
                {"base_currency", "EUR"},     {"margin_currency", "EUR"}, {"profit_mode", 0},
                {"type", 0},                  {"path", "Forex\\EURUSD"}};
    Json list = {{"MT", "SymListReq"},
                 {"ConSymbolAry", Json::array({row})},
                 {"SymbolsQuote", {{utf8(kSymbol), {{"bid", kBid}, {"ask", kAsk}}}}}};
    if (_mtVer == 4)
        list["ConSymbolGroupAry"] = Json::array({Json{{"name", "Forex"}}});
    return list;
}

Json MtMode::refusal(const Json &request, int code, const QString &desc)
{
    return Json{{"MT", "Reject"}, {"ReferenceMsg", request}, {"ErrInfo", {{"EC", code}, {"Desc", utf8(desc)}}}};
}

Json MtMode::tradeRecord(const Json &trade, qint64 ticket, double price) const
{
    Json record = {{"order", ticket},
                   {"login", utf8(kLogin)},
                   {"symbol", trade.at("symbol")},
                   {"cmd", trade.at("cmd")},
                   {"volume", trade.at("volume")},
                   {"open_price", price},
                   {"open_time", kOpenTime},
                   {"close_time", 0},
                   {"close_price", price},
                   {"sl", trade.value("sl", 0.0)},
                   {"tp", trade.value("tp", 0.0)},
                   {"profit", 0.0},
                   {"conv_rates1", 1.0}};
    if (_mtVer != 4) {
        record["recordflag"] = "Pos";
        record["position"] = ticket;
    }
    return record;
}

std::optional<Json> MtMode::answerTrade(const Json &request)
{
    _tradeRequests.push_back(request);
    const auto tok = request.find("Tok");
    if (tok == request.end() || !tok->is_string() || tok->get<std::string>().empty())
        return refusal(request, kBadSession, QStringLiteral("invalid session token"));
    const Json info = request.value("RequestInfo", Json::object());
    const Json trade = info.is_object() ? info.value("trade", Json::object()) : Json::object();
    if (!trade.is_object() || trade.value("type", -1) != 66)
        return refusal(request, kUnsupported, QStringLiteral("unsupported trade"));
    if (!info.contains("login") || !info.at("login").is_number_integer()
        || QString::number(info.at("login").get<qint64>()) != kLogin)
        return refusal(request, kInvalidTrade, QStringLiteral("invalid account"));
    const Json cmd = trade.value("cmd", Json());
    const Json volume = trade.value("volume", Json());
    if (!cmd.is_number_integer() || (cmd != 0 && cmd != 1) || !volume.is_number_integer() || volume.get<qint64>() <= 0)
        return refusal(request, kInvalidTrade, QStringLiteral("invalid trade"));
    if (trade.value("symbol", "") != utf8(kSymbol))
        return refusal(request, kUnknownSymbol, QStringLiteral("unknown symbol"));

    const double price = cmd == 0 ? kAsk : kBid;
    const Json execution = {{"MT", "ExecRp"},
                            {"Method", "POST"},
                            {"UserInfo", userInfo()},
                            {"ConGroup", {{"group", "demo"}, {"currency", "USD"}}},
                            {"MarginInfo", {{"margin", 0.0}}},
                            {"TradeRecord", tradeRecord(trade, _nextTicket++, price)}};
    // The fill travels on the sockets after the request is answered, as the bridge sends it;
    // the simulated bridge serves one account, so every socket is that account's.
    SimServer *server = &_server;
    QTimer::singleShot(0, server, [server, execution] { server->pushToAll(execution); });
    return Json{{"MT", "OrdReq"}, {"RequestInfo", info}};
}

} // namespace simserver
