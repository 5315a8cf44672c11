#pragma once

#include "ravlen_mds/business/symbol.h"

#include <QString>

#include <functional>
#include <optional>
#include <QHash>
#include <vector>

namespace mds {

// The symbols of one group key, in symbol-list order.
struct SymbolGroup
{
    QString key;
    std::vector<SymbolPtr> symbols;

    QString displayName() const;
};

// Symbol groups in the order of their first symbols; rebuilt on every symbol list. UI thread only.
class SymbolGroupDict final
{
public:
    using KeyFunction = std::function<std::optional<QString>(const Symbol &)>;

    // Symbols whose key function gives none belong to no group.
    void rebuild(const std::vector<SymbolPtr> &symbols, const KeyFunction &keyOf);
    const SymbolGroup *groupOf(const QString &key) const;
    bool isEmpty() const { return _groups.empty(); }
    const std::vector<SymbolGroup> &groups() const { return _groups; }

private:
    std::vector<SymbolGroup> _groups;
    QHash<QString, size_t> _byKey;
};

} // namespace mds
