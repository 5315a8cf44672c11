#include "business/chart/new_symbol_props.h"

std::optional<QString> NewSymbolProps::titleAliasOf(const mds::Symbol *symbol)
{
    if (!symbol)
        return std::nullopt;
    QString name = symbol->displayName();
    if (name == symbol->code)
        return std::nullopt;
    name.replace(QLatin1Char('\''), QChar(0x2019));
    name.replace(QChar(0x2028), QLatin1Char(' '));
    name.replace(QChar(0x2029), QLatin1Char(' '));
    return name;
}
