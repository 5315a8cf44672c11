#pragma once

#include "business/chart/chart_panel_books.h"

#include <ravlen_mds/business/symbol.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mds {
struct MarketData;
} // namespace mds

class TradeViewModelDesktop;

// Clearly minimal stand-ins for the chart screen's models, behind the names the main window
// calls: they keep the panes' symbols, lines and pushed prices as plain data and record what
// they were asked, so the main window's rules can be checked before the chart page exists. The
// chart screen replaces this file. UI thread.

// The chart page's layouts, with rows x columns 2x1, 1x2, 1x1 and 2x2.
enum class MultiChartType { dualVertical, dualHorizontal, single, quad };
int rowsOf(MultiChartType type);
int columnsOf(MultiChartType type);

// The prices of one pane's symbol as the chart shows them: the stand-in for the market watch's
// row model until that lands. Direction codes: 1 up, 2 none, 3 down. A quote sets the figures
// and codes; the texts are made from the figures at the frame that shows them.
struct ChartPaneSymbol
{
    QString name;
    mds::SymbolPtr symbol;
    QString askText;
    QString bidText;
    double ask = 0;
    std::optional<double> bid;  // none before the first bid
    int askCode = 2;
    int bidCode = 2;
    int decimals = 0;

    static ChartPaneSymbol fromSym(const mds::SymbolPtr &symbol);
    friend bool operator==(const ChartPaneSymbol &, const ChartPaneSymbol &) = default;
};

// {"symbol", "a", "as", "b", "bs", "digit"} as the chart page gets it.
struct ChartPrice
{
    QString symbol;
    QString ask;
    int askCode = 0;
    QString bid;
    int bidCode = 0;
    int digit = 0;
    friend bool operator==(const ChartPrice &, const ChartPrice &) = default;
};

// One chart pane.
struct ChartPaneStandIn
{
    QString symbol;
    QString interval;
    bool chartClosed = false;
    bool pageReady = true;
    std::optional<double> askLine;
    std::vector<ChartPanelOrder> orderLines;
    std::vector<ChartPanelTicket> ticketLines;
    std::optional<ChartPrice> lastPrice;

    void clear();
    // Pushed only while the page is ready and the pane is not closed; commas leave the prices.
    void updatePrice(const QString &symbolName, const QString &ask, int askCode, const QString &bid, int bidCode,
                     int decimals);
    void addAskPriceLine(double price) { askLine = price; }
};

// The chart page: its layout, focused pane and panes.
class MultiChartDataModel final
{
public:
    // The layout and pane symbols that loadChartUICfg restores: the chart screen's stored one.
    struct SavedLayout {
        MultiChartType type = MultiChartType::single;
        std::map<int, QString> panes;
    };

    MultiChartType type = MultiChartType::single;
    int focusedIndex = 0;
    std::map<int, ChartPaneStandIn> panes;
    bool bigChart = false;
    bool isOrderTicketChart = true;
    QString language;
    QString theme;
    // What the page was asked, in order ("changeChartSymbol 1 EUR/USD", ...), for the tests.
    QStringList journal;
    int barUpdates = 0;

    int rows() const { return rowsOf(type); }
    int columns() const { return columnsOf(type); }
    // The symbol names the panes show.
    std::set<QString> titles() const;
    // No pane, or pane 0 without a symbol or with the placeholder "--".
    bool isEmpty() const;
    std::optional<QString> title() const;

    void loadChartUICfg();
    void addNewSymbol(int index, const QString &symbol, const QString &source, bool query);
    void changeChartSymbol(int index, const QString &symbol, const QString &source, const std::optional<QString> &interval);
    void removeChartSymbol(int index, const QString &symbol, bool keepChartSettings);
    void removeChartFromView(int index);
    void removeAskPriceLine(std::optional<int> index);
    void removeAllOrderLines(std::optional<int> index);
    void removeAllTicketLines(std::optional<int> index);
    void drawOrderLines(const QString &symbol, const std::vector<ChartPanelOrder> &lines);
    void drawTicketLines(const QString &symbol, const std::vector<ChartPanelTicket> &lines);
    void updateChartLanguage(const QString &language, const QString &source);
    void updateChartTheme(const QString &theme, const QString &source);
    void updateChartBarData(const mds::MarketData &quote, std::optional<int> askCode, std::optional<int> bidCode);
};

// The chart panes' symbol helper: which symbol fills an empty chart, and each pane's chart
// subscription of its symbol (counted here until the chart screen subscribes for real).
class ChartPanelSymbols final
{
public:
    // false when the pane already shows the symbol; else moves or adds the subscription.
    bool onEdit(int index, const QString &symbol, MultiChartDataModel &page);
    // Removes the pane; its symbol, or "" when it showed none.
    QString onDelete(int index, MultiChartDataModel &page);
    // marketWatch: the session's market watch, null while none is open.
    QString defaultSymbolName(TradeViewModelDesktop *marketWatch) const;

    // Live chart subscriptions by symbol.
    const std::map<QString, int> &subscriptions() const { return _subscriptions; }

private:
    void release(const QString &symbol);
    std::map<QString, int> _subscriptions;
};

// false, with the toast "chart_symbol_unavailable", when no service runs or the name is empty
// or unknown to the service's dictionary.
bool ensureChartSymbolAvailable(const QString &symbol);
