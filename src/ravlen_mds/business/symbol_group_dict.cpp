/*
 * Sorts a symbol list into groups by a key the caller's function gives, with a hash from key to
 * vector position, so that groups keep first-seen order and are still found directly.
 */
#include "symbol_group_dict.h"

namespace mds {

QString SymbolGroup::displayName() const
{
    const auto &resolver = displayNameResolver();
    if (resolver.groupName) {
        if (auto name = resolver.groupName(key)) return *name;
    }
    return key;
}

void SymbolGroupDict::rebuild(const std::vector<SymbolPtr> &symbols, const KeyFunction &keyOf)
{
    _groups.clear();
    _byKey.clear();
    for (const SymbolPtr &symbol : symbols) {
        if (!symbol) continue;
        std::optional<QString> key = keyOf(*symbol);
        if (!key) continue;
        auto it = _byKey.find(*key);
        if (it == _byKey.end()) {
            // The hash takes a position, not a pointer, because push_back may move the groups.
            it = _byKey.insert(*key, _groups.size());
            _groups.push_back(SymbolGroup{std::move(*key), {}});
        }
        _groups[it.value()].symbols.push_back(symbol);
    }
}

const SymbolGroup *SymbolGroupDict::groupOf(const QString &key) const
{
    const auto it = _byKey.constFind(key);
    return it == _byKey.cend() ? nullptr : &_groups[it.value()];
}

} // namespace mds
