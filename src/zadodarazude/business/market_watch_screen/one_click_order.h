#pragma once

#include "business/market_watch_controls/place_orders_price.h"

#include <QString>

#include <functional>
#include <optional>

class LotsQtyEditorDataModel;
class QWidget;
class SymbolModel;

// A market order from a row's price button: one per symbol and side within 500 ms (the key the
// order ticket's buttons share), refused for users who may not trade, then handed to the
// place-order command, which checks it, asks first when the account wants it (or has not said
// yet) or the quote may be stale, and sends it under the session of the press. UI thread.
class OneClickOrder final
{
public:
    OneClickOrder() = delete;

    static constexpr int kGuardMs = 500;

    // The debounce key of a side of a symbol.
    static QString guardKey(const QString &symbol, TradingType side);
    // The click on a price button with the size of the row's editor (none: the row has no
    // editor). False when the click was dropped (repeat within the guard time) or refused,
    // a size the editor refuses among them, with the editor's message.
    static bool place(QWidget *context, SymbolModel &model, TradingType side, double quantity, double lots,
                      const LotsQtyEditorDataModel *editor = nullptr);
    // The size as the editor shows it: "1 lot", "2.5 lots", "100K".
    static QString sizeText(const LotsQtyEditorDataModel &editor);
    // Order entry from a row (double click or its icon), refused for users who may not trade.
    static bool openEntry(QWidget *context, const QString &symbol, bool debounce);

    // The account's "order_entry_confirm" preference alone: this device's suppression of order
    // confirmations does not reach the one-click buttons.
    static bool needsConfirmation();
    // Orders handed to the pools since start (tests).
    static inline int sent = 0;
    // Of those, the ones whose answer came back to the session that sent them (tests).
    static inline int answered = 0;

private:
    static bool blocked();
    static void send(const SymbolModel &model, TradingType side, double quantity);
};
