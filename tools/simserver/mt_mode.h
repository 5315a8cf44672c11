#pragma once

#include "ravlen_mds/util/json.h"

#include <QPointer>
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
// take profit of an order or trade, deletes (72) take a pending order away. The request is acknowledged and an
// execution carrying the bridge's trade record follows on the sockets. MetaTrader 4 tells a fill
// in one record of a market command; MetaTrader 5 trades through orders even at market, so a
// fill comes as the order placed (at market only), the order deleted, its deal and the position
// it opened, one execution each. Call after listen() and before a demo market, which then brings
// its symbols and prices.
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
    void acceptTrades() { _tradeRefusal.reset(); }
    // Open trades and pending orders by ticket, as their trade records.
    const std::map<qint64, Json> &positions() const { return _positions; }
    const std::map<qint64, Json> &pendingOrders() const { return _orders; }
    // A quote tick: pending orders that the current prices cross become positions.
    void onTick();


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
    // The answer to the open-trades query ("TradeHisReq" with "query_criteria" "open").
    std::optional<Json> answerTradeHistory(const Json &request);
    static Json refusal(const Json &request, int code, const QString &desc);

    SimServer &_server;
    QPointer<SimServer> _serverAlive; // the server may go first in a test's teardown
    int _mtVer;
    std::vector<Json> _tradeRequests;
    std::map<qint64, Json> _positions;
    std::map<qint64, Json> _orders;
    std::optional<std::pair<int, QString>> _tradeRefusal;
    double _balance = 10000;
    double _margin = 0;
    qint64 _nextTicket = 70001;
    qint64 _nextDeal = 90001;
    bool _openBookSeeded = false;  // the server's open book (SimServer::setOpenBook), made once
};

} // namespace simserver
