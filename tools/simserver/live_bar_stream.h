#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace simserver {

class DemoMarket;
class SimServer;

// The own server's live minute bars: a session subscribes a symbol with
// "SubscribeChartBarUpdate" and from then on every quote of it that the demo market makes also
// moves that minute's bar (the bid's open, high, low and close), which goes to every session as
// {"MT":"ChartBarUpd","BarUpd":{"sym","bars":[{"type":"m","t","o","h","l","c","v"}]}}.
// silence() stops the bars while the quotes go on; sendLateBar() sends a bar of a minute that
// has passed. It answers the subscriptions in place of MarketDepthStream, so make one or the
// other. Test tooling; make it after the demo market and drop it before.
class LiveBarStream
{
public:
    LiveBarStream(SimServer &server, DemoMarket &market);
    ~LiveBarStream();
    LiveBarStream(const LiveBarStream &) = delete;
    LiveBarStream &operator=(const LiveBarStream &) = delete;

    void silence(bool silenced) { _silenced = silenced; }
    bool silenced() const { return _silenced; }
    // A minute bar of code at minuteMs (UTC, a whole minute) that is not the running one.
    void sendLateBar(const QString &code, qint64 minuteMs, double open, double high, double low, double close);

    const std::set<QString> &symbols() const { return _symbols; }
    int subscribes() const { return _subscribes; }
    int unsubscribes() const { return _unsubscribes; }
    int barsSent() const { return _barsSent; }
    // The running minute bar of code, as last sent or held back; none before its first quote.
    std::optional<Json> currentBar(const QString &code) const;

    static Json minuteBar(const QString &code, qint64 minuteMs, double open, double high, double low, double close);

private:
    struct Running {
        qint64 minuteMs = 0;
        double open = 0;
        double high = 0;
        double low = 0;
        double close = 0;
    };
    void onQuote(const QString &code, const Json &quote);

    SimServer &_server;
    DemoMarket &_market;
    std::set<QString> _symbols;
    std::map<QString, Running> _running;
    bool _silenced = false;
    int _subscribes = 0;
    int _unsubscribes = 0;
    int _barsSent = 0;
};

} // namespace simserver
