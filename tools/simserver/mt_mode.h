#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>
#include <optional>
#include <vector>

namespace simserver {

class SimServer;

// Makes a listening SimServer speak as a MetaTrader 4 or 5 bridge: a numeric demo login whose
// account and symbol list come in the bridge's forms, and market trades ("OrdReq" type 66)
// filled at once: the request is acknowledged and an execution carrying the bridge's trade
// record follows on the sockets. Call after listen().
class MtMode
{
public:
    static inline const QString kLogin = QStringLiteral("51001");
    static inline const QString kPassword = QStringLiteral("mt-pass-51001");
    static inline const QString kSymbol = QStringLiteral("EURUSD");
    static constexpr double kContractSize = 100000;

    MtMode(SimServer &server, int mtVer);

    int mtVer() const { return _mtVer; }
    // Every "OrdReq" the bridge received, in arrival order.
    const std::vector<Json> &tradeRequests() const { return _tradeRequests; }

    // The bridge's answers, apart from the server (for checks on their form).
    Json accountInfo() const;
    Json symbolList() const;
    // The direct answer to a trade request: an acknowledgement, or a bridge "Reject".
    std::optional<Json> answerTrade(const Json &request);

private:
    Json userInfo() const;
    Json tradeRecord(const Json &trade, qint64 ticket, double price) const;
    static Json refusal(const Json &request, int code, const QString &desc);

    SimServer &_server;
    int _mtVer;
    std::vector<Json> _tradeRequests;
    qint64 _nextTicket = 70001;
};

} // namespace simserver
