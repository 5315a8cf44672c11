/*
 * Turns the demo market's quotes into running one-minute bars and pushes them to the sessions. The
 * constructor installs two hooks on the server: a responder that keeps the set of subscribed
 * symbols, and a quote source that passes each market quote through onQuote before returning it.
 * Symbols and bars are shared by all sessions. The destructor uses both server and market, so they
 * must outlive this object.
 */
#include "simserver/live_bar_stream.h"

#include "simserver/demo_market.h"
#include "simserver/sim_server.h"

#include <QDateTime>

#include <algorithm>

namespace simserver {

namespace {

constexpr qint64 kMinuteMs = 60000;

// The bid of a quote in either server kind's form.
std::optional<double> bidOf(const Json &quote)
{
    const auto q = quote.find("Q");
    if (q == quote.end() || !q->is_object())
        return std::nullopt;
    const auto b = q->find("b");
    if (b == q->end() || !b->is_number())
        return std::nullopt;
    return b->get<double>();
}

} // namespace

Json LiveBarStream::minuteBar(const QString &code, qint64 minuteMs, double open, double high, double low, double close)
{
    // The text is UTC without a zone mark: 60000 becomes "1970-01-01 00:01:00".
    const QString time =
        QDateTime::fromMSecsSinceEpoch(minuteMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Json bar = {{"type", "m"}, {"t", time.toStdString()}, {"o", open}, {"h", high}, {"l", low}, {"c", close}, {"v", 0}};
    return Json{{"MT", "ChartBarUpd"}, {"BarUpd", {{"sym", code.toStdString()}, {"bars", Json::array({bar})}}}};
}

LiveBarStream::LiveBarStream(SimServer &server, DemoMarket &market) : _server(server), _market(market)
{
    _server.setResponder(QStringLiteral("SubscribeChartBarUpdate"), [this](const Json &message) {
        const QString code = QString::fromStdString(message.value("symbol", std::string()));
        // A message without the flag counts as an unsubscribe. The counters count messages, while
        // the set holds a code once, so a single unsubscribe ends its bars however often it was
        // subscribed.
        if (message.value("subscribe", false)) {
            ++_subscribes;
            _symbols.insert(code);
        } else {
            ++_unsubscribes;
            _symbols.erase(code);
        }
        return std::optional<Json>(Json{{"MT", "SubscribeChartBarUpdate"}, {"symbol", code.toStdString()}});
    });
    _server.setQuoteSource([this](const QString &code) {
        std::optional<Json> quote = _market.nextQuote(code);
        if (quote)
            onQuote(code, *quote);
        return quote;
    });
}

LiveBarStream::~LiveBarStream()
{
    _server.clearResponder(QStringLiteral("SubscribeChartBarUpdate"));
    // The new source captures the market and not this, because it stays in the server after this
    // object is gone.
    DemoMarket *market = &_market;
    _server.setQuoteSource([market](const QString &code) { return market->nextQuote(code); });
}

void LiveBarStream::onQuote(const QString &code, const Json &quote)
{
    if (!_symbols.contains(code))
        return;
    const std::optional<double> bid = bidOf(quote);
    if (!bid)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Rounds down to the whole minute: 125000 becomes 120000.
    const qint64 minute = now - now % kMinuteMs;
    Running &bar = _running[code];
    // A new entry has minute 0, so a first quote opens a bar just as a change of minute does.
    // Minutes without a quote get no bar.
    if (bar.minuteMs != minute)
        bar = Running{minute, *bid, *bid, *bid, *bid};
    bar.high = std::max(bar.high, *bid);
    bar.low = std::min(bar.low, *bid);
    bar.close = *bid;
    // Tested after the update, so currentBar keeps moving in silence and the next bar sent
    // includes the quotes held back.
    if (_silenced)
        return;
    _server.pushToAll(minuteBar(code, bar.minuteMs, bar.open, bar.high, bar.low, bar.close));
    ++_barsSent;
}

// Sends regardless of subscription and silence, and leaves the running bar untouched.
void LiveBarStream::sendLateBar(const QString &code, qint64 minuteMs, double open, double high, double low,
                                double close)
{
    _server.pushToAll(minuteBar(code, minuteMs, open, high, low, close));
    ++_barsSent;
}

std::optional<Json> LiveBarStream::currentBar(const QString &code) const
{
    const auto it = _running.find(code);
    if (it == _running.end())
        return std::nullopt;
    const Running &bar = it->second;
    return minuteBar(code, bar.minuteMs, bar.open, bar.high, bar.low, bar.close);
}

} // namespace simserver
