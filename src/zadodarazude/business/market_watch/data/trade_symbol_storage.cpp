/*
 * Reads, edits and writes the favourites document, one JSON text per account and host. Reads go
 * through symbolJson(), which loads and normalises the text once and then answers from memory; the
 * three list getters derive their own cached lists from it. Stored edits patch a copy in
 * setSymbolEditJson(), which hands it to setSymbolJson() to cache and write in the background and
 * then raises TradeManager's needUpload flag. setResetJson() stores a whole document without
 * raising the flag, and symbolDictAfterDeleteSymbolArr() only returns a changed copy. Sending is
 * left to TradeManager::startUpload().
 */
#include "business/market_watch/data/trade_symbol_storage.h"

#include "business/market_watch/data/trade_manager.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/string_utils.h"
#include "state/session.h"

#include <ravlen_mds/util/outside_json.h>

#include <QCoro/QCoroTask>
#include <QSet>

namespace {

const QString kKeyPrefix = QStringLiteral("tradeStorageJson");

// Lets a list entry that is not a string still serve as a name: the number 700 becomes "700", and
// null becomes "null" through dump().
QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_float())
        return QString::fromStdString(NumberText::shortest(value.get<double>()));
    return QString::fromStdString(value.dump());
}

// Keeps the first place of each name, so [A, B, A] gives [A, B] and the user's order survives.
QStringList withoutRepeats(const QStringList &names)
{
    QStringList out;
    QSet<QString> seen;
    out.reserve(names.size());
    for (const QString &name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out.append(name);
        }
    }
    return out;
}

QSet<QString> namesOf(const std::vector<TradeSymbolRecord> &records)
{
    QSet<QString> names;
    for (const TradeSymbolRecord &record : records)
        names.insert(record.symName);
    return names;
}

// The copy under the current key succeeded: the old key is no longer needed.
QCoro::Task<> migrateOldKey(QString oldKey, QString newKey, QString text)
{
    const bool written = co_await SpUtils::instance().setString(newKey, text);
    if (!written)
        co_return;
    const bool removed = co_await SpUtils::instance().remove(oldKey);
    Q_UNUSED(removed);
}

// A QCoro task starts running when it is called and is not cancelled when its Task object is
// destroyed, so dropping it here lets the write finish on its own.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

QCoro::Task<> writeText(QString key, QString text)
{
    const bool written = co_await SpUtils::instance().setString(key, text);
    Q_UNUSED(written);
}

} // namespace

TradeSymbolStorageV2Manager &TradeSymbolStorageV2Manager::instance()
{
    static TradeSymbolStorageV2Manager manager;
    return manager;
}

QString TradeSymbolStorageV2Manager::currentKey()
{
    const UserInfo &user = Session::instance().userInfo();
    return kKeyPrefix + QLatin1Char('.') + StringUtils::generateMD5(user.displayHost + user.account);
}

// The order of the parts differs from currentKey() and has to stay as it is, or text already
// stored under this key would no longer be found.
QString TradeSymbolStorageV2Manager::oldKey()
{
    const UserInfo &user = Session::instance().userInfo();
    return kKeyPrefix + user.account + user.displayHost + QStringLiteral("v2.0");
}

QStringList TradeSymbolStorageV2Manager::normalizeStringList(const Json &value)
{
    if (!value.is_array())
        return {};
    QStringList names;
    names.reserve(qsizetype(value.size()));
    for (const Json &item : value)
        names.append(textForm(item));
    return withoutRepeats(names);
}

// Takes either a plain list or an object of groups, which it flattens: {"1": ["A", "B"], "2":
// ["B", "C"]} gives A, B, C. Groups that are not arrays are skipped.
QStringList TradeSymbolStorageV2Manager::normalizeDefaultList(const Json &value)
{
    if (value.is_array())
        return normalizeStringList(value);
    if (!value.is_object())
        return {};
    QStringList names;
    for (const auto &[key, group] : value.items()) {
        if (group.is_array())
            names += normalizeStringList(group);
    }
    return withoutRepeats(names);
}

// The map is sorted by group key, unlike the order normalize() keeps. A group whose value is not
// an array yields an empty list and is dropped.
QMap<QString, QStringList> TradeSymbolStorageV2Manager::normalizeUserOrder(const Json &value)
{
    QMap<QString, QStringList> order;
    if (!value.is_object())
        return order;
    for (const auto &[key, names] : value.items()) {
        const QString group = QString::fromStdString(key);
        QStringList list = normalizeStringList(names);
        if (!group.isEmpty() && !list.isEmpty())
            order.insert(group, std::move(list));
    }
    return order;
}

Json TradeSymbolStorageV2Manager::toJson(const QStringList &names)
{
    Json list = Json::array();
    for (const QString &name : names)
        list.push_back(name.toStdString());
    return list;
}

Json TradeSymbolStorageV2Manager::normalize(const Json &document)
{
    const Json empty;
    // Returns a reference into the document, or to the null value above when the field is absent,
    // so nothing is copied.
    const auto field = [&](const char *key) -> const Json & {
        if (!document.is_object())
            return empty;
        const auto it = document.find(key);
        return it == document.end() ? empty : *it;
    };
    // Both lists are present in the result even when empty; the user order is added only if a
    // group is left.
    Json out = Json::object();
    out[kDefaultList] = toJson(normalizeDefaultList(field(kDefaultList)));
    out[kFavList] = toJson(normalizeStringList(field(kFavList)));
    // Kept in the document's own key order; empty groups and keys are dropped.
    Json order = Json::object();
    if (field(kUserOrder).is_object()) {
        for (const auto &[key, names] : field(kUserOrder).items()) {
            const QStringList list = normalizeStringList(names);
            if (!key.empty() && !list.isEmpty())
                order[key] = toJson(list);
        }
    }
    if (!order.empty())
        out[kUserOrder] = std::move(order);
    return out;
}

void TradeSymbolStorageV2Manager::_emptyLists()
{
    _cachedFavorites.reset();
    _cachedDefaultList.reset();
    _cachedUserOrder.reset();
}

void TradeSymbolStorageV2Manager::reset()
{
    _cacheKey.clear();
    _cachedSymbolJson.reset();
    _emptyLists();
}

// Runs before any cache is used or written.
void TradeSymbolStorageV2Manager::_followKey()
{
    // Caches read for another account or host would show, and then store and upload, that
    // account's favourites under this one.
    const QString key = currentKey();
    if (key == _cacheKey)
        return;
    if (!_cacheKey.isEmpty())
        Log::d(QStringLiteral("TradeSymbolStorageV2Manager: account or host changed, favourites read again"));
    // reset() also clears the key, so the new one is assigned after it.
    reset();
    _cacheKey = key;
}

Json TradeSymbolStorageV2Manager::symbolJson()
{
    _followKey();
    // An empty document is cached too, so the store is not read again until the key changes or
    // reset() is called.
    if (_cachedSymbolJson)
        return *_cachedSymbolJson;
    SpUtils &store = SpUtils::instance();
    QString text = store.getString(_cacheKey);
    // Nothing under the current key: the old key's text is used at once, while its move to the new
    // key runs in the background and only if the store is open.
    if (text.isEmpty()) {
        const QString old = oldKey();
        text = store.getString(old);
        if (!text.isEmpty() && store.isOpen())
            detach(migrateOldKey(old, _cacheKey, text));
    }
    Json document = Json::object();
    if (!text.isEmpty()) {
        Json parsed = mds::parseOutsideJson(text.toStdString(), "the stored favourites");
        if (parsed.is_object()) {
            document = std::move(parsed);
        } else {
            Log::w(QStringLiteral("TradeSymbolStorageV2Manager: the stored favourites are not a JSON object; read as empty"));
        }
    }
    _cachedSymbolJson = normalize(document);
    return *_cachedSymbolJson;
}

// Memory is updated before the write has finished, so the next read already sees the new document.
// The derived lists are dropped because they came from the old one. The text is written as passed
// in; symbolJson() normalises it when it is loaded again.
void TradeSymbolStorageV2Manager::setSymbolJson(const Json &document)
{
    _followKey();
    _cachedSymbolJson = normalize(document);
    _emptyLists();
    detach(writeText(_cacheKey, QString::fromStdString(document.dump())));
}

void TradeSymbolStorageV2Manager::setResetJson(const Json &document)
{
    _followKey();
    _cachedSymbolJson.reset();
    _emptyLists();
    setSymbolJson(document);
}

// Replaces only the fields present in the edit and keeps the others. A field is replaced whole, so
// a caller changing one group of the user order must pass all the groups.
void TradeSymbolStorageV2Manager::setSymbolEditJson(const Json &edit)
{
    Json copy = symbolJson();
    if (edit.is_object()) {
        if (const auto it = edit.find(kDefaultList); it != edit.end())
            copy[kDefaultList] = toJson(normalizeDefaultList(*it));
        if (const auto it = edit.find(kFavList); it != edit.end())
            copy[kFavList] = toJson(normalizeStringList(*it));
        if (const auto it = edit.find(kUserOrder); it != edit.end())
            copy[kUserOrder] = *it;  // normalised with the whole document below
    }
    setSymbolJson(normalize(copy));
    TradeManager::instance().needUpload = true;
}

QStringList TradeSymbolStorageV2Manager::favoritesArr()
{
    // Called even when the list is cached: it runs _followKey(), which drops a list belonging to
    // another account before it could be returned.
    const Json document = symbolJson();
    if (!_cachedFavorites)
        _cachedFavorites = normalizeStringList(document.value(kFavList, Json()));
    return *_cachedFavorites;
}

QStringList TradeSymbolStorageV2Manager::defaultSymbolArr()
{
    const Json document = symbolJson();
    if (!_cachedDefaultList)
        _cachedDefaultList = normalizeDefaultList(document.value(kDefaultList, Json()));
    return *_cachedDefaultList;
}

QMap<QString, QStringList> TradeSymbolStorageV2Manager::userSymbolOrder()
{
    const Json document = symbolJson();
    if (!_cachedUserOrder)
        _cachedUserOrder = normalizeUserOrder(document.value(kUserOrder, Json()));
    return *_cachedUserOrder;
}

// Removes a name that is in the list and puts an absent one at the front. With [A, B] and the
// names [B, C], B goes and C is prepended, giving [C, A]. A name passed twice is toggled twice.
QStringList TradeSymbolStorageV2Manager::_toggle(QStringList list, const QStringList &names)
{
    for (const QString &name : names) {
        const qsizetype at = list.indexOf(name);
        if (at >= 0)
            list.removeAt(at);
        else
            list.prepend(name);
    }
    return withoutRepeats(list);
}

// Adding a name that is already a favourite removes it. Without upload the change is still stored
// and needUpload stays raised for a later upload.
void TradeSymbolStorageV2Manager::addFavoritesArr(const QStringList &names, bool upload)
{
    const QStringList list = _toggle(favoritesArr(), names);
    setSymbolEditJson(Json{{kFavList, toJson(list)}});
    // Set after the edit, because setSymbolJson() has just emptied the derived lists.
    _cachedFavorites = list;
    if (upload)
        uploadData();
}

// Toggles as well: a record whose symbol is already shown takes it off the list. No upload is
// started here.
void TradeSymbolStorageV2Manager::addSymbolArr(const std::vector<TradeSymbolRecord> &records)
{
    QStringList names;
    for (const TradeSymbolRecord &record : records)
        names.append(record.symName);
    const QStringList list = _toggle(defaultSymbolArr(), names);
    setSymbolEditJson(Json{{kDefaultList, toJson(list)}});
    _cachedDefaultList = list;
}

// Replaces the whole default list with the records' names in their order; no records means an
// empty list.
void TradeSymbolStorageV2Manager::updateSymbolArr(const std::vector<TradeSymbolRecord> &records)
{
    QStringList names;
    for (const TradeSymbolRecord &record : records)
        names.append(record.symName);
    const QStringList list = withoutRepeats(names);
    setSymbolEditJson(Json{{kDefaultList, toJson(list)}});
    _cachedDefaultList = list;
}

void TradeSymbolStorageV2Manager::deleteSymbolArr(const std::vector<TradeSymbolRecord> &records)
{
    // Without records there is nothing to store, and needUpload is left alone.
    if (records.empty())
        return;
    const QSet<QString> gone = namesOf(records);
    QStringList list = defaultSymbolArr();
    list.removeIf([&](const QString &name) { return gone.contains(name); });
    setSymbolEditJson(Json{{kDefaultList, toJson(list)}});
    _cachedDefaultList = list;
}

// Builds the document as it would be after the deletion but neither caches nor stores it; the
// caller decides what to do with the copy. The upload flag is raised even when no record matches.
Json TradeSymbolStorageV2Manager::symbolDictAfterDeleteSymbolArr(const std::vector<TradeSymbolRecord> &records)
{
    const QSet<QString> gone = namesOf(records);
    QStringList list = defaultSymbolArr();
    list.removeIf([&](const QString &name) { return gone.contains(name); });
    Json copy = symbolJson();
    copy[kDefaultList] = toJson(list);
    TradeManager::instance().needUpload = true;
    return copy;
}

// Only the first entry of the object is read, so one call reorders one group.
void TradeSymbolStorageV2Manager::setEditSortJson(const Json &order)
{
    if (!order.is_object() || order.empty())
        return;
    const auto first = order.begin();
    const QString key = QString::fromStdString(first.key());
    const QStringList names = normalizeStringList(first.value());
    // An empty list is accepted here and clears the favourites, whereas for other groups it is
    // ignored.
    if (key == QLatin1String("0")) {
        setSymbolEditJson(Json{{kFavList, toJson(names)}});
        return;
    }
    if (key.isEmpty() || names.isEmpty())
        return;
    // Starts from the stored groups, since the edit below replaces the user order as a whole and
    // would otherwise lose the other groups.
    Json groups = Json::object();
    const Json document = symbolJson();
    if (const auto it = document.find(kUserOrder); it != document.end() && it->is_object())
        groups = *it;
    groups[key.toStdString()] = toJson(names);
    setSymbolEditJson(Json{{kUserOrder, groups}});
}

// Hands over a copy of the current document and returns without waiting for the result.
void TradeSymbolStorageV2Manager::uploadData()
{
    TradeManager::instance().startUpload(symbolJson(), {});
}
