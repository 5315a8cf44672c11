#include "simserver/quote_pacing.h"

#include "simserver/sim_server.h"

#include <QHash>
#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace simserver {

QuotePacer::QuotePacer(SimServer &server, int quotesPerSecond, int subscribedSymbols, int tickMs) : _server(server)
{
    SimServer::QuoteSource inner = server.quoteSource();
    if (!inner || quotesPerSecond <= 0)
        return;
    // Ticks between two quotes of one symbol: 500 symbols at 5,000 quotes/s on 10 ms ticks
    // gives each symbol every 10th tick, 50 quotes per tick.
    const double perTick = double(quotesPerSecond) * std::max(1, tickMs) / 1000.0;
    const int period = std::max(1, int(std::lround(std::max(1, subscribedSymbols) / perTick)));
    struct Turn {
        int offset = 0;
        int asked = 0;
    };
    auto turns = std::make_shared<QHash<QString, Turn>>();
    server.setQuoteSource(
        [inner = std::move(inner), turns, period, paused = _paused](const QString &code) -> std::optional<Json> {
            if (*paused)
                return std::nullopt;
            auto found = turns->find(code);
            if (found == turns->end())
                found = turns->insert(code, Turn{int(turns->size()) % period, 0});
            const bool due = (found->asked++ + found->offset) % period == 0;
            if (!due)
                return std::nullopt;
            return inner(code);
        });
    // A paused market sends no depth either: the level-2 stream repeats its book every tick.
    if (SimServer::QuoteSource depth = server.depthSource())
        server.setDepthSource([depth = std::move(depth), paused = _paused](const QString &code) -> std::optional<Json> {
            if (*paused)
                return std::nullopt;
            return depth(code);
        });
}

QuotePacer::~QuotePacer() = default;

void QuotePacer::followStandardInput()
{
    if (_input)
        return;
    _input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(_input, &QSocketNotifier::activated, this, &QuotePacer::onCommand);
}

void QuotePacer::onCommand()
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        _input->setEnabled(false);  // the parent closed the pipe: nothing more will come
        return;
    }
    _pending.append(buffer, qsizetype(n));
    qsizetype end = 0;
    while ((end = _pending.indexOf('\n')) >= 0) {
        const QByteArray command = _pending.left(end).trimmed();
        _pending.remove(0, end + 1);
        if (command == "pause")
            setPaused(true);
        else if (command == "resume")
            setPaused(false);
        else if (command == "count") {
            std::printf("quotes-sent %d\n", _server.quotesSent());
            std::fflush(stdout);
        }
    }
}

} // namespace simserver
