#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace simserver {

class SimServer;

// The own server's order desk: takes "OrdReq" (market, limit, stop and threshold orders, closes
// of a ticket), "OrdCxlReq" and "OrdCxlRepReq", acknowledges each with {"MT":"Ack",
// "ReferenceMsg"} and then pushes the execution reports ("ExecRp" with the order, the changed
// ticket, the symbol's net positions and the account values) on the account's sockets. Market
// orders fill at once at the current price; limit, stop and stop-loss/take-profit orders work
// until a quote tick crosses them. Tickets, positions and working orders are kept per account
// and answer the account's "OpenOrdReq", "NetPosReq" and "GetTickets" once it has traded.
// Lives inside SimServer; tests reach it through SimServer::orderDesk().
class OrderDesk
{
public:
    explicit OrderDesk(SimServer &server);

    // Every later order is taken and then rejected in an execution report with this error,
    // until acceptOrders().
    void refuseOrders(int code, const QString &desc);
    void acceptOrders() { _refusal.reset(); }

    // The answer to a desk message of the signed-in login, or none when mt is not the desk's
    // (or the account has no desk state for a query).
    std::optional<Json> answer(const QString &mt, const Json &message, const QString &login);
    // A quote tick: working orders that the current prices cross are filled.
    void onTick();

    // Observation: the account's open tickets and working orders in their wire forms.
    std::vector<Json> tickets(const QString &account) const;
    std::vector<Json> workingOrders(const QString &account) const;

private:
    struct Ticket {
        QString id;
        QString sym;
        Json secType;
        int side = 1; // 1 buy, 2 sell
        double openPrice = 0;
        double quantity = 0;
        double rate = 1; // term currency per account currency at opening
        QString openTime;
        double sl = 0;
        double tp = 0;
    };
    struct Closed {
        double quantity = 0;
        double profit = 0;
    };
    struct Account {
        QString login;
        std::map<QString, Json> orders; // working orders by client order id, their wire form
        std::vector<Ticket> tickets;    // open tickets in opening order
        std::map<QString, std::pair<Closed, Closed>> closed; // by symbol: closed buys, closed sells
        double balance = 0;
        double closedProfit = 0;
        double marginRate = 0;
        QString currency = QStringLiteral("USD");
    };

    Account &account(const QString &login);
    // The open book of the server's demo account (SimServer::setOpenBook), around the current
    // prices of EUR/USD.
    static inline const QString kOpenBookLogin = QStringLiteral("demo1001");
    void seedOpenBook(Account &fresh);
    Account *knownAccount(const QString &login);
    std::optional<Json> placeOrder(const Json &message, const QString &login);
    // The working order a cancel or a replace names, or the refusal the message gets.
    struct NamedOrder {
        Json body;
        QString acct;
        QString id;
        std::optional<Json> refusal;
    };
    NamedOrder namedOrder(const Json &message, const char *type, const QString &login);
    std::optional<Json> cancelOrder(const Json &message, const QString &login);
    // Tickets of one symbol and side joined into the first: open price by weight, sizes added.
    std::optional<Json> mergeTickets(const Json &message, const QString &login);
    std::optional<Json> replaceOrder(const Json &message, const QString &login);
    // Fills a working or new order at price; closes its ticket when it is a closing order.
    void fill(Account &account, Json order, double price);
    void reject(Account &account, Json order, int code, const QString &desc);
    std::optional<std::pair<double, double>> prices(const QString &sym) const;
    Json symbolRow(const QString &sym) const;
    double rateOf(const Account &account, const QString &sym) const;
    double marginOf(const Account &account) const;
    Json ticketJson(const Account &account, const Ticket &ticket, const char *method) const;
    Json positionsOf(const Account &account, const QString &sym) const;
    Json accountValue(const Account &account) const;
    Json report(const Json &order, const char *execType, const char *status) const;
    void push(const Account &account, Json message);
    void storeAccountValue(const Account &account);
    QString nextOrderId() { return QString::number(_nextOrderId++); }

    SimServer &_server;
    std::map<QString, Account> _accounts; // by login, upper case
    std::optional<std::pair<int, QString>> _refusal;
    qint64 _nextOrderId = 880001;
    qint64 _nextTicketId = 550001;
};

} // namespace simserver
