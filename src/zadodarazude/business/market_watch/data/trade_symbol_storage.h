#pragma once

#include <ravlen_mds/util/json.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A (sort key, symbol name) pair of the default-list operations; only the name is used.
struct TradeSymbolRecord
{
    QString sortKey;
    QString symName;
};

// The favourites document of the signed-in account on its sign-in host: the shown symbols,
// the favourites and the user's order per group, kept in the preference store and in memory.
// Every read and write goes through the normal form. The caches belong to the preference key
// they were read for: a change of account or host reads the new key's document. Lazily
// created singleton; UI thread.
class TradeSymbolStorageV2Manager final
{
public:
    static TradeSymbolStorageV2Manager &instance();

    static inline const char *kDefaultList = "default_symbol_list";
    static inline const char *kFavList = "fav_symbol_list";
    static inline const char *kUserOrder = "user_symbol_order";

    // "tradeStorageJson." + md5 hex of (sign-in host + account).
    static QString currentKey();
    // The key of earlier versions: "tradeStorageJson" + account + sign-in host + "v2.0".
    static QString oldKey();

    // Normal forms.
    static QStringList normalizeStringList(const Json &value);
    static QStringList normalizeDefaultList(const Json &value);
    static QMap<QString, QStringList> normalizeUserOrder(const Json &value);
    static Json normalize(const Json &document);
    static Json toJson(const QStringList &names);

    Json symbolJson();
    void setSymbolJson(const Json &document);
    void setResetJson(const Json &document);
    void setSymbolEditJson(const Json &edit);

    QStringList favoritesArr();
    QStringList defaultSymbolArr();
    QMap<QString, QStringList> userSymbolOrder();

    void addFavoritesArr(const QStringList &names, bool upload = true);
    void addSymbolArr(const std::vector<TradeSymbolRecord> &records);
    void updateSymbolArr(const std::vector<TradeSymbolRecord> &records);
    void deleteSymbolArr(const std::vector<TradeSymbolRecord> &records);
    Json symbolDictAfterDeleteSymbolArr(const std::vector<TradeSymbolRecord> &records);
    void setEditSortJson(const Json &order);
    void uploadData();

    // Forgets every cache (tests, sign-out of the process).
    void reset();

private:
    TradeSymbolStorageV2Manager() = default;

    void _followKey();
    void _emptyLists();
    QStringList _toggle(QStringList list, const QStringList &names);

    QString _cacheKey;
    std::optional<Json> _cachedSymbolJson;
    std::optional<QStringList> _cachedFavorites;
    std::optional<QStringList> _cachedDefaultList;
    std::optional<QMap<QString, QStringList>> _cachedUserOrder;
};
