#pragma once

// The places where a screen that is not built yet plugs into the terminal. Each is a
// ContextSlot declared by the code that calls it and filled by AppContext with a clearly
// minimal stand-in until its screen lands; the screen then fills the same slot with the real
// thing, and nothing else changes. Rows sorted by slot.
//
// | slot (interface) | declared in | stand-in | replaced by |
// |---|---|---|---|
// | ChartPageServerHandoff | bridge/bridge_handoffs.h | compose_bridge.cpp: no server to check | the chart page server |
// | OrderMessageHandoff | bridge/bridge_handoffs.h | compose_bridge.cpp: no order notices | order entry's order messages |
// | OrderMessageSettings | ui/order_message_settings.h | compose_pages.cpp: the choice is logged, not kept | the settings screen |
// | PendingOrdersHandoff | bridge/bridge_handoffs.h | compose_bridge.cpp: nothing pending | order entry's pending orders |
// | TradeMessagesHandoff | bridge/bridge_handoffs.h | compose_bridge.cpp: no message history | the trade messages |
