/*
 * Runs the simulated server as a command-line program. It parses the options, makes sure the
 * certificates exist, starts listening and then attaches the optional demo market parts and the
 * extra routes before entering the event loop. The parts are locals declared after the server they
 * are built on, so they are destroyed before it. A bad port, a missing certificate folder or an
 * unknown market kind ends with code 2, a failed certificate step or listen with code 1.
 */
#include "simserver/demo_market.h"
#include "simserver/announcement_routes.h"
#include "simserver/chart_history.h"
#include "simserver/symbol_detail_routes.h"
#include "simserver/demo_pki.h"
#include "simserver/market_depth.h"
#include "simserver/mt_mode.h"
#include "simserver/quote_pacing.h"
#include "simserver/sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <memory>

// The standalone simulated server of the demo: makes its certificates when needed, listens
// on 127.0.0.1 and runs until it is killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // The placeholders follow the argument list, not the order in the text: %5 and %6, used for
    // both bridge kinds, are the MtMode sign-in, while %7 and %8 belong to demo1003. Adding a
    // login in the middle of the list shifts the later numbers.
    parser.setApplicationDescription(
        QStringLiteral("Simulated trading server and back office.\n\n"
                       "Demo logins by server kind (--demo-market):\n"
                       "  own  (the platform's own server, also without --demo-market): %1 / %2, %3 / %4,\n"
                       "       and in position execution mode %7 / %8\n"
                       "  mt4  (MetaTrader 4 bridge): %5 / %6\n"
                       "  mt5  (MetaTrader 5 bridge): %5 / %6\n"
                       "Each kind refuses the others' logins.")
            .arg(QStringLiteral("demo1001"), QStringLiteral("demo-pass-1001"), QStringLiteral("demo1002"),
                 QStringLiteral("demo-pass-1002"), simserver::MtMode::kLogin, simserver::MtMode::kPassword,
                 QStringLiteral("demo1003"), QStringLiteral("demo-pass-1003")));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0: any)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption pkiOption(QStringLiteral("pki"),
                                       QStringLiteral("Folder of the demo CA and server certificate."),
                                       QStringLiteral("dir"));
    const QCommandLineOption fixturesOption(QStringLiteral("fixtures"), QStringLiteral("Fixture folder."),
                                            QStringLiteral("dir"), simserver::defaultFixturesDir());
    const QCommandLineOption marketOption(QStringLiteral("demo-market"),
                                          QStringLiteral("Live demo market of this server kind: own, mt4 or mt5."),
                                          QStringLiteral("kind"));
    const QCommandLineOption symbolsOption(QStringLiteral("demo-symbols"), QStringLiteral("Symbols of the demo market."),
                                           QStringLiteral("count"), QStringLiteral("300"));
    // This option has no default, so isSet has to be asked before its value means anything.
    const QCommandLineOption quoteMsOption(QStringLiteral("quote-ms"), QStringLiteral("Milliseconds between quote ticks."),
                                           QStringLiteral("ms"));
    const QCommandLineOption rateOption(QStringLiteral("quote-rate"),
                                        QStringLiteral("Demo market quotes per second, spread evenly over the ticks."),
                                        QStringLiteral("count"));
    const QCommandLineOption binaryOption(QStringLiteral("binary-sessions"), QStringLiteral("Offer binary sessions."));
    const QCommandLineOption assetsOption(QStringLiteral("show-assets"),
                                          QStringLiteral("Turn the edition's assets book on (\"SHOWASSETS\")."));
    parser.addOptions({portOption, pkiOption, fixturesOption, marketOption, symbolsOption, quoteMsOption, rateOption,
                       binaryOption, assetsOption});
    // Ends the program itself after --help or on an unknown option, so the code below sees only
    // options declared above.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text and negative numbers fail the conversion. The upper limit matters because the port is
    // narrowed to 16 bits later, where 65536 would turn into 0 and mean any port. The certificate
    // folder has no default and must be given.
    if (!portOk || port > 65535 || !parser.isSet(pkiOption)) {
        std::fprintf(stderr, "usage: simserver --port N --pki DIR [--fixtures DIR]\n");
        return 2;
    }
    const QString pkiDir = QDir(parser.value(pkiOption)).absolutePath();
    simserver::DemoPki pki;
    QString error;
    // Must come before the configuration, which takes its three file paths from pki.
    if (!simserver::ensureDemoPki(pkiDir, pki, &error)) {
        std::fprintf(stderr, "simserver: %s\n", qPrintable(error));
        return 1;
    }

    simserver::ServerConfig config;
    config.certificateFile = pki.serverCert;
    config.privateKeyFile = pki.serverKey;
    config.caFile = pki.caCert;
    config.fixturesDir = parser.value(fixturesOption);
    simserver::SimServer server(config);
    // The demo accounts start with orders and a ticket for the terminal's chart lines.
    server.setOpenBook(true);
    // Listening starts before any market part is built, so a port that cannot be opened ends the
    // program early.
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "simserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString kind = parser.value(marketOption);
    // An empty kind means the option was not given; the server then runs without a demo market.
    if (!kind.isEmpty() && kind != QLatin1String("own") && kind != QLatin1String("mt4") && kind != QLatin1String("mt5")) {
        std::fprintf(stderr, "simserver: --demo-market takes own, mt4 or mt5, not %s\n", qPrintable(kind));
        return 2;
    }
    // Locals are destroyed in reverse order, so the depth stream and the chart history, which are
    // given a pointer to the market, go before it. Keep the market declared ahead of them.
    std::unique_ptr<simserver::MtMode> mtMode;
    std::unique_ptr<simserver::DemoMarket> market;
    std::unique_ptr<simserver::MarketDepthStream> depth;
    std::unique_ptr<simserver::ChartHistoryDesk> chartHistory;
    if (!kind.isEmpty()) {
        simserver::DemoMarketConfig demo;
        // The own server is kind 0, which also decides below that no MtMode is made.
        demo.serverKind = kind == QLatin1String("mt4") ? 4 : kind == QLatin1String("mt5") ? 5 : 0;
        // toInt gives 0 for text that is not a number, so "abc", 0 and -5 all end up as one
        // symbol.
        demo.symbols = std::max(1, parser.value(symbolsOption).toInt());
        if (demo.serverKind != 0)
            mtMode = std::make_unique<simserver::MtMode>(server, demo.serverKind);
        market = std::make_unique<simserver::DemoMarket>(server, demo);
        depth = std::make_unique<simserver::MarketDepthStream>(server, market.get());
        chartHistory = std::make_unique<simserver::ChartHistoryDesk>(server, market.get(), demo.serverKind);
    }
    // An unset option reads as 0 and becomes 1 here, but that value goes unused, since both uses
    // below ask isSet first. An explicit 0 does run at 1 ms.
    const int tickMs = std::max(1, parser.value(quoteMsOption).toInt());
    if (parser.isSet(quoteMsOption))
        server.setQuoteIntervalMs(tickMs);
    std::unique_ptr<simserver::QuotePacer> pacer;
    // Pacing needs a market, a rate and a tick length together; a rate given without --quote-ms
    // has no effect.
    if (market && parser.isSet(rateOption) && parser.isSet(quoteMsOption)) {
        pacer = std::make_unique<simserver::QuotePacer>(server, parser.value(rateOption).toInt(),
                                                        market->config().symbols, tickMs);
        // Only one object is told to follow standard input. The pacer comes first, and MtMode gets
        // it only when there is no pacer.
        pacer->followStandardInput();
    } else if (mtMode) {
        mtMode->followStandardInput();
    }
    // Called either way, so the flag's absence turns binary sessions off. The assets book is only
    // ever switched on, which leaves the server's own setting alone when the option is missing.
    server.setBinarySessions(parser.isSet(binaryOption));
    if (parser.isSet(assetsOption))
        server.setShowAssets(true);
    // Both route objects are locals of main, so they live until the event loop returns.
    simserver::AnnouncementRoutes announcements(server);
    announcements.setAnnouncements(simserver::AnnouncementRoutes::demoList());
    simserver::SymbolDetailRoutes symbolDetails(server);
    // Prints the server's port and not the requested one, because with --port 0 the system picks
    // it. The flush is needed because output to a pipe is buffered and the event loop keeps the
    // program from exiting; a program waiting for this line might otherwise not see it.
    std::printf("simserver listening on 127.0.0.1:%u ca=%s\n", unsigned(server.port()), qPrintable(pki.caCert));
    std::fflush(stdout);
    return app.exec();
}
