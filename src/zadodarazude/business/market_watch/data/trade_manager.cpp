/*
 * Moves the account's symbol list document to and from the back office and keeps a short memory of
 * recent order messages. A caller records an edited group order, then starts an upload, which
 * sends nothing unless needUpload is set. Uploads and downloads share one cancel token. clear()
 * cancels that token, replaces it, and empties the lists, the messages and the stored documents.
 */
#include "business/market_watch/data/trade_manager.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/models/decimal_formats.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/communication/http_requester.h>

namespace {

constexpr int kRecentMessages = 5;
constexpr qint64 kRecentMessagesMs = 6000;

// Dropping a QCoro task does not stop it: the coroutine has already started and runs on to its end
// after the handle is gone.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

TradeManager &TradeManager::instance()
{
    static TradeManager manager;
    return manager;
}

TradeManager::TradeManager() : cancelToken(std::make_shared<mds::CancelToken>()) {}

void TradeManager::editGroupSort(const TradeListModelAbstract &list, const QStringList &names)
{
    // The sort key "0" is used as the document key itself; a list with another sort key goes under
    // its title.
    const QString sortKey = list.sortKey();
    const QString key = sortKey == QLatin1String("0") ? sortKey : list.title();
    setEditSortJson(Json{{key.toStdString(), TradeSymbolStorageV2Manager::toJson(names)}});
}

void TradeManager::startUpload(std::optional<Json> aSymbolJson, std::function<void(bool)> callBack)
{
    detach(uploadData(std::move(aSymbolJson), std::move(callBack)));
}

// The parameters are taken by value so that they live in the coroutine frame across the co_await.
// callBack runs only after a request was made, not on the early return.
QCoro::Task<> TradeManager::uploadData(std::optional<Json> aSymbolJson, std::function<void(bool)> callBack)
{
    if (!needUpload)
        co_return;
    NetWorkUtils::instance().showErrorToast = false;
    QB::Args args;
    args.cancelToken = cancelToken;
    args.data = aSymbolJson ? *aSymbolJson : store().symbolJson();
    const QString url = QBUrl::getSymbolList();
    const HttpReply reply = co_await QB::put(url, args);
    NetWorkUtils::instance().showErrorToast = true;
    // Success needs both HTTP 200 and an integer code of 0 in the body. A missing status counts as
    // 0 and fails, and so does a code sent as the string "0".
    const bool ok = reply.statusCode.value_or(0) == 200 && reply.data.is_object() && reply.data.contains("code")
                    && reply.data["code"].is_number_integer() && reply.data["code"].get<qint64>() == 0;
    if (ok)
        needUpload = false;
    else
        Log::d(QStringLiteral("TradeManager: the symbol list upload failed; kept for the next upload"));
    if (callBack)
        callBack(ok);
}

QCoro::Task<BoSymbolListResult> TradeManager::getData()
{
    QB::Args args;
    args.cancelToken = cancelToken;
    const QString url = QBUrl::getSymbolList();
    const HttpReply reply = co_await QB::get(url, args);
    BoSymbolListResult result;
    const Json &body = reply.data;
    // Each field is taken only when it has the expected type, so a failed or malformed reply
    // leaves the result's defaults in place.
    if (body.is_object()) {
        if (const auto code = body.find("code"); code != body.end() && code->is_number_integer())
            result.code = code->get<int>();
        if (const auto data = body.find("data"); data != body.end() && data->is_object())
            result.map = *data;
    }
    co_return result;
}

void TradeManager::orderLatestMessageAdd(const QString &msg, const std::optional<Json> &extra)
{
    // Trims to four entries before the push, so the list holds at most five and the oldest goes
    // first.
    while (int(orderLatestMessages.size()) >= kRecentMessages)
        orderLatestMessages.erase(orderLatestMessages.begin());
    Json entry = Json::object();
    entry["msg"] = msg.toStdString();
    entry["extra"] = extra ? *extra : Json();
    orderLatestMessages.push_back(std::move(entry));
    // Replacing the timer restarts the wait: with messages at 0 s and 4 s, both go at 10 s.
    latestMessageTimer = mds::Clock::instance().createTimer(
        [this] {
            // The timer dies with the reset; the list empties 6 s after the newest message.
            orderLatestMessages.clear();
            latestMessageTimer.reset();
        },
        true);
    latestMessageTimer->start(kRecentMessagesMs);
}

bool TradeManager::orderLatestMessageContain(const QString &msg, const std::optional<Json> &extra) const
{
    const std::string text = msg.toStdString();
    for (const Json &entry : orderLatestMessages) {
        const Json &stored = entry["extra"];
        // A message stored without extra has a null here and never matches, even when the text is
        // the same.
        if (entry["msg"] == text && !stored.is_null() && areMapsEqual(stored, extra))
            return true;
    }
    return false;
}

bool TradeManager::areMapsEqual(const std::optional<Json> &a, const std::optional<Json> &b)
{
    // The two sides differ: a missing a is never equal, while a missing b counts as an empty
    // object, so {} against nothing is true.
    if (!a || !a->is_object())
        return false;
    const Json other = b && b->is_object() ? *b : Json::object();
    if (a->size() != other.size())
        return false;
    // With equal sizes, finding every key of a in other is enough; no reverse pass is needed.
    for (const auto &[key, value] : a->items()) {
        const auto it = other.find(key);
        if (it == other.end() || *it != value)
            return false;
    }
    return true;
}

const DecimalFormatter &TradeManager::getDecimalFormat(int decimals)
{
    return DecimalFormats::instance().get(decimals);
}

void TradeManager::clear()
{
    // The lists are held by pointer, so emptying their rows first also reaches other holders of
    // the same list.
    for (const TradeListModelPtr &list : tradeListModels)
        list->symbolModels.clear();
    tradeListModels = {};
    DesktopDepthSubscription::instance().clear();
    latestMessageTimer.reset();
    for (Json &entry : orderLatestMessages)
        entry = Json::object();
    orderLatestMessages.clear();
    symbolListJson.reset();
    boSymbolRet.reset();
    DecimalFormats::instance().clear();
    if (!cancelToken->isCancelled())
        cancelToken->cancel();
    // A cancelled token would stop later requests too, so they get a fresh one.
    cancelToken = std::make_shared<mds::CancelToken>();
}
