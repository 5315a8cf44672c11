#pragma once

#include <QString>

// The tabs of the book panel, in the order of their index; the session keeps the selected one.
enum class BookPanelTitleType { order, ticket, position, message, account, assets, history, priceAlert, news, economic };

// The language key of a tab's title; also the tab's key in the tab counts.
inline QString bookPanelTitleValue(BookPanelTitleType type)
{
    switch (type) {
    case BookPanelTitleType::order: return QStringLiteral("order_title");
    case BookPanelTitleType::ticket: return QStringLiteral("ticket_title");
    case BookPanelTitleType::position: return QStringLiteral("position_title");
    case BookPanelTitleType::message: return QStringLiteral("trade_message_title");
    case BookPanelTitleType::account: return QStringLiteral("account_title");
    case BookPanelTitleType::assets: return QStringLiteral("main_tab_assets");
    case BookPanelTitleType::history: return QStringLiteral("close_title");
    case BookPanelTitleType::priceAlert: return QStringLiteral("price_alert_title");
    case BookPanelTitleType::news: return QStringLiteral("settings_news_title");
    case BookPanelTitleType::economic: return QStringLiteral("economic_calendar_title");
    }
    return {};
}
