/*
 * Maps each account section to its translation key and that key to its title; statistics leaves
 * the switch by break, so the return below also answers for a value outside the enumerators.
 */
#include "business/place_orders/data/account_table_title_type.h"

#include "foundation/languages/language_utils.h"

QString keyOf(AccountTableTitleType type)
{
    switch (type) {
    case AccountTableTitleType::summary: return QStringLiteral("wallet_subtitle_summary");
    case AccountTableTitleType::margin: return QStringLiteral("wallet_subtitle_margin");
    case AccountTableTitleType::profitLoss: return QStringLiteral("wallet_subtitle_profit_loss");
    case AccountTableTitleType::statistics: break;
    }
    return QStringLiteral("wallet_subtitle_statistics");
}

QString valueOf(AccountTableTitleType type)
{
    return LanguageUtils::upperEngLan(keyOf(type));
}
