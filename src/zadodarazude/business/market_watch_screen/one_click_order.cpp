#include "business/market_watch_screen/one_click_order.h"
#include "business/market_watch_screen/order_entry_screen.h"
#include "ui/trading_guard.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "foundation/utils/string_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_manager.h"
#include "platform/system_utils.h"
#include "ui/alert_dialog.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

QCoro::Task<> sendMarketOrder(QString account, mds::OrderSide side, mds::SymbolPtr symbol, double quantity)
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    auto *pools = biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    if (!pools || !symbol)
        co_return;
    ++OneClickOrder::sent;
    const QPointer<mds::RavlenClientBiz> client(biz);
    QCoro::Task<ams::OrderResult> call = pools->placeMarketOrder(account, account, side, symbol,
                                                                 mds::TimeInForce::IOC, quantity, 0, 0, 0,
                                                                 mds::ExecInst::PartialFill);
    const ams::OrderResult result = co_await std::move(call);
    // A sign-out stops the client (and deletes it later) and gives up what it has on its way:
    // that answer belongs to a session that has ended, and its refusal must not show over
    // whoever signs in next.
    if (!client || client->basicBiz()->stopped())
        co_return;
    ++OneClickOrder::answered;
    if (result)
        if (PendingOrdersHandoff *pending = PendingOrdersHandoff::filled())
            pending->requestAnswered(*result);
    if (result && !result->ok && !result->message.isEmpty())
        UIUtils::showToast(result->message);
}

} // namespace

QString OneClickOrder::guardKey(const QString &symbol, TradingType side)
{
    return QStringLiteral("placeOrder:") + symbol + QLatin1Char(':')
           + (side == TradingType::buy ? QStringLiteral("buy") : QStringLiteral("sell"));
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
    if (!needsConfirmation()) {
        send(model, side, quantity);
        return true;
    }
    MovableAlertDialog::Options options;
    options.withCancel = true;
    options.message = translate(side == TradingType::buy ? QStringLiteral("one_click_confirm_buy")
                                                          : QStringLiteral("one_click_confirm_sell"))
                          .replace(QStringLiteral("{symbol}"), mds::displayNameOf(model.symbolName))
                          .replace(QStringLiteral("{size}"), editor ? sizeText(*editor)
                                                                    : StringUtils::getThousandthStyle(quantity));
    // The row may be gone by the time the user answers; the order needs only copies.
    const mds::SymbolPtr symbol = model.symbol;
    const QString name = model.name();
    options.onOk = [symbol, name, side, quantity] {
        SymbolModel copy;
        copy.symbol = symbol;
        copy.symbolName = name;
        send(copy, side, quantity);
    };
    MovableAlertDialog::show(context, std::move(options));
    return true;
}

void OneClickOrder::send(const SymbolModel &model, TradingType side, double quantity)
{
    const QString account = Session::instance().userInfo().account;
    detach(sendMarketOrder(account, side == TradingType::buy ? mds::OrderSide::buy : mds::OrderSide::sell,
                           model.symbol, quantity));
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
