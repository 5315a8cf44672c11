#pragma once

#include "ravlen_mds/business/symbol.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mds {

// The signed-in account's symbols by code and by full name. It owns the shared Symbol objects:
// everything else holds the same SymbolPtr, so one symbol is one object. Created with the service
// facade, filled by the symbol-list handling; UI thread only.
class SymbolDict final
{
public:
    SymbolDict() = default;

    // Registers the symbol under its code and its full name; an entry under the same key is
    // replaced in place (the code map keeps the first place).
    void _add(SymbolPtr symbol);

    SymbolPtr findSymByName(std::string_view code) const;
    SymbolPtr findSymByName(const QString &code) const;
    // The same for a caller that names each code by a small number of its own (a binary session's
    // symbol number), quote after quote: the answer is kept under that number, so the next lookup
    // compares one short text where the hash table would walk cold buckets. A number seen with
    // another code, negative or too large simply takes the table.
    SymbolPtr findSymByName(std::string_view code, std::int64_t slot) const;
    SymbolPtr findSymByFullName(const QString &fullName) const;

    // The code map's symbols in insertion order.
    std::vector<SymbolPtr> allSymbols() const { return _ordered; }

    // Room for n symbols in all, so a whole list goes in without the tables growing by doubling.
    void reserve(std::size_t n);

    void clear();
    int length() const { return int(_ordered.size()); }
    bool isEmpty() const { return _ordered.empty(); }
    // Grows with every change, so lookups resolved earlier can tell they may be out of date.
    std::uint64_t revision() const { return _revision; }

private:
    // Lets quote handling look codes up straight from the message's std::string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Map = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;

    std::vector<SymbolPtr> _ordered;
    Map _byCode;  // code -> place in _ordered
    std::unordered_map<std::string, SymbolPtr, Hash, std::equal_to<>> _byFullName;
    struct Kept {
        std::string code;
        SymbolPtr symbol;  // none: nothing kept in this slot
    };
    static constexpr std::int64_t kMaxSlots = 1 << 16;
    mutable std::vector<Kept> _bySlot;  // emptied by every change, so nothing kept outlives its entry
    std::uint64_t _revision = 0;
};

} // namespace mds
