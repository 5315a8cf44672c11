#pragma once

#include "business/market_watch/models/symbol_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One section of the market watch: its rows and its key. Type 0 is the favourites section.
// The kinds differ in how a key becomes a title, a sort position and the text under which the
// section is kept in the account's list document. UI thread.
class TradeListModelAbstract : public TradeSymbolInterface
{
public:
    static inline const QString kUnknown = QStringLiteral("unkonwn");
    static constexpr int kUnknownIndex = 99;

    bool isExpanded = true;
    std::vector<SymbolModelPtr> symbolModels;
    int type = -1;

    virtual QString title() const = 0;
    virtual int index() const = 0;
    virtual QString sortKey() const = 0;
};

using TradeListModelPtr = std::shared_ptr<TradeListModelAbstract>;

// The platform's own server without symbol groups: one section per security type.
class TradeListModel final : public TradeListModelAbstract
{
public:
    QString title() const override;
    int index() const override;
    QString sortKey() const override;
};

// The platform's own server whose symbols carry a symbol group: one section per group. The
// tables describe the latest symbol list and are rebuilt with it.
class TradeListModelSymGroup final : public TradeListModelAbstract
{
public:
    QString title() const override;
    int index() const override;
    QString sortKey() const override;

    static void addSymbolGroup(const QString &name);
    static void configData();
    static int secTypeBy(const QString &name);
    static void clear();

    static QStringList _symGroupList;
    static QHash<int, QString> _indexSymGroupMap;
    static QHash<QString, int> _symGroupIndexMap;
    static QHash<QString, QString> _defaultType;

private:
    static QSet<QString> _seen;
};

// MetaTrader servers: one section per group of the symbol's path, Forex right after the
// favourites. Class-wide tables as above.
class TradeListModelMT final : public TradeListModelAbstract
{
public:
    QString title() const override;
    int index() const override;
    QString sortKey() const override;

    static void addSecTypeStr(const QString &name);
    static void configData();
    static int secTypeBy(const QString &name);
    static void clear();

    static QStringList _secTypeList;
    static QHash<int, QString> _assetsType;
    static QHash<QString, int> _sortType;
    static QHash<QString, QString> _defaultType;

private:
    static QSet<QString> _seen;
};
