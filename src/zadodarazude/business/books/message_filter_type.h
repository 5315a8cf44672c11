#pragma once

#include <QString>

// What the messages book filters its trade messages by.
enum class MessageFilterType { event, side, amount, symbol, price };

// The translation key of the filter type's title.
inline QString messageFilterTypeTitle(MessageFilterType type)
{
    switch (type) {
    case MessageFilterType::event: return QStringLiteral("event");
    case MessageFilterType::side: return QStringLiteral("order_side");
    case MessageFilterType::amount: return QStringLiteral("amount");
    case MessageFilterType::symbol: return QStringLiteral("order_history_symbol_title");
    case MessageFilterType::price: return QStringLiteral("price");
    }
    return {};
}
