#pragma once

#include "business/market_watch/data/daily_bar_refresh.h"
#include "business/market_watch/data/trade_cache_data_manager.h"
#include "business/market_watch/models/trade_list_model.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/event_bus.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mds {
class RavlenClientBiz;
}

// Turns the server's symbol list into the sections of the market watch: one row per symbol in
// symbolMap, the shown rows in the used sections, the others in the unused ones, favourites also
// in the favourites section, which is always first. Routes every quote to its row, subscribes
// the level-1 quotes of what is shown, keeps the symbol-list cache and builds from it when it
// answers before the server. UI thread.
class TradeListViewModel final : public QObject
{
    Q_OBJECT
public:
    using ListReady = std::function<void(bool)>;

    explicit TradeListViewModel(ListReady onListReady, QObject *parent = nullptr);
    ~TradeListViewModel() override;

    ListReady onListReady;
    bool isLoadedFromServer = false;
    std::vector<TradeListModelPtr> usedTradeList;
    std::vector<TradeListModelPtr> unusedTradeList;
    Observable<bool> hasSymbolList{false};
    bool isSymbolListEmpty = false;

    // Asks the back office for the account's list document (at most three requests) and
    // rebuilds the sections with it.
    QCoro::Task<> getBoSymbolList();
    void clear();
    // The daily symbol-list refresh after every server midnight (daily_bar_refresh.h).
    DailyBarRefresh *dailyBarRefresh = nullptr;
    void restartDailyBarRefreshTimer() { dailyBarRefresh->restartDailyBarRefreshTimer(); }
    // The depth of the expanded symbol again after a login or the server's daily refresh.
    void _reSubscribeL2(bool afterLogin);

    static TradeListModelPtr createTradeListModel(const std::optional<QString> &symbolGroup);
    static void sortGroupSymbols(std::vector<SymbolModelPtr> &rows, const QString &title);

    // The steps, public for the tests and the screens that drive them.
    void onSymbolList(const std::vector<mds::SymbolPtr> &symbols);
    void onMarketData(const mds::MarketData &quote);
    void _parseNetworkData(const std::optional<Json> &json, const std::vector<mds::SymbolPtr> &symbols);
    void _prepareDatasource(const std::vector<SymbolModelPtr> &rows, const Json &json, bool fromCache);
    void _loadCacheData();
    void _saveHalvexSymbolData(const std::vector<mds::SymbolPtr> &symbols);
    static void _configMTSymbolModels(const std::vector<SymbolModelPtr> &rows);
    static void _configSymbolGroupModels(const std::vector<SymbolModelPtr> &rows);
    static Json _getBOSymbolDefaultMap(const std::vector<SymbolModelPtr> &rows);

private:
    QCoro::Task<> _getBoSymbolListRequest();
    void _prepareHalvexSymbolData(const std::vector<mds::SymbolPtr> &symbols, bool fastLogin);
    void _setupBoSymbolJson(bool ok, const Json &json);
    void _subscribeMarketL1(const std::vector<SymbolModelPtr> &rows, const QStringList &favourites,
                            const QStringList &defaults);
    void _prepareTradeList(const std::vector<SymbolModelPtr> &rows, const QStringList &favourites,
                           const QStringList &defaults);
    void _tradeListSort(const QStringList &favourites);
    void _clearTradeList();
    void _onCacheRecords(std::vector<CacheSymbolModel> records);
    static std::vector<SymbolModelPtr> _rowsOf(const std::vector<mds::SymbolPtr> &symbols);

    std::vector<mds::EventBus::Subscription> _subscriptions;
    bool _cleared = false;
};
