/*
 * Thins a market's quotes by putting a filter in front of the server's quote source. The
 * constructor takes the source out, works out once in how many ticks a symbol may speak, and
 * installs a closure that asks the inner source just on that symbol's turn. The pause flag is
 * shared with the closures, so it can be flipped at any later time.
 */
#include "simserver/quote_pacing.h"

#include "simserver/sim_server.h"
#include "simserver/standard_input_lines.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simserver {

QuotePacer::QuotePacer(SimServer &server, int quotesPerSecond, int subscribedSymbols, int tickMs) : _server(server)
{
    SimServer::QuoteSource inner = server.quoteSource();
    if (!inner || quotesPerSecond <= 0)
        return;
    // Ticks between two quotes of one symbol: 500 symbols at 5,000 quotes/s on 10 ms ticks
    // gives each symbol every 10th tick, 50 quotes per tick.
    const double perTick = double(quotesPerSecond) * std::max(1, tickMs) / 1000.0;
    // Twenty symbols at 50 quotes per tick round to 0, which the modulo below could not take; the
    // period is then 1, a quote on every tick.
    const int period = std::max(1, int(std::lround(std::max(1, subscribedSymbols) / perTick)));
    struct Turn {
        int offset = 0;
        int asked = 0;
    };
    auto turns = std::make_shared<QHash<QString, Turn>>();
    server.setQuoteSource(
        [inner = std::move(inner), turns, period, paused = _paused](const QString &code) -> std::optional<Json> {
            // Leaves before the count moves, so after a pause the turns go on where they stopped.
            if (*paused)
                return std::nullopt;
            auto found = turns->find(code);
            if (found == turns->end())
                found = turns->insert(code, Turn{int(turns->size()) % period, 0});
            // With period 10 and offset 3 a symbol is due on its calls 7, 17, 27 and so on,
            // counted from 0.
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
    if (_following)
        return;
    _following = true;
    followStandardInputLines(this, [this](const QByteArray &command) {
        if (command == "pause")
            setPaused(true);
        else if (command == "resume")
            setPaused(false);
        else if (command == "count") {
            std::printf("quotes-sent %d\n", _server.quotesSent());
            // Standard output into a pipe is buffered in blocks; without the flush the parent
            // would wait for its answer.
            std::fflush(stdout);
        }
    });
}

} // namespace simserver
