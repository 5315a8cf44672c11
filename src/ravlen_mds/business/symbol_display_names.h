#pragma once

#include <QString>

#include <map>

namespace mds {

// Localised display names of symbols and groups, one pack per language. The facade of
// the signed-in account makes its set the application-wide current one.
class SymbolDisplayNames final
{
public:
    SymbolDisplayNames() = default;
    void clear() { _packs.clear(); }
    bool empty() const { return _packs.empty(); }

    static SymbolDisplayNames *current();
    static void setCurrent(SymbolDisplayNames *names);

private:
    std::map<QString, std::map<QString, QString>> _packs;
};

// Loads the display-name packs from the back office after sign-in; one per process.
class DisplayNameLoader final
{
public:
    static DisplayNameLoader &instance();
    void reset() { _loaded = false; }
    void onLoginDone() { _loaded = true; }
    bool loaded() const { return _loaded; }

private:
    bool _loaded = false;
};

} // namespace mds
