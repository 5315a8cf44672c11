/*
 * Prepares the modify or close page of an open ticket and sends changed stop loss and take profit
 * levels. The constructor attaches the state object and then fills its items from the ticket.
 * ticketModifyAction passes those items to the static modifyTicket, which also works without a
 * page, given a ticket and two levels. After its checks modifyTicket snapshots the session and
 * starts a coroutine that sends the request and answers the callback. The checks report through
 * the return value and a toast, the sending through the callback.
 */
#include "business/place_orders/ticket_operate_data_manager.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/order_common_function.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "ui/ui_utils.h"
#include "ui/view_model_registry.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCoro/QCoroTask>

namespace {

using T = PlaceOrdersItemType;

// Lets the coroutine run on unattended: a QCoro task starts at once, and destroying its Task
// object does not cancel it.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

void showAlert(const QString &text)
{
    UIUtils::showPlatformToast(text);
}

// An empty std::function throws when called, hence the test; callers may pass no callback.
void answer(const PlaceOrdersCallBack &callBack, PlaceOrdersCallBackModel model)
{
    if (callBack)
        callBack(model);
}

QString codeOf(const mds::Ticket &ticket)
{
    return ticket.symbol ? ticket.symbol->code : ticket.symbolCode;
}

// The summary's level wins over the ticket's own field whenever a summary is present, even when it
// is 0.
double currentSl(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->sl : ticket.sl;
}

double currentTp(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->tp : ticket.tp;
}

// Takes its arguments by value because it outlives the call that started it. Everything up to the
// co_await runs inside modifyTicket, so without a connection the callback is answered before
// modifyTicket returns.
QCoro::Task<> sendTicketModify(OrderSessionSnapshot captured, QString ticketId, double sl, double tp,
                               PlaceOrdersCallBack callback)
{
    mds::RavlenClientBiz *client = captured.client.data();
    // Null both without a client and with a client whose ams is of another type; the two cases are
    // handled alike below.
    auto *pools = client ? dynamic_cast<ams::RavlenAMS *>(client->ams()) : nullptr;
    if (!pools) {
        // Nothing goes out, so there is nothing to hold the overlay five seconds for.
        showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
        answer(callback, {});
        co_return;
    }
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    // Seventeen significant digits are enough to identify a double exactly, so the log shows the
    // very values sent.
    Log::i(QStringLiteral("[%1] modify ticket %2 sl=%3 tp=%4")
               .arg(PlaceOrdersCommand::logTag(AppConfigs::instance().serverKind), ticketId,
                    QString::number(sl, 'g', 17), QString::number(tp, 'g', 17)));
    // The client may be destroyed during the wait. The guarded pointer turns null then, whereas
    // client and pools must not be used after the co_await.
    const QPointer<mds::RavlenClientBiz> sentBy = captured.client;
    const ams::OrderResult result = co_await pools->modifyTicket(captured.account, ticketId, sl, tp);
    // An answer for a session that has ended tells the next one nothing.
    const bool sessionLives = sentBy && !sentBy->basicBiz()->stopped();
    // A client that is gone or stopped matches neither branch, so no result is shown, but the
    // callback below is still answered. It must therefore cope with running after its session has
    // ended.
    if (sessionLives && result) {
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    } else if (sessionLives) {
        OrderCommonFunction::endRequest(request);
        showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
    }
    PlaceOrdersCallBackModel model;
    // Set even when result is empty: the request was attempted, and the callback tells the outcome
    // from result.
    model.sent = true;
    model.result = result;
    answer(callback, model);
}

} // namespace

// The base handles the quote first, so listeners of changed() run after it has been taken in.
// Quotes the base does not claim emit nothing.
bool TicketOperateDataManager::OrdersOperateModel::onMarketDataUpdated(const mds::MarketData &quote)
{
    const bool ours = PlaceOrdersObserver::onMarketDataUpdated(quote);
    if (ours)
        emit changed();
    return ours;
}

// attach must come before prefill, which writes into the items of the attached state object. It is
// called in this body because a virtual call made from the base constructor would not reach the
// addStateInstance of this class.
TicketOperateDataManager::TicketOperateDataManager(QWidget *context, const mds::Ticket &ticket,
                                                   const QString &tagPrefix, const QString &symbolCode,
                                                   BehaviorType behavior, PlaceOrdersSession *session)
    : PlaceOrdersViewModel(tagPrefix, symbolCode), context(context), ticket(ticket), _session(session)
{
    attach(symbolCode, behavior, std::nullopt);
    prefill();
}

TicketOperateDataManager::~TicketOperateDataManager() = default;

TicketOperateDataManager::OrdersOperateModel *TicketOperateDataManager::operateModel() const
{
    return dynamic_cast<OrdersOperateModel *>(_dataManager.data());
}

// The registry takes ownership under observerTag(); the returned pointer is only borrowed. The
// order type is unused, as OrdersOperateModel passes none to its base.
PlaceOrdersObserver *TicketOperateDataManager::addStateInstance(const QString &symbolName,
                                                                std::optional<BehaviorType> behavior,
                                                                std::optional<mds::OrderType> orderType)
{
    Q_UNUSED(orderType);
    return ViewModelRegistry::instance().put(observerTag(), std::make_unique<OrdersOperateModel>(symbolName, behavior));
}

void TicketOperateDataManager::removeStateInstance()
{
    PlaceOrdersViewModel::removeStateInstance();
}

// Overwrites the items of the current behaviour with the ticket's values; without a state object
// it does nothing.
void TicketOperateDataManager::prefill()
{
    if (!_dataManager)
        return;
    const PlaceOrdersDataModel &model = _dataManager->dataModel;
    const BehaviorType behavior = model.behaviorType().value_or(BehaviorType::ticketModify);
    const SymbolModel *row = symbolMap().find(codeOf(ticket));
    // The ticket's own symbol decides the number of decimals, then the market watch row; with
    // neither, prices are written with 0 decimals.
    const int decimals = ticket.symbol ? ticket.symbol->priceDecimals : row ? row->dec : 0;
    const bool closing = behavior == BehaviorType::ticketClose;
    // The close page always counts in lots; the modify page follows the session's setting, and
    // lots apply when there is no session.
    const bool inLots = closing || !_session || _session->isTradeByLots();
    const double lotSize =
        OrderCommonFunction::handlingLotSize(ticket.symbol ? std::optional(ticket.symbol->lotSize) : std::nullopt);
    const bool buy = ticket.side == mds::OrderSide::buy;
    for (const std::shared_ptr<PlaceOrdersItemModel> &item : model.getItemsByBehaviorAndOrderType(behavior, model.orderType)) {
        switch (item->type) {
        case T::orderSide:
            // modifyTicket reads the side back from this text, so "1" has to stay the code for buy
            // in both places.
            item->content = buy ? QStringLiteral("1") : QStringLiteral("2");
            item->side = buy ? TradingType::buy : TradingType::sell;
            item->editable = false;
            break;
        case T::quantity:
            // With a lot size of 100000, an open quantity of 150000 shows as 1.5 in lots.
            item->content = inLots ? NumberText::toQString(NumberText::shortest(ticket.openQty / lotSize))
                                   : StringUtils::getDecimalPriceWithoutZeroNum(6, ticket.openQty, false);
            item->editable = closing;
            break;
        case T::openPrice: item->content = StringUtils::getDecimalPrice(ticket.openPrice, decimals); break;
        case T::sl: item->content = StringUtils::getDecimalPrice(currentSl(ticket), decimals, false); break;
        case T::tp: item->content = StringUtils::getDecimalPrice(currentTp(ticket), decimals, false); break;
        case T::slippage: item->content.reset(); break;
        default: break;
        }
    }
}

// The two zeros are only starting values, replaced by the page's stop loss and take profit items.
// Without a state object it returns false and shows no message.
bool TicketOperateDataManager::ticketModifyAction(PlaceOrdersCallBack callback)
{
    if (!_dataManager)
        return false;
    const PlaceOrdersDataModel &model = _dataManager->dataModel;
    const PlaceOrdersItemList items = model.getItemsByBehaviorAndOrderType(
        model.behaviorType().value_or(BehaviorType::ticketModify), model.orderType);
    return modifyTicket(ticket, std::move(callback), items, 0, 0, _session);
}

// The callback is answered only from the sending coroutine: a refused check and a missing row both
// return without calling it.
bool TicketOperateDataManager::modifyTicket(const mds::Ticket &ticket, PlaceOrdersCallBack callback,
                                            const PlaceOrdersItemList &items, double sL, double tP,
                                            PlaceOrdersSession *session)
{
    const SymbolModel *row = symbolMap().find(codeOf(ticket));
    if (!row) {
        UIUtils::showToast(QStringLiteral("symbol is null."));
        return true;
    }
    mds::OrderSide side = ticket.side;
    double sl = sL;
    double tp = tP;
    // A missing, empty or unreadable ("nan", "1e3") level counts as 0.
    const auto level = [](const PlaceOrdersItemModel &item) {
        return PlaceOrdersItemModel::readDecimal(item.content.value_or(QStringLiteral("0"))).value_or(0);
    };
    for (const std::shared_ptr<PlaceOrdersItemModel> &item : items) {
        switch (item->type) {
        case T::orderSide:
            // Content other than "1", including none at all, counts as sell.
            side = item->content == QStringLiteral("1") ? mds::OrderSide::buy : mds::OrderSide::sell;
            break;
        case T::sl: sl = level(*item); break;
        case T::tp: tp = level(*item); break;
        default: break;
        }
    }
    // Takes the price at which the ticket would close: a buy closes at the bid, a sell at the ask.
    // With bid 1.1000 and ask 1.1002, a buy's levels are checked against 1.1000.
    const double reference = side == mds::OrderSide::buy ? row->bid() : row->ask();
    if (!OrderCommonFunction::judgeSlAndTpIsValidOrNot(side, reference, sl, tp)) {
        showAlert(translate(QStringLiteral("invalid_sl_or_tp")));
        return false;
    }
    // Two zeros are refused only when the ticket has no level to remove. If it has a stop loss of
    // 1.0500, the same zeros pass and are sent to remove it.
    if (sl == 0 && tp == 0 && currentSl(ticket) == 0 && currentTp(ticket) == 0) {
        showAlert(InputTipUtils::errorTipText(QStringLiteral("sl_or_tp")));
        return false;
    }
    // The account the request names is the one of this moment.
    const OrderSessionSnapshot captured = session ? session->current() : OrderSessionSnapshot{};
    detach(sendTicketModify(captured, ticket.tktId, sl, tp, std::move(callback)));
    return true;
}

// The state object is cleaned up first, while _dataManager still points to it.
void TicketOperateDataManager::clear()
{
    if (_dataManager)
        _dataManager->cleanup();
    PlaceOrdersViewModel::clear();
}
