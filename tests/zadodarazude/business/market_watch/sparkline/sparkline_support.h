/*
 * Lets tests drive a MarketWatchSparklineDataManager with a manual clock and no server. World
 * holds plain fields that a test edits, and environment() wraps them in callbacks that read the
 * fields when called, so a change made mid-test shows at the manager's next call. SparklineFixture
 * joins one World with the clock and builds rows, managers and server replies. The usual order is
 * to lease a row, advance the clock until a request lands in world.sent, then feed replies to that
 * same request back in; loaded() runs that whole sequence.
 */
#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sparklinetest {

constexpr qint64 kHour = MarketWatchSparklineDataManager::kHourMs;
constexpr qint64 kMinute = 60'000;
// 2026-12-15T10:30:00Z
constexpr qint64 kStart = 1'797'330'600'000;

// The result is taken by value, so the coroutine frame owns its copy and the task stays valid
// after the caller's variable changes.
inline QCoro::Task<mds::RequestResult> answered(mds::RequestResult result)
{
    co_return result;
}

// What the manager sees of the application, set by each test: the signed-in user, the client,
// the link, the symbols of the current dictionary, the favourites, the chart panes, and the
// request calls it made with the answer they get.
struct World {
    bool canExecute = true;
    // Only an identity: environment() casts the number to an opaque pointer, so going from 1 to 2
    // looks like another client and 0 gives null.
    int client = 1;
    QString signInName = QStringLiteral("user1");
    QString host = QStringLiteral("host1");
    QString account = QStringLiteral("user1");
    QString domain = QStringLiteral("domain:7");
    mds::OHLCPriceMode mode = mds::OHLCPriceMode::b;
    std::map<QString, mds::SymbolPtr> symbols;
    QStringList favourites;
    std::vector<MarketWatchSparklineDataManager::ChartRequestSource> charts;
    // Engaged but empty by default, which means no panes; nullopt is a separate answer that a test
    // can set.
    std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> panes =
        std::map<int, MarketWatchSparklineDataManager::PriorityChart>{};
    std::vector<mds::ChartRequest> sent;
    mds::RequestResult answer{true, QStringLiteral("ok"), Json::object()};

    // The callbacks capture this, so the World must stay at its address and outlive every manager
    // built from the result.
    SparklineEnvironment environment()
    {
        SparklineEnvironment env;
        env.canExecuteCommands = [this] { return canExecute; };
        env.client = [this]() -> const void * { return reinterpret_cast<const void *>(quintptr(client)); };
        env.signInName = [this] { return signInName; };
        env.hostUrl = [this] { return host; };
        env.tradingAccount = [this] { return account; };
        env.pricingDomain = [this](const QString &) { return domain; };
        env.symbol = [this](const QString &name) -> mds::SymbolPtr {
            const auto it = symbols.find(name);
            return it == symbols.end() ? nullptr : it->second;
        };
        env.priceMode = [this] { return mode; };
        env.isShown = [this](const SymbolModel &model) { return model.isUsed || favourites.contains(model.name()); };
        env.queryChart = [this](mds::ChartRequest request) {
            // Recorded before the answer is given, so a refused request counts in sent too.
            sent.push_back(request);
            return answered(answer);
        };
        return env;
    }
};

class SparklineFixture : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }

    std::unique_ptr<MarketWatchSparklineDataManager> makeManager()
    {
        return std::make_unique<MarketWatchSparklineDataManager>(
            [this] { return world.charts; }, [this] { return world.panes; }, world.environment(), clock);
    }

    // A name already in world.symbols keeps its symbol, so two rows of one name share it and a
    // test can prepare the symbol beforehand.
    SymbolModelPtr row(const QString &name)
    {
        auto model = std::make_shared<SymbolModel>();
        model->symbolName = name;
        if (!world.symbols.count(name)) {
            auto symbol = std::make_shared<mds::Symbol>();
            symbol->code = name;
            world.symbols[name] = symbol;
        }
        return model;
    }

    static mds::ChartBar bar(qint64 timeMs, double open, double high, double low, double close)
    {
        mds::ChartBar b;
        b.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
        b.open = open;
        b.high = high;
        b.low = low;
        b.close = close;
        return b;
    }

    // A one-hour history reply of request with bars at the given times (close = the value).
    static mds::ChartData history(const mds::ChartRequest &request, const std::vector<std::pair<qint64, double>> &bars)
    {
        mds::ChartData data;
        data.request = request;
        for (const auto &[t, close] : bars)
            data.bars.push_back(bar(t, close, close, close, close));
        return data;
    }

    // Built as a reply with a single default-constructed bar, which loaded() sends after the real
    // bars.
    static mds::ChartData endMark(const mds::ChartRequest &request)
    {
        mds::ChartData data;
        data.request = request;
        data.bars.push_back(mds::ChartBar());
        return data;
    }

    mds::MarketData quote(const QString &name, qint64 timeMs, std::optional<double> bid, std::optional<double> ask)
    {
        mds::MarketData q;
        q.type = mds::MarketDataType::L1;
        // operator[] inserts a null symbol for an unknown name, so call row() for that name first.
        q.symbol = world.symbols[name];
        q.serverTimeMs = timeMs;
        // A side passed as nullopt leaves its list empty, which differs from a price of 0.
        if (bid)
            q.bids.push_back(mds::MDEntry{*bid, 1, {}});
        if (ask)
            q.asks.push_back(mds::MDEntry{*ask, 1, {}});
        return q;
    }

    static std::vector<double> closes(const SparklinePointsPtr &points)
    {
        std::vector<double> out;
        for (const mds::ChartBar &b : points->value())
            out.push_back(b.close);
        return out;
    }

    // Leases row, lets the gate open (no chart panes: 500 ms) and answers the request that goes
    // out with bars at the given hours back from now.
    SparklinePointsPtr loaded(MarketWatchSparklineDataManager &manager, const SymbolModelPtr &model,
                              const std::vector<std::pair<qint64, double>> &bars)
    {
        SparklinePointsPtr points = manager.lease(model.get());
        clock.advance(MarketWatchSparklineDataManager::kSettleMarginMs);
        EXPECT_FALSE(world.sent.empty());
        // EXPECT_FALSE does not end the function, so this return keeps back() from running on an
        // empty vector.
        if (world.sent.empty())
            return points;
        // Copied, because a further request pushed into sent while the replies are handled could
        // move the vector's elements.
        const mds::ChartRequest request = world.sent.back();
        manager._onHistory(history(request, bars));
        manager._onHistory(endMark(request));
        manager.flushPublishes();
        return points;
    }

    mds::ManualClock clock{kStart};
    World world;
};

} // namespace sparklinetest
