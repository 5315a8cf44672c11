/*
 * Builds the market watch's sections of symbol rows and passes incoming quotes to them. The
 * server's list runs from onSymbolList through _parseNetworkData and _prepareDatasource to
 * _prepareTradeList; cached records join at _prepareDatasource and are refused once a server list
 * has arrived. The document naming shown and favourite symbols is kept in TradeManager, so either
 * the list or the back-office answer can come first and the later one completes the build. Rows
 * need their section numbers before they are sorted into sections, so the two _config methods run
 * ahead of that step. Rows are shared through symbolMap(), where quotes find them by symbol.
 */
#include "business/market_watch/data/trade_list_view_model.h"

#include "business/market_watch/data/depth_subscription.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/server_info.h>

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/http_requester.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace {

const QString kBar = QStringLiteral("==================TradeListViewModel: ");

QString jsonText(const std::optional<Json> &json)
{
    return json ? QString::fromStdString(json->dump()) : QStringLiteral("null");
}

// Any server kind but 0 has its sections numbered by the rows' type names; _configMTSymbolModels
// and the choice of section class both depend on this.
bool isMetaTraderServer()
{
    return AppConfigs::instance().serverKind != 0;
}

// Null without a client, without its ams() or when that has no entry to give, so callers need a
// fallback for each value they read.
mds::AccountInfo *signedInAccountInfo(mds::RavlenClientBiz *client)
{
    if (!client || !client->ams())
        return nullptr;
    return client->ams()->getAccountInfo(Session::instance().userInfo().account);
}

// The names a list document holds under one key: a map's lists concatenated in order, a list
// unchanged, anything else none.
QStringList namesOf(const Json &json, const char *key)
{
    // {"k": {"a": ["X", "Y"], "b": ["Z"]}} gives X, Y, Z for "k", and {"k": ["X"]} gives X. A
    // repeated name is kept as often as it occurs.
    if (!json.is_object())
        return {};
    const auto it = json.find(key);
    if (it == json.end())
        return {};
    QStringList names;
    const auto add = [&](const Json &list) {
        // An entry that is not text is turned into its JSON form, so the number 7 becomes the name
        // "7".
        for (const Json &item : list)
            names.append(item.is_string() ? QString::fromStdString(item.get<std::string>())
                                          : QString::fromStdString(item.dump()));
    };
    if (it->is_array()) {
        add(*it);
    } else if (it->is_object()) {
        for (const auto &[group, list] : it->items()) {
            // A group whose value is not a list is passed over and the other groups still count.
            if (list.is_array())
                add(list);
        }
    }
    return names;
}

QSet<QString> setOf(const QStringList &names)
{
    return QSet<QString>(names.begin(), names.end());
}

// An object whose values are all empty counts as empty too, as {"a": [], "b": {}} does. A number
// or a text, even a blank one, counts as content.
bool isEmptyDocument(const Json &json)
{
    if (!json.is_object() || json.empty())
        return true;
    for (const auto &[key, value] : json.items()) {
        if (!value.empty())
            return false;
    }
    return true;
}

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

// Subscribes to the bus before loading anything. Without the new login process the cached list is
// loaded and the back office asked; with it the names come from the account's profile when the
// server's list arrives, so only the cache may be needed here.
TradeListViewModel::TradeListViewModel(ListReady ready, QObject *parent) : QObject(parent), onListReady(std::move(ready))
{
    // Created before the subscriptions, whose handlers call it without a null test. As a child
    // object it is deleted together with this one.
    dailyBarRefresh = new DailyBarRefresh(this);
    mds::EventBus &bus = mds::businessEventBus();
    _subscriptions.push_back(bus.subscribe<mds::ServerInfo>(
        this, [this](const mds::ServerInfo &) { dailyBarRefresh->_startDailyBarRefreshTimer(); }));
    // After a login the depth subscription is renewed only once the symbol list is no longer
    // awaited; _reSubscribeL2(true) makes that test.
    _subscriptions.push_back(bus.subscribe<mds::ConnectionStatus>(this, [this](const mds::ConnectionStatus &status) {
        if (status == mds::ConnectionStatus::loginDone && BusinessManager::instance().canExecuteCommands())
            _reSubscribeL2(true);
    }));
    _subscriptions.push_back(bus.subscribe<WSMsgType>(this, [this](const WSMsgType &type) {
        if (type == WSMsgType::dailyRefresh && BusinessManager::instance().canExecuteCommands()) {
            Log::d(kBar + QStringLiteral("DailyRefresh received, re-subscribing L2."));
            _reSubscribeL2(false);
        }
    }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &symbols) { onSymbolList(symbols); }));
    _subscriptions.push_back(
        bus.subscribe<mds::MarketData>(this, [this](const mds::MarketData &quote) { onMarketData(quote); }));
    // A new sign-in or a lost link: quote times from before say nothing about the next ones.
    _subscriptions.push_back(bus.subscribe<mds::ConnectionStatus>(this, [](const mds::ConnectionStatus &status) {
        if (status == mds::ConnectionStatus::loginDone || status == mds::ConnectionStatus::loginOut)
            mds::QuoteFreshnessTracker::instance().clear();
    }));

    if (!Session::instance().newLoginProcess) {
        _loadCacheData();
        detach(getBoSymbolList());
        return;
    }
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    // The cache only fills the gap while the service's dictionary has no symbols; a filled
    // dictionary makes the stored copy unnecessary.
    if (client && client->symbolDict() && client->symbolDict()->allSymbols().empty()) {
        _loadCacheData();
    } else {
        const size_t size = client && client->symbolDict() ? client->symbolDict()->allSymbols().size() : 0;
        Log::d(kBar + QStringLiteral("the symbol list already exists in the service, size ") + QString::number(size));
    }
}

// Parts of this object can still be waited on when it goes, so coroutines here test their QPointer
// before they read _cleared.
TradeListViewModel::~TradeListViewModel()
{
    _cleared = true;
}

void TradeListViewModel::clear()
{
    // Set before anything is torn down, so a waiting back-office request or cache read that
    // finishes later changes nothing.
    _cleared = true;
    mds::QuoteFreshnessTracker::instance().clear();
    for (auto &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
    dailyBarRefresh->disable();
    _clearTradeList();
    // Rows stay in symbolMap() while the user is still signed in, so closing the list does not
    // take them from other users of the map.
    if (!Session::instance().userInfo().isLogin())
        symbolMap().clear();
}

// --- server symbol list ---

void TradeListViewModel::onSymbolList(const std::vector<mds::SymbolPtr> &symbols)
{
    Log::d(kBar + QStringLiteral("received Symbol list data from event bus with a length of ")
           + QString::number(symbols.size()) + QLatin1Char('.'));
    isSymbolListEmpty = symbols.empty();
    // Emptied before the rebuild, since _prepareTradeList only adds or replaces names; a symbol
    // the server no longer lists would otherwise stay.
    symbolMap().clear();
    if (!symbols.empty()) {
        _prepareHalvexSymbolData(symbols, Session::instance().newLoginProcess);
    } else {
        Log::d(kBar + QStringLiteral("Symbol list is empty from Halvex!!!"));
        // An empty list also removes sections shown from the cache, and the listener is still told
        // that loading is over.
        _clearTradeList();
        isLoadedFromServer = true;
        if (onListReady)
            onListReady(true);
    }
    // Set for an empty list as well, so cached records that arrive later cannot bring old symbols
    // back.
    hasSymbolList.set(true);
    // Runs after the current call has returned and tests the state again then. With this object as
    // context, Qt drops the call if it is destroyed first.
    QTimer::singleShot(0, this, [this] {
        mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
        if (!_cleared && client && client->basicBiz() && !client->basicBiz()->symListNeeded())
            dailyBarRefresh->_startDailyBarRefreshTimer();
    });
}

void TradeListViewModel::_reSubscribeL2(bool afterLogin)
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    // Applies only to the login case; a daily refresh renews the subscription without asking about
    // the list.
    if (afterLogin && (!client || !client->basicBiz() || client->basicBiz()->symListNeeded()))
        return;
    DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
    if (!depth.marketController)
        return;
    // Starts the retry count from 0 and outdates older replies. The forced call then passes the
    // symbol and stamp already held, so the subscription is renewed after the short pause and the
    // book is not emptied.
    depth.onL2SubRetryReset();
    depth.startSubscribe(depth.marketController->symbolName.value_or(QString()), depth.controllerTimeStamp(), true);
}

// With fast login the profile's document replaces the stored one. A missing profile is stored as a
// failed answer with an empty object, which makes _parseNetworkData show every symbol.
void TradeListViewModel::_prepareHalvexSymbolData(const std::vector<mds::SymbolPtr> &symbols, bool fastLogin)
{
    const mds::AccountInfo *info = signedInAccountInfo(AppUtils::currentServiceClient());
    const std::optional<Json> profileJson = info ? info->profile.symbolListJson : std::nullopt;
    Log::d(kBar + QStringLiteral("symbol config from Halvex systemListJson ===== isFastLogin: ")
           + (fastLogin ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", result: ")
           + jsonText(profileJson));
    if (fastLogin)
        _setupBoSymbolJson(profileJson.has_value(), profileJson.value_or(Json::object()));
    // Comes after the setup above, because the document and the success flag are both read from
    // TradeManager.
    _parseNetworkData(TradeManager::instance().symbolListJson, symbols);
    // Saved whether or not sections could be built, so the next start has this list even if the
    // back office has not answered yet.
    _saveHalvexSymbolData(symbols);
}

// --- back office ---

QCoro::Task<> TradeListViewModel::getBoSymbolList()
{
    QPointer<TradeListViewModel> self(this);
    if (connectedStatusCode().value() != ConnectedStatusCode::linked) {
        // One frame later the network watch has had its say; the request goes out regardless.
        QTimer frame;
        frame.setSingleShot(true);
        frame.start(16);
        co_await frame;
        // The pointer is tested first: after the wait this object may be gone, and reading
        // _cleared would then touch freed memory.
        if (!self || _cleared)
            co_return;
        connectedStatusCode().setValue(ConnectedStatusCode::linked);
    }
    co_await _getBoSymbolListRequest();
}

QCoro::Task<> TradeListViewModel::_getBoSymbolListRequest()
{
    QPointer<TradeListViewModel> self(this);
    // Taken before the first wait, so cancelling this token ends this run even if TradeManager has
    // been given another one since.
    const std::shared_ptr<mds::CancelToken> token = TradeManager::instance().cancelToken;
    BoSymbolListResult result;
    // Up to three requests go out one after the other without a pause, ending at the first code 0.
    // After a third failure the method still goes on, with ok false.
    for (int requests = 0; requests < 3; ++requests) {
        BoSymbolListResult answer = co_await TradeManager::instance().getData();
        result = std::move(answer);
        if (!self || _cleared || token->isCancelled())
            co_return;
        if (result.code == 0)
            break;
    }
    const Json json = result.map.value_or(Json::object());
    const bool ok = result.code == 0;
    Log::d(kBar + QStringLiteral("symbol config from BO boSymbolRet: ") + (ok ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", result: ") + QString::fromStdString(json.dump()));
    // Stored before the client is looked at, so the answer is kept even without one and a later
    // server list can use it.
    _setupBoSymbolJson(ok, json);
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    // If the dictionary is still empty this builds nothing, and onSymbolList does the work when
    // the list arrives.
    if (client && client->symbolDict())
        _parseNetworkData(json, client->symbolDict()->allSymbols());
}

void TradeListViewModel::_setupBoSymbolJson(bool ok, const Json &json)
{
    TradeManager::instance().boSymbolRet = ok;
    TradeManager::instance().symbolListJson = json;
}

// --- building ---

std::vector<SymbolModelPtr> TradeListViewModel::_rowsOf(const std::vector<mds::SymbolPtr> &symbols)
{
    // Makes new rows at each call and sorts them by dictionary index; rows with equal indexes keep
    // the order they came in.
    std::vector<SymbolModelPtr> rows;
    rows.reserve(symbols.size());
    for (const mds::SymbolPtr &symbol : symbols)
        rows.push_back(SymbolModel::fromSym(symbol));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SymbolModelPtr &a, const SymbolModelPtr &b) { return a->dictIndex() < b->dictIndex(); });
    return rows;
}

Json TradeListViewModel::_getBOSymbolDefaultMap(const std::vector<SymbolModelPtr> &rows)
{
    // Names every row as shown and none as favourite, in the same form as a back-office document,
    // so the later steps need no special case.
    Json names = Json::array();
    for (const SymbolModelPtr &row : rows)
        names.push_back(row->name().toStdString());
    return Json{{TradeSymbolStorageV2Manager::kDefaultList, names},
                {TradeSymbolStorageV2Manager::kFavList, Json::array()}};
}

void TradeListViewModel::_parseNetworkData(const std::optional<Json> &input, const std::vector<mds::SymbolPtr> &symbols)
{
    // Either half may still be missing, the document or the symbols. Sections already built are
    // left as they are.
    if (!input || symbols.empty()) {
        Log::d(kBar + QStringLiteral("boSymbolMap is ") + jsonText(input)
               + QStringLiteral(" or the length of symbolList is ") + QString::number(symbols.size()) + QLatin1Char('.'));
        return;
    }
    Log::d(kBar + QStringLiteral("Start parse with ") + jsonText(input)
           + QStringLiteral(" and symbolList, the length of symbolList is ") + QString::number(symbols.size())
           + QLatin1Char('.'));
    const std::vector<SymbolModelPtr> rows = _rowsOf(symbols);
    _configMTSymbolModels(rows);
    // The first row decides for the whole list whether symbol groups are numbered; the list is
    // expected to have groups throughout or not at all.
    if (!rows.empty() && rows.front()->symbolGroup)
        _configSymbolGroupModels(rows);

    // Anything but an object is treated as an empty document.
    Json json = input->is_object() ? *input : Json::object();
    TradeManager &manager = TradeManager::instance();
    if (json.empty()) {
        // The back office failed: every symbol is shown and none is a favourite.
        if (manager.boSymbolRet.has_value() && !*manager.boSymbolRet)
            json = _getBOSymbolDefaultMap(rows);
    } else if (const auto list = json.find(TradeSymbolStorageV2Manager::kDefaultList);
               list != json.end() && list->is_object()) {
        // A shown list divided into groups is flattened: {"a": ["X"], "b": ["Y"]} becomes X, Y.
        // Other keys are kept, and missing favourites become null, which namesOf reads as none.
        Json copy = json;
        copy[TradeSymbolStorageV2Manager::kDefaultList] =
            TradeSymbolStorageV2Manager::toJson(namesOf(json, TradeSymbolStorageV2Manager::kDefaultList));
        copy[TradeSymbolStorageV2Manager::kFavList] = json.value(TradeSymbolStorageV2Manager::kFavList, Json());
        json = std::move(copy);
    }
    manager.setResetJson(json);
    _prepareDatasource(rows, json, false);
}

void TradeListViewModel::_configMTSymbolModels(const std::vector<SymbolModelPtr> &rows)
{
    if (!isMetaTraderServer())
        return;
    // The type table is static and shared, so types of an earlier list are removed first.
    TradeListModelMT::clear();
    for (const SymbolModelPtr &row : rows)
        TradeListModelMT::addSecTypeStr(row->secTypeStr.value_or(QStringLiteral("na")));
    TradeListModelMT::configData();
    for (const SymbolModelPtr &row : rows)
        row->secType = TradeListModelMT::secTypeBy(row->secTypeStr.value_or(QStringLiteral("na")));
}

// Works in the same two passes as the type names. Rows without a group are entered as kUnknown and
// looked up under it again, so they share one number.
void TradeListViewModel::_configSymbolGroupModels(const std::vector<SymbolModelPtr> &rows)
{
    TradeListModelSymGroup::clear();
    for (const SymbolModelPtr &row : rows)
        TradeListModelSymGroup::addSymbolGroup(row->symbolGroup.value_or(TradeListModelAbstract::kUnknown));
    TradeListModelSymGroup::configData();
    for (const SymbolModelPtr &row : rows)
        row->symbolGroupIndex = TradeListModelSymGroup::secTypeBy(row->symbolGroup.value_or(TradeListModelAbstract::kUnknown));
}

void TradeListViewModel::_prepareDatasource(const std::vector<SymbolModelPtr> &rows, const Json &json, bool fromCache)
{
    Log::d(kBar + QStringLiteral("Start preparing data -> localCache: ")
           + (fromCache ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", defaultSymMap: ")
           + QString::fromStdString(json.dump()) + QStringLiteral(", symbolModels: ") + QString::number(rows.size())
           + QLatin1Char('.'));
    // Without rows the present sections stay, but the loaded flag and the ready call below still
    // follow.
    if (!rows.empty()) {
        _clearTradeList();
        const QStringList defaults = namesOf(json, TradeSymbolStorageV2Manager::kDefaultList);
        const QStringList favourites = namesOf(json, TradeSymbolStorageV2Manager::kFavList);
        // Cached rows are not subscribed; the names go to the service only when the list came from
        // the server.
        if (!fromCache)
            _subscribeMarketL1(rows, favourites, defaults);
        _prepareTradeList(rows, favourites, defaults);
    }
    isLoadedFromServer = !fromCache;
    if (onListReady)
        onListReady(true);
}

// Sorts the names into three lists that may overlap. With EUR as account currency, EURGBP and
// GBPUSD are special and GBPJPY is not, and each of them may also be shown or a favourite. Names
// follow the row order, and a name in the document without a row is left out.
void TradeListViewModel::_subscribeMarketL1(const std::vector<SymbolModelPtr> &rows, const QStringList &favourites,
                                            const QStringList &defaults)
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->symbolSubscribe())
        return;
    const mds::AccountInfo *info = signedInAccountInfo(client);
    // USD stands in when there is no account information. The currency is lowered because it is
    // compared with lowered names.
    const QString currency = (info ? info->setting.settlCurrency : QStringLiteral("USD")).toLower();
    const QSet<QString> shown = setOf(defaults);
    const QSet<QString> liked = setOf(favourites);
    QStringList market, favorite, special;
    for (const SymbolModelPtr &row : rows) {
        const QString name = row->name();
        if (shown.contains(name))
            market.append(name);
        if (liked.contains(name))
            favorite.append(name);
        const QString lower = name.toLower();
        // An empty currency has to be ruled out first, since every text contains the empty one and
        // all symbols would become special.
        if ((!currency.isEmpty() && lower.contains(currency)) || lower.contains(QLatin1String("usd")))
            special.append(name);
    }
    client->symbolSubscribe()->initSymNamesMap({{mds::EssentialSymbolType::market, market},
                                                {mds::EssentialSymbolType::favorite, favorite},
                                                {mds::EssentialSymbolType::special, special}});
}

// The server kind is tested before the symbol group, so on such a server a row's group does not
// choose the class.
TradeListModelPtr TradeListViewModel::createTradeListModel(const std::optional<QString> &symbolGroup)
{
    if (isMetaTraderServer())
        return std::make_shared<TradeListModelMT>();
    if (!symbolGroup)
        return std::make_shared<TradeListModel>();
    return std::make_shared<TradeListModelSymGroup>();
}

// Each row goes into the used or the unused section of its key, and a favourite is also added to
// section 0. Both places hold the same row object, so one quote updates both. The section lists
// must be empty at the start, or rows would be added a second time.
void TradeListViewModel::_prepareTradeList(const std::vector<SymbolModelPtr> &rows, const QStringList &favourites,
                                           const QStringList &defaults)
{
    const QSet<QString> shown = setOf(defaults);
    const QSet<QString> liked = setOf(favourites);
    // Sections by key, so each row finds its section without a search.
    QHash<int, TradeListModelPtr> used, unused;
    for (const TradeListModelPtr &list : usedTradeList)
        used.insert(list->type, list);
    for (const TradeListModelPtr &list : unusedTradeList)
        unused.insert(list->type, list);
    // Finds the section for a key or creates it at the end of the list. The row at hand only
    // decides the class of a new section.
    const auto sectionFor = [](QHash<int, TradeListModelPtr> &byKey, std::vector<TradeListModelPtr> &lists, int key,
                               const SymbolModel &row) {
        auto it = byKey.find(key);
        if (it != byKey.end())
            return *it;
        TradeListModelPtr list = createTradeListModel(row.symbolGroup);
        list->type = key;
        lists.push_back(list);
        byKey.insert(key, list);
        return list;
    };
    symbolMap().reserve(qsizetype(rows.size()));
    for (const SymbolModelPtr &row : rows) {
        const QString name = row->name();
        symbolMap().set(name, row);
        // A row with a symbol group uses the group's number and any other its type number; 0 is
        // used when that number is unset.
        const int key = (row->symbolGroup ? row->symbolGroupIndex : row->secType).value_or(0);
        // Both sections are made for every key, even if one stays empty: a shown row with key 3
        // fills used section 3 and leaves an unused section 3 beside it.
        const TradeListModelPtr usedSection = sectionFor(used, usedTradeList, key, *row);
        const TradeListModelPtr unusedSection = sectionFor(unused, unusedTradeList, key, *row);
        if (shown.contains(name)) {
            row->isUsed = true;
            usedSection->symbolModels.push_back(row);
        } else {
            row->isUsed = false;
            unusedSection->symbolModels.push_back(row);
        }
        auto favouritesSection = used.find(0);
        if (favouritesSection == used.end()) {
            TradeListModelPtr list;
            if (isMetaTraderServer())
                list = std::make_shared<TradeListModelMT>();
            else if (!row->symbolGroup)
                list = std::make_shared<TradeListModel>();
            else
                list = std::make_shared<TradeListModelSymGroup>();
            list->type = 0;
            // Placed in front because _tradeListSort skips the leading sections with index 0 when
            // it applies the user's order.
            usedTradeList.insert(usedTradeList.begin(), list);
            favouritesSection = used.insert(0, list);
        }
        // Does not depend on the shown list, so a favourite in an unused section appears among the
        // favourites as well.
        if (liked.contains(name))
            (*favouritesSection)->symbolModels.push_back(row);
    }
    _tradeListSort(favourites);
    // Handed over after sorting, so TradeManager receives the sections in their final order.
    TradeManager::instance().tradeListModels = usedTradeList;
}

// Rows the user has placed come first in that order, the others follow by dictionary index. With
// the order B, A and the rows A, B, C (index 7) and D (index 2), the result is B, A, D, C. A title
// without a stored order sorts by index alone.
void TradeListViewModel::sortGroupSymbols(std::vector<SymbolModelPtr> &rows, const QString &title)
{
    const QStringList order = TradeSymbolStorageV2Manager::instance().userSymbolOrder().value(title);
    QHash<QString, int> positions;
    positions.reserve(order.size());
    for (int i = 0; i < order.size(); ++i)
        positions.insert(order[i], i);  // a name listed twice keeps its later place
    // One past the last real position, so unplaced rows compare greater than every placed one.
    const int unplaced = int(order.size());
    struct Keyed {
        int position;
        qint64 dictIndex;
        SymbolModelPtr row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (SymbolModelPtr &row : rows) {
        const auto it = positions.constFind(row->name());
        const bool placed = it != positions.constEnd();
        // Braced values are evaluated from left to right, so the index is read before the row is
        // moved away. A placed row gets 0 because its position already decides.
        keyed.push_back({placed ? *it : unplaced, placed ? 0 : row->dictIndex(), std::move(row)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.position != b.position ? a.position < b.position : a.dictIndex < b.dictIndex;
    });
    // Every row was moved out above, so each slot has to be filled again; the counts are equal.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = std::move(keyed[i].row);
}

void TradeListViewModel::_tradeListSort(const QStringList &favourites)
{
    // Leaves the favourites out of the user's per-title order; they are sorted by the favourites
    // document further down.
    size_t first = 0;
    while (first < usedTradeList.size() && usedTradeList[first]->index() == 0)
        ++first;
    for (size_t i = first; i < usedTradeList.size(); ++i)
        sortGroupSymbols(usedTradeList[i]->symbolModels, usedTradeList[i]->title());
    for (const TradeListModelPtr &list : unusedTradeList)
        sortGroupSymbols(list->symbolModels, list->title());

    if (!favourites.isEmpty()) {
        const auto favouritesSection = std::find_if(usedTradeList.begin(), usedTradeList.end(),
                                                    [](const TradeListModelPtr &list) { return list->index() == 0; });
        if (favouritesSection != usedTradeList.end()) {
            QHash<QString, int> positions;
            // The favourites B, A give B place 0 and A place 1, so B comes first whatever its
            // dictionary index is.
            for (int i = 0; i < favourites.size(); ++i)
                positions.insert(favourites[i], i);
            std::vector<SymbolModelPtr> &rows = (*favouritesSection)->symbolModels;
            // A row missing from the favourites sorts first.
            std::stable_sort(rows.begin(), rows.end(), [&](const SymbolModelPtr &a, const SymbolModelPtr &b) {
                return positions.value(a->name(), -1) < positions.value(b->name(), -1);
            });
        }
    }
    // Sections are ordered last, because the steps above rely on the favourites section still
    // being where _prepareTradeList put it.
    const auto byIndex = [](const TradeListModelPtr &a, const TradeListModelPtr &b) { return a->index() < b->index(); };
    std::stable_sort(usedTradeList.begin(), usedTradeList.end(), byIndex);
    std::stable_sort(unusedTradeList.begin(), unusedTradeList.end(), byIndex);
}

// Empties the rows inside each section before dropping it. Sections are shared pointers, so
// another holder of one sees it empty and does not keep old rows alive.
void TradeListViewModel::_clearTradeList()
{
    for (const TradeListModelPtr &list : usedTradeList)
        list->symbolModels.clear();
    for (const TradeListModelPtr &list : unusedTradeList)
        list->symbolModels.clear();
    usedTradeList.clear();
    unusedTradeList.clear();
}

// --- quotes ---

void TradeListViewModel::onMarketData(const mds::MarketData &quote)
{
    static const QString noName;
    // A quote without a symbol is looked up under the empty name, and one that finds no row is
    // only logged. The depth steps below run in either case.
    SymbolModel *row = quote.symbol ? symbolMap().find(*quote.symbol) : symbolMap().find(noName);
    if (row)
        row->applyQuote(quote);
    else
        Log::d(kBar + QStringLiteral("model is null, symbolName = ") + (quote.symbol ? quote.symbol->code : noName)
               + QStringLiteral(" ================"));
    DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
    // Depth quotes refill the book here. The monitoring call at the end ignores them and uses
    // level-1 quotes to move a waiting retry along.
    if (quote.type == mds::MarketDataType::L2)
        depth.updateSubscribeBs(quote);
    // A quote shows that the network is up.
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
    depth.monitoringL2MarketData(quote);
}

// --- cache ---

void TradeListViewModel::_saveHalvexSymbolData(const std::vector<mds::SymbolPtr> &symbols)
{
    Log::d(kBar + QStringLiteral("Save symbol list to database, length ") + QString::number(symbols.size()));
    // An empty list is not saved, so the last useful copy stays in the box.
    if (symbols.empty())
        return;
    std::vector<CacheSymbolModel> records;
    records.reserve(symbols.size());
    for (const mds::SymbolPtr &symbol : symbols) {
        // Null entries are left out, so fewer records than symbols may be saved.
        if (symbol)
            records.push_back(CacheSymbolModel::fromSymbol(*symbol));
    }
    TradeCacheDataManager::instance().replaceAll(std::move(records));
}

void TradeListViewModel::_loadCacheData()
{
    // Sections already on display are not replaced by cached ones. The records arrive in a later
    // turn of the event loop, so _onCacheRecords has to test the state again.
    if (!usedTradeList.empty() || !unusedTradeList.empty())
        return;
    TradeCacheDataManager::instance().findAllModels(
        this, [this](std::vector<CacheSymbolModel> records) { _onCacheRecords(std::move(records)); });
}

void TradeListViewModel::_onCacheRecords(std::vector<CacheSymbolModel> records)
{
    if (_cleared || hasSymbolList())
        return;  // the server's list came first
    Log::d(kBar + QStringLiteral("load symbol list from local cache and the length of symbolList is ")
           + QString::number(records.size()) + QStringLiteral(". And Session().isFastLogin is ")
           + (Session::instance().newLoginProcess ? QStringLiteral("true") : QStringLiteral("false")));
    // The box returns records in key order; the stored index brings back the order of the server's
    // list.
    std::stable_sort(records.begin(), records.end(),
                     [](const CacheSymbolModel &a, const CacheSymbolModel &b) { return a.index < b.index; });
    std::vector<mds::SymbolPtr> symbols;
    symbols.reserve(records.size());
    for (const CacheSymbolModel &record : records)
        symbols.push_back(record.toSymbol());
    const Json json = TradeManager::instance().symbolJson();
    // Without a document there is no telling which symbols to show, so the cached list is not used
    // and the server's list is awaited.
    if (symbols.empty() || isEmptyDocument(json))
        return;
    std::vector<SymbolModelPtr> rows;
    rows.reserve(symbols.size());
    for (const mds::SymbolPtr &symbol : symbols)
        rows.push_back(SymbolModel::fromSym(symbol));
    _configMTSymbolModels(rows);
    // The first row exists, because an empty list has already returned above.
    if (rows.front()->symbolGroup)
        _configSymbolGroupModels(rows);
    // Marked as coming from the cache, so nothing is subscribed and isLoadedFromServer stays false
    // until the server's list replaces these rows.
    _prepareDatasource(rows, json, true);
}
