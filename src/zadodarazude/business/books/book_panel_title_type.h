#pragma once

// The kinds of tabs of the book panel; the main window's shared holder remembers the selected one.
enum class BookPanelTitleType { order, ticket, position, account, assets, history, messages, news, calendar, priceAlert };
