/*
 * Turns the type number of a market watch section into its title, its position and its sort key,
 * by one of three routes: a fixed table, the symbol groups, or the path groups. The two group
 * kinds follow the same cycle on class-wide tables: names are collected one by one, configData()
 * puts the favourites in front and numbers the list, and the lookups then answer from those
 * numbers. clear() has to run before the next round, since configData() inserts the favourites
 * into the same list at each call.
 */
#include "business/market_watch/models/trade_list_model.h"

#include <array>

namespace {

// The row's place in the table below is the type number, while index is the section's position:
// type 3 is Forex at position 1, type 1 is Stocks at position 4. Moving a row would therefore
// change what a type number means.
struct SecTypeSection {
    const char *title;
    int index;
    const char *sortKey;
};

// By security type number; number 0 doubles as the favourites section.
constexpr std::array<SecTypeSection, 13> kSecTypeSections = {{
    {"Favorites", 0, "0"},
    {"Stocks", 4, "1"},
    {"OPTIONS", 5, "2"},
    {"Forex", 1, "3FX"},
    {"FUTURES", 6, "4"},
    {"Metals", 2, "3Metals"},
    {"NDF", 7, "6"},
    {"CFD", 3, "7"},
    {"PHYSICALFX", 8, "8"},
    {"FXSWAP", 10, "9"},
    {"FXFORWARD", 11, "10"},
    {"BOND", 12, "11"},
    {"Crypto", 9, "12"},
}};

// Gives null for a number outside the table, such as the -1 a new section starts with; the callers
// then answer kUnknown or kUnknownIndex.
const SecTypeSection *sectionOf(int type)
{
    return type >= 0 && type < int(kSecTypeSections.size()) ? &kSecTypeSections[size_t(type)] : nullptr;
}

const QString kFavorites = QStringLiteral("Favorites");

} // namespace

QString TradeListModel::title() const
{
    const SecTypeSection *section = sectionOf(type);
    return section ? QString::fromLatin1(section->title) : kUnknown;
}

int TradeListModel::index() const
{
    const SecTypeSection *section = sectionOf(type);
    return section ? section->index : kUnknownIndex;
}

QString TradeListModel::sortKey() const
{
    const SecTypeSection *section = sectionOf(type);
    return section ? QString::fromLatin1(section->sortKey) : kUnknown;
}

// --- symbol groups ---

QStringList TradeListModelSymGroup::_symGroupList;
QHash<int, QString> TradeListModelSymGroup::_indexSymGroupMap;
QHash<QString, int> TradeListModelSymGroup::_symGroupIndexMap;
QHash<QString, QString> TradeListModelSymGroup::_defaultType;
QSet<QString> TradeListModelSymGroup::_seen;

QString TradeListModelSymGroup::title() const
{
    return _indexSymGroupMap.value(type, kUnknown);
}

int TradeListModelSymGroup::index() const
{
    const auto it = _symGroupIndexMap.constFind(title());
    return it == _symGroupIndexMap.constEnd() ? kUnknownIndex : *it;
}

QString TradeListModelSymGroup::sortKey() const
{
    return _defaultType.value(title(), kUnknown);
}

void TradeListModelSymGroup::addSymbolGroup(const QString &name)
{
    if (!_seen.contains(name)) {
        _seen.insert(name);
        _symGroupList.append(name);
    }
}

void TradeListModelSymGroup::configData()
{
    _symGroupList.insert(0, kFavorites);
    for (int i = 0; i < _symGroupList.size(); ++i) {
        const QString &name = _symGroupList[i];
        _indexSymGroupMap[i] = name;
        _symGroupIndexMap[name] = i;
        _defaultType[name] = QString::number(i);
    }
}

// configData() stores the list position as text, so reading it back gives the section's type. A
// name that was not configured gives 100.
int TradeListModelSymGroup::secTypeBy(const QString &name)
{
    const auto it = _defaultType.constFind(name);
    return it == _defaultType.constEnd() ? 100 : it->toInt();
}

void TradeListModelSymGroup::clear()
{
    _symGroupList.clear();
    _seen.clear();
    _indexSymGroupMap.clear();
    _symGroupIndexMap.clear();
    _defaultType.clear();
}

// --- MetaTrader path groups ---

QStringList TradeListModelMT::_secTypeList;
QHash<int, QString> TradeListModelMT::_assetsType;
QHash<QString, int> TradeListModelMT::_sortType;
QHash<QString, QString> TradeListModelMT::_defaultType;
QSet<QString> TradeListModelMT::_seen;

QString TradeListModelMT::title() const
{
    return _assetsType.value(type, kUnknown);
}

int TradeListModelMT::index() const
{
    const auto it = _sortType.constFind(title());
    return it == _sortType.constEnd() ? kUnknownIndex : *it;
}

QString TradeListModelMT::sortKey() const
{
    return _defaultType.value(title(), kUnknown);
}

void TradeListModelMT::addSecTypeStr(const QString &name)
{
    if (!_seen.contains(name)) {
        _seen.insert(name);
        _secTypeList.append(name);
    }
}

// Only _sortType is rearranged for Forex; the type numbers stay list positions. With Favorites,
// Metals, Energy, Forex, the position of Forex goes from 3 to 1 and that of Metals from 1 to 3,
// while secTypeBy("Forex") still gives 3.
void TradeListModelMT::configData()
{
    _secTypeList.insert(0, kFavorites);
    for (int i = 0; i < _secTypeList.size(); ++i) {
        const QString &name = _secTypeList[i];
        _assetsType[i] = name;
        _sortType[name] = i;
        _defaultType[name] = QString::number(i);
    }
    // Forex sorts right after the favourites: it swaps places with whatever held index 1.
    const auto forex = _sortType.find(QStringLiteral("Forex"));
    if (forex != _sortType.end()) {
        // When Forex already holds 1, the loop meets Forex itself and writes back the same 1, so
        // nothing moves.
        const int old = *forex;
        for (auto it = _sortType.begin(); it != _sortType.end(); ++it) {
            if (*it == 1) {
                *it = old;
                break;
            }
        }
        *forex = 1;
    }
}

int TradeListModelMT::secTypeBy(const QString &name)
{
    const auto it = _defaultType.constFind(name);
    return it == _defaultType.constEnd() ? 100 : it->toInt();
}

void TradeListModelMT::clear()
{
    _secTypeList.clear();
    _seen.clear();
    _assetsType.clear();
    _sortType.clear();
    _defaultType.clear();
}
