#pragma once

#include <QObject>

#include <memory>


namespace simserver {

class SimServer;

// Holds a market's quote stream to a steady rate: the server's quote tick asks the quote source
// once per subscribed symbol, and each symbol answers on one tick in every few, its turn offset
// by the order in which it was first asked, so every tick carries about the same share of the
// rate instead of all symbols at once. Make it after the market's own quote source (it wraps
// that one) with the server's tick set to tickMs. Test and benchmark tooling.
class QuotePacer final : public QObject
{
    Q_OBJECT
public:
    QuotePacer(SimServer &server, int quotesPerSecond, int subscribedSymbols, int tickMs);
    ~QuotePacer() override;

    // While paused no quote goes out, level 2 included; sessions, answers and heartbeats carry on.
    void setPaused(bool paused) { *_paused = paused; }

    // Takes commands from the standard input, one a line, so a benchmark holding this server as
    // its child process can quiet the market without touching its client: "pause", "resume",
    // and "count", answered on the standard output with "quotes-sent N".
    void followStandardInput();

private:

    SimServer &_server;
    std::shared_ptr<bool> _paused = std::make_shared<bool>(false);
    bool _following = false;
};

} // namespace simserver
