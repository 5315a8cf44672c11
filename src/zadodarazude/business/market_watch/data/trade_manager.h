#pragma once

#include "business/market_watch/data/trade_symbol_storage.h"
#include "business/market_watch/models/trade_list_model.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DecimalFormatter;

namespace mds {
class CancelToken;
}

// The back office's answer to the account symbol list download.
struct BoSymbolListResult
{
    int code = -1;
    std::optional<Json> map;
};

// The market watch's data singleton: the flag that an upload of the favourites is due, the
// two back-office calls of the account symbol list, forwarders to the favourites store, the
// number formats of the rows, a short memory of recent order messages, and what the symbol
// lists keep for other screens. clear() is the reset at sign-out. UI thread.
class TradeManager final
{
public:
    static TradeManager &instance();

    std::vector<TradeListModelPtr> tradeListModels;
    bool needUpload = false;
    std::optional<bool> boSymbolRet;
    std::optional<Json> symbolListJson;
    // The order request under way (order entry's request cycle): set with the loading overlay,
    // cleared by the execution report or reject that ends it; a time-out leaves it set.
    bool isRequestingOrder = false;
    // The one running 5 s order request timer, or none, and the number of the request that
    // started it.
    std::unique_ptr<mds::Timer> requestOrderTimer;
    quint64 requestOrderId = 0;
    std::unique_ptr<mds::Timer> latestMessageTimer;
    std::vector<Json> orderLatestMessages;
    std::shared_ptr<mds::CancelToken> cancelToken;

    // --- favourites, forwarded to the store ---
    QStringList favoritesArr() { return store().favoritesArr(); }
    Json symbolJson() { return store().symbolJson(); }
    void addSymbolArr(const std::vector<TradeSymbolRecord> &records) { store().addSymbolArr(records); }
    void updateSymbolArr(const std::vector<TradeSymbolRecord> &records) { store().updateSymbolArr(records); }
    void deleteSymbolArr(const std::vector<TradeSymbolRecord> &records) { store().deleteSymbolArr(records); }
    Json symbolDictAfterDeleteSymbolArr(const std::vector<TradeSymbolRecord> &records)
    {
        return store().symbolDictAfterDeleteSymbolArr(records);
    }
    void setEditSortJson(const Json &order) { store().setEditSortJson(order); }
    void setResetJson(const Json &document) { store().setResetJson(document); }
    void addFavoritesArr(const QStringList &names, bool upload = true) { store().addFavoritesArr(names, upload); }
    // A dragged row's new order within its section (the favourites section keeps key "0").
    void editGroupSort(const TradeListModelAbstract &list, const QStringList &names);

    // Sends the document (the stored one when none is given) unless nothing changed; the
    // callback hears true or false. Failures are quiet: the document waits for the next upload.
    QCoro::Task<> uploadData(std::optional<Json> aSymbolJson = std::nullopt,
                             std::function<void(bool)> callBack = {});
    // uploadData without waiting for it.
    void startUpload(std::optional<Json> aSymbolJson, std::function<void(bool)> callBack);
    QCoro::Task<BoSymbolListResult> getData();

    void orderLatestMessageAdd(const QString &msg, const std::optional<Json> &extra);
    bool orderLatestMessageContain(const QString &msg, const std::optional<Json> &extra) const;
    static bool areMapsEqual(const std::optional<Json> &a, const std::optional<Json> &b);

    const DecimalFormatter &getDecimalFormat(int decimals);

    void clear();

private:
    TradeManager();
    static TradeSymbolStorageV2Manager &store() { return TradeSymbolStorageV2Manager::instance(); }
};
