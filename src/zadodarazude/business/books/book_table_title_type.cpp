/*
 * Gives each book table column its language key, default width, shown title and type name, all
 * from one table indexed by the enumeration. The titles are translated on each call, so they
 * follow the current language. For the two commission columns the session's region and the
 * language also decide which key is used.
 */
#include "business/books/book_table_title_type.h"

#include "foundation/extensions/string_fit_region.h"
#include "foundation/languages/language_state.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/session_access.h"

#include <array>

namespace {

struct Column {
    const char *name;
    const char *key;
    double width;
};

// In the order of the enumeration: both the keys and the widths are looked up by its index.
constexpr std::array<Column, kBookTableTitleTypeCount> kColumns{{
    {"ticket", "ticket", 65},
    {"orderId", "order_id", 65},
    {"side", "order_side", 60},
    {"symbol", "symbol", 80},
    {"size", "size", 95},
    {"type", "type", 60},
    {"price", "price", 110},
    {"quote", "quote", 85},
    {"slTp", "sl_tp", 140},
    {"status", "document_upload_history_status", 60},
    {"date", "date", 90},
    {"time", "order_time_menu_time", 75},
    {"qty", "qty", 95},
    {"quantity", "quantity", 95},
    {"openPL", "order_open_profit", 85},
    {"closePrice", "close_price", 85},
    {"closeQty", "close_qty", 90},
    {"closePL", "close_pl", 100},
    {"pl", "order_profit", 85},
    {"swap", "swap", 80},
    {"commission", "commission", 90},
    {"position", "open_position", 100},
    {"valueTitle", "order_value", 80},
    {"close", "close_table", 50},
    {"lots", "lots_table", 95},
    {"openPrice", "open_price", 85},
    {"openTime", "open_time", 140},
    {"closeTime", "close_time", 140},
    {"convRate", "order_convert_rate_tip", 80},
    {"realizedPL", "realized_pl", 100},
    {"comment", "comment", 100},
    {"action", "action", 100},
    {"event", "event", 110},
    {"message", "trade_message_title", 100},
    {"account", "account_title", 120},
    {"orderAction", "", 72},
    {"ticketAction", "", 90},
    {"qtyTraded", "traded_title", 120},
    {"todayCommission", "today_commission", 120},
}};

const Column &columnOf(BookTableTitleType type)
{
    // A negative value turns into a huge index in the cast, so this one comparison catches both
    // ends; such a type gets the first entry, ticket.
    const auto index = std::size_t(type);
    return kColumns[index < kColumns.size() ? index : 0];
}

} // namespace

QString bookTableTitleKey(BookTableTitleType type)
{
    return QString::fromLatin1(columnOf(type).key);
}

double bookTableTitleWidth(BookTableTitleType type)
{
    return columnOf(type).width;
}

QString bookTableTitleValue(BookTableTitleType type)
{
    const QString key = bookTableTitleKey(type);
    // The orderAction and ticketAction columns have an empty key and so show no title.
    if (key.isEmpty())
        return {};
    // With no session filled in, the region is passed as an empty string and the language code
    // goes along with it. If isRegionTw() says no, the commission columns fall through to the same
    // title path as the others.
    if (type == BookTableTitleType::commission || type == BookTableTitleType::todayCommission) {
        const SessionAccess *session = SessionAccess::filled();
        const QString region = session && session->clientRegionIsTw() ? QString::fromLatin1(StringFitRegion::kRegionTw)
                                                                       : QString();
        if (StringFitRegion::isRegionTw(region, LanguageState::current().code()))
            return translate(StringFitRegion::toTwRegion(key));
    }
    return LanguageUtils::upperEngLan(key);
}

QString bookTableTitleTypeName(BookTableTitleType type)
{
    return QStringLiteral("BookTableTitleType.") + QString::fromLatin1(columnOf(type).name);
}
