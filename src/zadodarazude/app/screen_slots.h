#pragma once

// The places where a screen that is not built yet plugs into the terminal. Each is a
// ContextSlot declared by the code that calls it and filled by AppContext with a clearly
// minimal stand-in until its screen lands; the screen then fills the same slot with the real
// thing, and nothing else changes. Rows sorted by slot.
//
// | slot (interface) | declared in | stand-in | replaced by |
// |---|---|---|---|
// | AccountPageIndicator | app/global.h | does nothing | the account page's trading-disabled indicator |
// | AccountPreferences | business/main/status_bar/account_preferences.h | accepted at once: the status bar's city pick and a pane's expanded buttons hold for the sign-in | the settings screen's save of the account preferences |
// | ChartPageServer | business/main/chart_page_server.h | the loopback server is real; no stored layout | the chart page's stored layout |
// | OrderMessageSettings | ui/order_message_settings.h | compose_pages.cpp: the choice is logged, not kept | the settings screen |
// | OrderTradeMessages | business/place_orders/order_trade_messages.h | compose_bridge.cpp: order events are not recorded | the trade message store |
// | TradeMessagesHandoff | bridge/bridge_handoffs.h | compose_bridge.cpp: no message history | the trade messages |
// | TradingScreens | business/market_watch_screen/trading_screens.h | order entry: a small panel naming the symbol; settings: a card titled with the settings entry | order entry; the settings dialog |
