/*
 * Keeps symbols in a vector in insertion order, with a hash table from code to place in that
 * vector, another from full name to symbol, and a small cache indexed by the caller's own number.
 * Adding and clearing both empty the cache and raise the revision; the lookup that takes a slot
 * fills it on demand.
 */
#include "symbol_dict.h"

namespace mds {

void SymbolDict::_add(SymbolPtr symbol)
{
    if (!symbol) return;
    ++_revision;
    _bySlot.clear();
    std::string code = symbol->code.toStdString();
    // A known code keeps its place: adding A, B, then A again leaves A at place 0 and the vector
    // at two entries.
    const auto [it, inserted] = _byCode.try_emplace(std::move(code), _ordered.size());
    if (inserted) _ordered.push_back(symbol);
    else _ordered[it->second] = symbol;
    _byFullName.insert_or_assign(symbol->fullName().toStdString(), std::move(symbol));
}

SymbolPtr SymbolDict::findSymByName(std::string_view code) const
{
    const auto it = _byCode.find(code);
    return it == _byCode.end() ? nullptr : _ordered[it->second];
}

SymbolPtr SymbolDict::findSymByName(std::string_view code, std::int64_t slot) const
{
    if (slot < 0 || slot >= kMaxSlots)
        return findSymByName(code);
    if (std::size_t(slot) < _bySlot.size()) {
        const Kept &kept = _bySlot[std::size_t(slot)];
        if (kept.symbol && kept.code == code)
            return kept.symbol;
    }
    SymbolPtr symbol = findSymByName(code);
    // Only hits are kept, so a code that was not found goes through the table again next time.
    if (symbol) {
        if (std::size_t(slot) >= _bySlot.size())
            _bySlot.resize(std::size_t(slot) + 1);
        _bySlot[std::size_t(slot)] = Kept{std::string(code), symbol};
    }
    return symbol;
}

SymbolPtr SymbolDict::findSymByName(const QString &code) const
{
    return findSymByName(std::string_view(code.toStdString()));
}

SymbolPtr SymbolDict::findSymByFullName(const QString &fullName) const
{
    const auto it = _byFullName.find(std::string_view(fullName.toStdString()));
    return it == _byFullName.end() ? nullptr : it->second;
}

void SymbolDict::reserve(std::size_t n)
{
    _ordered.reserve(n);
    _byCode.reserve(n);
    _byFullName.reserve(n);
}

void SymbolDict::clear()
{
    _ordered.clear();
    _byCode.clear();
    _byFullName.clear();
    _bySlot.clear();
    ++_revision;
}

} // namespace mds
