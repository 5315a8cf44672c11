#include "symbol_dict.h"

namespace mds {

void SymbolDict::_add(SymbolPtr symbol)
{
    if (!symbol) return;
    ++_revision;
    std::string code = symbol->code.toStdString();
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

SymbolPtr SymbolDict::findSymByName(const QString &code) const
{
    return findSymByName(std::string_view(code.toStdString()));
}

SymbolPtr SymbolDict::findSymByFullName(const QString &fullName) const
{
    const auto it = _byFullName.find(std::string_view(fullName.toStdString()));
    return it == _byFullName.end() ? nullptr : it->second;
}

void SymbolDict::clear()
{
    _ordered.clear();
    _byCode.clear();
    _byFullName.clear();
    ++_revision;
}

} // namespace mds
