#include "ravlen_mds/business/symbol_display_names.h"

namespace mds {
namespace {
SymbolDisplayNames *g_current = nullptr;
} // namespace

SymbolDisplayNames *SymbolDisplayNames::current()
{
    return g_current;
}

void SymbolDisplayNames::setCurrent(SymbolDisplayNames *names)
{
    g_current = names;
}

DisplayNameLoader &DisplayNameLoader::instance()
{
    static DisplayNameLoader loader;
    return loader;
}

} // namespace mds
