#include "business/market_watch_screen/one_click_order.h"
#include "business/market_watch_screen/order_entry_screen.h"
#include "ui/trading_guard.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_view_model.h"
#include "foundation/utils/string_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "platform/system_utils.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QPointer>

namespace {

mds::OrderSide orderSideOf(TradingType side)
{
    return side == TradingType::buy ? mds::OrderSide::buy : mds::OrderSide::sell;
}

} // namespace

QString OneClickOrder::guardKey(const QString &symbol, TradingType side)
{
    return PlaceOrdersViewModel::debounceKey(symbol, orderSideOf(side));
}

bool OneClickOrder::needsConfirmation()
{
    return SettingsDataManager::instance().showOrderEntryConfirm();
}

bool OneClickOrder::blocked()
{
    if (TradingGuard *guard = TradingGuard::filled())
        return guard->refused();
    if (Session::instance().isViewOnly()) {
        UIUtils::showPlatformToast(translate(QStringLiteral("user_exceeding_permission_level")));
        return true;
    }
    return false;
}

QString OneClickOrder::sizeText(const LotsQtyEditorDataModel &editor)
{
    const QString number = StringUtils::getThousandthStyle(editor.inputValue.value_or(0));
    return editor.isLots ? number + QLatin1Char(' ') + editor.inputUnit() : number + editor.unit;
}

bool OneClickOrder::place(QWidget *context, SymbolModel &model, TradingType side, double quantity, double lots,
                          const LotsQtyEditorDataModel *editor)
{
    // The command's confirmation opens over the application's window.
    Q_UNUSED(context);
    Q_UNUSED(lots);
    if (SystemUtils::isDuplicatedClick(kGuardMs, guardKey(model.name(), side)))
        return false;
    if (blocked())
        return false;
    // The editor's own checks, with its own messages: below the minimum, above the maximum,
    // off the step.
    if (editor) {
        if (const std::optional<QString> refused = editor->firstError()) {
            UIUtils::showToast(*refused);
            return false;
        }
    }
    if (!model.symbol || quantity <= 0) {
        Log::i(QStringLiteral("one-click order without a size: ") + model.name());
        return false;
    }
    send(model, side, quantity);
    return true;
}

void OneClickOrder::send(const SymbolModel &model, TradingType side, double quantity)
{
    // The command's road: its checks, its question where the account wants one (or has not said
    // yet) or the quote may be stale, and the account, client and token of this press.
    PlaceOrderOptions options;
    options.needDiaLog = needsConfirmation();
    options.onSending = [] { ++sent; };
    const QPointer<mds::RavlenClientBiz> client(BusinessManager::instance().biz());
    options.placeOrdersCallBack = [client](const PlaceOrdersCallBackModel &answer) {
        // A sign-out stops the client: that answer belongs to a session that has ended.
        if (answer.sent && client && !client->basicBiz()->stopped())
            ++answered;
    };
    // The size goes as the quantity alone: the command derives the lots the way the ticket does.
    PlaceOrdersCommand().placeOrderBy(model.name(), mds::OrderType::market, orderSideOf(side), quantity, 0,
                                      std::move(options));
}

bool OneClickOrder::openEntry(QWidget *context, const QString &symbol, bool debounce)
{
    if (debounce && SystemUtils::isDuplicatedClick(kGuardMs, QStringLiteral("placeOrderEntry:") + symbol))
        return false;
    if (blocked())
        return false;
    if (OrderEntryScreen *entry = OrderEntryScreen::filled())
        entry->openOrderEntry(context, symbol);
    return true;
}
