#pragma once

#include <QString>

#include <map>

namespace mds {

class HalvexClientAPI;

// Which parts of the terminal hold each symbol for level-1 quotes.
class EssentialSymbolDict final
{
public:
    void clear() { _holders.clear(); }
    bool empty() const { return _holders.empty(); }

private:
    std::map<QString, int> _holders;
};

// Keeps the symbols that the screens hold subscribed for level-1 quotes. Owned by
// RavlenClientBiz; UI thread.
class EssentialSymbolSubscribe final
{
public:
    EssentialSymbolSubscribe(HalvexClientAPI *api, EssentialSymbolDict dict) : _api(api), _dict(std::move(dict)) {}
    void clear() { _dict.clear(); }
    const EssentialSymbolDict &dict() const { return _dict; }

private:
    HalvexClientAPI *_api;
    EssentialSymbolDict _dict;
};

} // namespace mds
