#pragma once

#include <ravlen_mds/business/chart/chart_bar.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <optional>

struct ChartConfig;

// The pane's bar of the latest quote of its symbol: bid as the close, the day's high, low and
// open, the quote's server time, and the ask and bid with their direction codes, as the page's
// quote push takes it. A quote that cannot be drawn (a side missing, a zero or non-finite price,
// a time of 2024 or earlier) leaves it invalid, and an invalid bar is never pushed. UI thread.
struct Bar : mds::ChartBar
{
    std::optional<QString> symbol;
    std::optional<double> a;
    std::optional<double> b;
    int as = 2;  // ask and bid direction codes of the caller: 1 rose, 3 fell, 2 no mark
    int bs = 2;
    bool valid = false;

    // Takes the quote; the warning lines name the quote that made the bar invalid.
    Bar &updateFrom(const mds::MarketData &quote);
    static QString _quoteTag(mds::MarketDataType type);
    // A quote bar always carries a quote's values, even all zero.
    bool isEmpty() const { return false; }

    // {"time", "volume", "as", "bs", "symbol", "a", "b"} and "h", "l" when neither is zero.
    Json toMap() const;
    Json toJson() const { return toMap(); }
    // toMap with "i", the configuration's interval (null without one), as JSON text: the
    // argument of the page's quote push.
    QString toString(const ChartConfig *config = nullptr) const;
};
