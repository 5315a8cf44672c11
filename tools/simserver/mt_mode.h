#pragma once

#include "ravlen_mds/util/json.h"

#include <QByteArray>
#include <QPointer>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace simserver {

class SimServer;

// Makes a listening SimServer speak as a MetaTrader 4 or 5 bridge: a numeric demo login whose
// sign-in reply, account and symbol list come in the bridge's forms (other logins get the
// bridge's refusal), and trades at the server's current prices: opens at market ("OrdReq" type
// 66) and closes of an open trade (type 70) fill at once; pending orders (type 67) work until a
// quote tick crosses them; modifies (71) change a pending order's price or the stop loss and
// take profit of an order or trade, deletes (72) take a pending order away; MetaTrader 5 confirms
// modifies and deletes with a "ReqConfirm" record. The request is acknowledged and an
// execution carrying the bridge's trade record follows on the sockets. MetaTrader 4 tells a fill
// in one record of a market command; MetaTrader 5 trades through orders even at market, so a
// fill comes as the order placed (at market only), the order deleted, its deal and the position
// it opened, one execution each. The trade-history query ("TradeHisReq" with "login", "days",
// "to" and "query_criteria") is answered as the bridge does, with a "TradeRecord" echoing the
// query: "open" gives the open trades and pending orders, "closed" the closed records of the
// period (MT4 closed trades, MT5 deals), "all" both; the bridge has no pages, so every closed
// record of the period comes at once. Call after listen() and before a demo market, which then
// brings its symbols and prices.
class MtMode
{
public:
    static inline const QString kLogin = QStringLiteral("51001");
    static inline const QString kPassword = QStringLiteral("mt-pass-51001");
    static inline const QString kSymbol = QStringLiteral("EURUSD");
    static constexpr double kContractSize = 100000;

    MtMode(SimServer &server, int mtVer);
    // The server may outlive the bridge: its trades and ticks then stop reaching it.
    ~MtMode();
    MtMode(const MtMode &) = delete;
    MtMode &operator=(const MtMode &) = delete;

    int mtVer() const { return _mtVer; }
    // Every "OrdReq" the bridge received, in arrival order.
    const std::vector<Json> &tradeRequests() const { return _tradeRequests; }

    // The bridge's answers, apart from the server (for checks on their form).
    Json accountInfo() const;
    Json symbolList() const;
    // The direct answer to a trade request: an acknowledgement, or a bridge "Reject".
    std::optional<Json> answerTrade(const Json &request);
    // Every later valid trade gets the bridge's "Reject" with this error, until acceptTrades().
    void refuseTrades(int code, const QString &desc);
    // Every later request of this type (70 close, 71 modify, 72 delete, 73 close by) of the
    // bridge's login is taken, and then refused on the sockets: the bridge's "Reject" naming
    // the request (without its token) follows the acknowledgement, until acceptTrades().
    void refuseTradesOfType(int type, int code, const QString &desc);
    void acceptTrades()
    {
        _tradeRefusal.reset();
        _typeRefusals.clear();
    }
    // Open trades and pending orders by ticket, as their trade records.
    const std::map<qint64, Json> &positions() const { return _positions; }
    const std::map<qint64, Json> &pendingOrders() const { return _orders; }
    // A quote tick: pending orders that the current prices cross become positions.
    void onTick();
    // The closed records the history query reads (MT4 closed trades, MT5 deals), oldest first;
    // a test may add its own.
    std::vector<Json> &closedRecords() { return _closed; }
    // Every "TradeHisReq" the bridge received, in arrival order.
    const std::vector<Json> &historyQueries() const { return _historyQueries; }
    // The answer to a trade-history query: a "TradeRecord", or a bridge "Reject".
    Json answerTradeHistory(const Json &request);
    // Opens count bought lots of EURUSD at the ask, as fills of market orders, without requests.
    void openPositions(int count);
    // Closes every open trade at once, as a bulk close does, without requests: MetaTrader 5
    // tells each close by its closing market order placed and the position deleted, MetaTrader 4
    // by the trade's record deleted. The number of executions sent.
    int closeAll();
    // Takes "mt-open COUNT" and "mt-close-all" on the standard input, answering "mt-opened
    // COUNT" and "mt-closed EXECUTIONS" on the standard output: the simulated bridge in its own
    // process driven by a benchmark.
    void followStandardInput();


private:
    Json userInfo() const;
    qint64 lotUnit() const { return _mtVer == 4 ? 100 : 10000; }
    Json tradeRecord(const Json &trade, qint64 ticket, double price) const;
    Json execution(const char *method, const Json &record);
    std::optional<Json> closeTrade(const Json &request, const Json &info, const Json &trade);
    std::optional<Json> modifyTrade(const Json &request, const Json &info, const Json &trade);
    std::optional<Json> deletePending(const Json &request, const Json &info, const Json &trade);
    static qint64 ticketOf(const Json &trade);
    void open(const Json &record);
    // MetaTrader 5: an order filled at price is deleted, then its deal and its position follow.
    void fillMt5Order(const Json &order, double price);
    void push(const Json &message);
    std::optional<std::pair<double, double>> pricesOf(const QString &symbol) const;
    double contractSizeOf(const QString &symbol) const;
    void storeAccount();
    // A buy limit below and a buy stop above the market and a bought trade with a stop loss and
    // a take profit.
    void seedOpenBook();
    static Json refusal(const Json &request, int code, const QString &desc);
    // MetaTrader 5 confirms a change of a position (202), of an order (203) and a deleted order
    // (204) with a "ReqConfirm" of the trade record as it now stands.
    void confirmMt5(int type, const Json &record);


    SimServer &_server;
    QPointer<SimServer> _serverAlive; // the server may go first in a test's teardown
    QObject _inputContext;  // ends the standard input's calls with the mode
    bool _following = false;
    int _mtVer;
    std::vector<Json> _tradeRequests;
    std::vector<Json> _historyQueries;
    std::vector<Json> _closed;
    std::map<qint64, Json> _positions;
    std::map<qint64, Json> _orders;
    std::optional<std::pair<int, QString>> _tradeRefusal;
    std::map<int, std::pair<int, QString>> _typeRefusals;
    double _balance = 10000;
    double _margin = 0;
    qint64 _nextTicket = 70001;
    qint64 _nextDeal = 90001;
    bool _openBookSeeded = false;  // the server's open book (SimServer::setOpenBook), made once
};

} // namespace simserver
