#pragma once

#include "business/chart/chart_bar_subscriber.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "ui/cleanup_controller.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/util/event_bus.h>

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mds {
class RavlenClientBiz;
}

// The mode of a market watch page.
enum class TradeEditMode { normal, search, edit };

// The desktop market watch's one view model for a sign-in: the symbol lists, the modes and search
// texts of the list and favourites pages, the one expanded row, the search list, the daily change
// of the expanded row from live daily bars, the user's add, remove and star actions, and after
// every load the hand-over of the shown symbols to the chart panel. Screens bind to the
// observables and to changed() (the notify of every other change). UI thread.
class TradeViewModelDesktop final : public CleanupController
{
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("_tradeViewModelDesktop");

    TradeViewModelDesktop();
    ~TradeViewModelDesktop() override;

    Observable<TradeEditMode> listEditMode{TradeEditMode::normal};
    Observable<TradeEditMode> favoriteEditMode{TradeEditMode::normal};
    std::optional<QString> listSearchText;
    std::optional<QString> favoriteSearchText;
    bool retrieved = false;
    std::unique_ptr<TradeListViewModel> tradeListViewModel;
    // The hourly series of the shown and starred symbols.
    std::unique_ptr<MarketWatchSparklineDataManager> sparklineManager;
    SymbolModelPtr expandSymbol;
    int alignGeneration = 0;
    // Set while the list page should bring the expanded row into view.
    bool expandSymbolKey = false;
    std::vector<std::shared_ptr<TradeSymbolInterface>> allTradeList;
    SymbolModelPtr dailyChangeSymbol;
    // Holds the one live bar stream of the daily change (interval 1).
    std::unique_ptr<ChartBarSubscriber> dailyChangeSubscriber;

    void onInit();
    // Clean-up, then removal of the registration under kTag when it is this object.
    void clear();

    // --- read-only views ---
    std::vector<TradeListModelPtr> usedTradeList() const;
    std::vector<TradeListModelPtr> unUseTradeList() const;
    TradeListModelPtr favoriteListModel() const;
    std::vector<SymbolModelPtr> usedSymbolModels() const;
    bool hasExpandedSymbolInUse() const;
    // What the list page draws: the search list in search mode, else each shown group's header
    // and, when the group is open, its rows.
    std::vector<std::shared_ptr<TradeSymbolInterface>> currentTradeList() const;

    // --- page state ---
    void resetMode();
    void setListSearchText(const std::optional<QString> &text);
    void updateListModel(TradeListModelAbstract &list);

    // --- expanded row ---
    void openSymbol(const SymbolModelPtr &row);
    void closeSymbol(const SymbolModelPtr &row);
    // Starts a scroll to the expanded row (the list page performs it and calls finishAlign).
    void scrollExpandSymbolToTop();
    void alignExpandSymbolIfPending();
    void finishAlign(int generation);
    static SymbolModelPtr findDefaultExpandSymbol(const std::vector<TradeListModelPtr> &lists);
    // The list offset of row: headerHeight per group header and rowHeight per row before it.
    static double expandSymbolOffset(const std::vector<std::shared_ptr<TradeSymbolInterface>> &items,
                                     const SymbolModelPtr &row, double headerHeight, double rowHeight);

    // --- user actions ---
    void addSymbolModel(const QString &name);
    void removeSymbolModel(const QString &name);
    void collectionSymbolModel(const QString &name);

    // --- account switch ---
    void getBoSymbolListForDesktop();
    void restartDailyBarRefreshTimer();

    // The steps, public for the tests.
    void onListReady(bool built);
    void _initSymbolsExpandStatus();
    void _initAllTradeList();
    void _initChartPanelSymbols();
    void _setDailyChangeSymbol(const SymbolModelPtr &row);
    void _syncDailyChangeMode(bool changed);
    void _stopDailyChange();
    bool dailyChangeConditions() const;

signals:
    void changed();

protected:
    void onCleanup() override;

private:
    void notify() { emit changed(); }
    void _logIfChartEmptyAfterMarketWatchSync(const QStringList &removed);

    std::vector<mds::EventBus::Subscription> _subscriptions;
    std::optional<mds::EventBus::Subscription> _barSubscription;
    std::optional<mds::EventBus::Subscription> _settingsSubscription;
    std::optional<mds::EventBus::Subscription> _symbolListSubscription;
};
