/*
 * Sets up a dispatcher with its surroundings and records what it calls. QuoteRoad owns a manual
 * clock, a dictionary of three symbols, the market data service, the bar engine and two recorders,
 * one for the application and one for the pools. Both recorders append to the same list, which
 * makes the order between them visible, and their hooks let a test act in the middle of a
 * delivery. The builders produce JSON messages stamped with the clock's time, which tests pass to
 * the handler. Members refer to each other by pointer, so their order in QuoteRoad matters.
 */
#pragma once

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/chart/chart_bar_subscribe.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/corp_action.h"
#include "ravlen_mds/business/execution_report.h"
#include "ravlen_mds/business/funding_rate.h"
#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/util/clock.h"

#include <QStringList>

#include <functional>
#include <map>

namespace quotetest {

// Writes every callback it hears into a log shared with the pools, so tests see the order in
// which the pools and the application heard a message.
class RecordingApp : public mds::BizMsgHandler
{
public:
    // The log is borrowed and must outlive the recorder.
    explicit RecordingApp(QStringList *log) : _log(log) {}

    void onRawMarketData(const mds::MarketData &quote) override
    {
        // QString::number keeps six significant digits by default, so 1.1 is logged as "1.1" and
        // 2000 as "2000"; a longer price would be rounded in the log.
        _log->append("raw " + code(quote) + " " + QString::number(bid(quote)));
        // The hook runs after the line is written, so the log shows the callback from which a test
        // interfered.
        if (onRaw) onRaw();
    }
    void onMarketData(const mds::MarketData &quote) override
    {
        _log->append("app " + code(quote) + " " + QString::number(bid(quote)));
        // A copy is kept, so tests can look at fields the log line leaves out, such as the receive
        // time or the day values.
        quotes.push_back(quote);
    }
    void onChartBarIngested(const mds::BarIngestResult &result) override
    {
        _log->append("bar " + result.toString());
    }
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest) override
    {
        _log->append("app account " + info.login + (isRequest ? " request" : " push"));
        accounts.push_back(info);
    }
    void depositedWithdrawn(const QString &currency, const QString &txTime, const QString &account, int type,
                            double amount) override
    {
        // The three texts are filled in by a single call, so a percent sign with a digit inside
        // one of them is not taken for a placeholder by the other two. The type and the amount
        // then fill %4 and %5.
        _log->append(QStringLiteral("deposit %1|%2|%3|%4|%5").arg(currency, txTime, account).arg(type).arg(amount));
    }
    void onTradeHistory(const mds::TradeHistoryRequest &request,
                        const std::vector<mds::ExecutionReport> &reports) override
    {
        _log->append(QStringLiteral("history %1 report(s) of %2").arg(reports.size()).arg(request.acctList.join(',')));
    }
    void onFundingRate(const std::vector<mds::FundingRateItem> &changed) override
    {
        _log->append(QStringLiteral("funding %1").arg(changed.size()));
    }
    void onCorpActionSchedule(const mds::CorpActionSchedule &schedule,
                              const std::vector<mds::CorpActionSchedItem> &added) override
    {
        // Logs how many items are new out of how many the schedule now holds.
        _log->append(QStringLiteral("schedule %1 of %2").arg(added.size()).arg(schedule.items.size()));
    }
    void onPrintDbgMsg(const QString &text, bool isAbnormal, const mds::LoginInfo *) override
    {
        // Debug texts go to their own list, so they cannot disturb tests that compare the whole
        // log.
        lines.append((isAbnormal ? "E " : "D ") + text);
    }

    static QString code(const mds::MarketData &quote) { return quote.symbol ? quote.symbol->code : QString(); }
    // A quote with no bid level is logged with bid 0 instead of reading past an empty list.
    static double bid(const mds::MarketData &quote) { return quote.bids.empty() ? 0 : quote.bids[0].price; }

    std::function<void()> onRaw;
    std::vector<mds::MarketData> quotes;
    std::vector<mds::AccountInfo> accounts;
    QStringList lines;

private:
    QStringList *_log;
};

// The pools as the dispatcher sees them: they log quotes and account pushes and hold accounts.
class RecordingPools : public mds::AccountPools
{
public:
    explicit RecordingPools(QStringList *log) : _log(log) {}

    // The four calls below do nothing, since the dispatcher gets its dictionary and service
    // through its own constructor.
    void setSymDict(mds::SymbolDict *) override {}
    void setApi(mds::HalvexClientAPI *) override {}
    void setMDS(mds::MarketDataService *) override {}
    void reset(bool, bool) override {}
    void onMarketData(const mds::MarketData &quote) override
    {
        _log->append("pools " + RecordingApp::code(quote));
        if (onQuote) onQuote();
    }
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest) override
    {
        _log->append("pools account " + info.login + (isRequest ? " request" : " push"));
    }
    mds::AccountInfo *getAccountInfo(const QString &login) override
    {
        // The result points into the map. Map entries do not move when others are added, so it
        // stays valid until that entry is removed; an unknown login gives null.
        const auto it = known.find(login);
        return it == known.end() ? nullptr : &it->second;
    }

    // Tests fill this with the accounts the dispatcher should find.
    std::map<QString, mds::AccountInfo> known;
    std::function<void()> onQuote;

private:
    QStringList *_log;
};

// A dispatcher over a small symbol list, with the test clock installed.
struct QuoteRoad
{
    // The version is what the handler reports as mtVer, with 0 for the own server. The handler is
    // created last in the initializer list, after the service, pools, application and dictionary
    // it is given.
    explicit QuoteRoad(int mtVersion = 0)
        : mds(&clock), pools(&log), app(&log), engine(mds::OHLCPriceMode::b),
          bars(nullptr, [] { return false; }, {}), handler(makeHandler(mtVersion))
    {
        clock.install();
        for (const char *code : {"EURUSD", "GBPUSD", "ABC"}) {
            auto symbol = std::make_shared<mds::Symbol>();
            // The index is the length before the symbol is added, so the codes get 0, 1 and 2 in
            // list order.
            symbol->index = dict.length();
            symbol->code = QString::fromLatin1(code);
            dict._add(symbol);
        }
        // The service gets the list only once the dictionary is full; called earlier, it would
        // miss symbols.
        mds.onSymbolList(dict.allSymbols());
        handler->setChartBarSubscribe(&bars, &engine);
    }

    std::unique_ptr<mds::BasicBizHandler> makeHandler(int mtVersion)
    {
        // A local subclass is enough to make the dispatcher report a chosen version. The version
        // is set after construction, and a virtual call from the base constructor would not reach
        // this override anyway.
        struct Bridge final : mds::BasicBizHandler
        {
            using BasicBizHandler::BasicBizHandler;
            int version = 0;
            int mtVer() const override { return version; }
        };
        auto bridge = std::make_unique<Bridge>(&pools, &app, true, &mds, 0, nullptr, &dict);
        bridge->version = mtVersion;
        return bridge;
    }

    mds::SymbolPtr symbol(const QString &code) const { return dict.findSymByName(code); }

    // {"MT":"Q","Q":{"s":code,"b":bid,"a":ask,"t":"yyyyMMdd-HH:mm:ss.SSS"}} at the test clock's time.
    static Json quote(const char *code, double bid, double ask, const std::string &time)
    {
        return Json{{"MT", "Q"}, {"Q", {{"s", code}, {"b", bid}, {"a", ask}, {"t", time}}}};
    }
    // An ask of 0 means "derive it": a bid of 1.1 gives an ask of 1.1002. A quote whose ask really
    // is 0 therefore has to be built with quote().
    Json quoteNow(const char *code, double bid, double ask = 0) const
    {
        return quote(code, bid, ask ? ask : bid + 0.0002,
                     mds::Util::formatTime(clock.nowUtc(), true).toStdString());
    }
    // Builds one level on each side, with "s" fixed at 1 inside the level. Unlike quoteNow, it
    // sends the ask exactly as given.
    Json depthNow(const char *code, double bid, double ask) const
    {
        return Json{{"MT", "MD"},
                    {"MD",
                     {{"s", code},
                      {"b", Json::array({{{"p", bid}, {"s", 1}}})},
                      {"a", Json::array({{{"p", ask}, {"s", 1}}})},
                      {"t", mds::Util::formatTime(clock.nowUtc(), true).toStdString()}}}};
    }

    // Declared first so that it is destroyed last, since the members below keep its address.
    mds::ManualClock clock;
    QStringList log;
    mds::SymbolDict dict;
    mds::MarketDataService mds;
    RecordingPools pools;
    RecordingApp app;
    mds::BarUpdateEngine engine;
    mds::ChartBarSubscribe bars;
    // Declared last so that it is destroyed first, while everything it points to still exists.
    std::unique_ptr<mds::BasicBizHandler> handler;
};

} // namespace quotetest
