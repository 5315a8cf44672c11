/*
 * Takes an order event to the user by three separate routes: a toast, a stored trade message and a
 * sound. Each route has its own gate and returns silently when that gate is closed. The toast
 * passes the notification switches and then the order entry message setting, the record needs a
 * message store, and the sound needs sound to be on. The routes share no state here, so they can
 * be called in any order.
 */
#include "business/place_orders/order_feedback_presenter.h"

#include "business/place_orders/order_notice_texts.h"
#include "business/place_orders/order_trade_messages.h"
#include "platform/audio_player_utils.h"
#include "state/settings_data_manager.h"
#include "ui/toast_utils_desktop.h"

#include <QCoro/QCoroTask>

void OrderFeedbackPresenter::toastTopMsg(const QString &text, bool filled, std::optional<mds::OrderType> orderType,
                                         TicketActionType shownAction, double stopLoss, double takeProfit)
{
    if (!orderMsgShouldShow(filled, orderType, shownAction, stopLoss, takeProfit))
        return;
    // A setting that was never stored counts as on.
    if (!SettingsDataManager::instance().showOrderEntryMessage.value_or(true))
        return;
    ToastUtilsDesktop::show(text);
}

bool OrderFeedbackPresenter::orderMsgShouldShow(bool filled, std::optional<mds::OrderType> orderType,
                                                TicketActionType shownAction, double stopLoss, double takeProfit)
{
    const SettingsDataManager &settings = SettingsDataManager::instance();
    // Stop loss is tested before take profit, so a filled close carrying both follows the stop
    // loss switch alone. With neither above 0 it falls through to the final true.
    if (filled && shownAction == TicketActionType::close) {
        if (stopLoss > 0)
            return settings.stopLossItem().onAppPopUp;
        if (takeProfit > 0)
            return settings.takeProfitItem().onAppPopUp;
    }
    if (filled && shownAction == TicketActionType::open && orderType
        && (*orderType == mds::OrderType::limit || *orderType == mds::OrderType::stop
            || *orderType == mds::OrderType::threshold))
        return settings.pendingOrderFilledItem().onAppPopUp;
    // Whatever no switch covers is shown, such as an event that is not filled or a filled open
    // without an order type.
    return true;
}

void OrderFeedbackPresenter::recordTradeMessage(const OrderFeedback &feedback, const QString &login,
                                                const QString &errorText)
{
    OrderTradeMessages *messages = OrderTradeMessages::filled();
    if (!messages)
        return;
    OrderTradeMessage message;
    message.journal = OrderNoticeTexts::journalTailOf(feedback.journal, feedback.order.symbolCode);
    // The offset goes into the stored text itself: 480 minutes add 28800 seconds before
    // formatting.
    message.time = feedback.noticeTime.addSecs(qint64(feedback.offsetMinutes) * 60)
                       .toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    message.quantity = feedback.quantity;
    message.sideWord = feedback.sideWord;
    message.side = feedback.side;
    message.identity = feedback.identity;
    message.symbol = feedback.symbol;
    message.errorText = errorText;
    message.eventLabel = feedback.label;
    message.ticketId = feedback.ticketId;
    message.clOrdId = feedback.order.clOrdId;
    message.orderType = feedback.order.type;
    // Numbers other than 0 and 1 are recorded as neutral.
    message.actionType = feedback.actionNumber == 0   ? mds::ActionType::order
                         : feedback.actionNumber == 1 ? mds::ActionType::ticket
                                                      : mds::ActionType::neutral;
    message.tag = feedback.tag;
    messages->push(message, login);
}

void OrderFeedbackPresenter::_playSound(const std::optional<QString> &errorText)
{
    if (!SettingsDataManager::instance().soundOn())
        return;
    // A missing error text and an empty one both choose the success sound.
    const QString file = errorText && !errorText->isEmpty() ? QStringLiteral("order_placed_failed.wav")
                                                             : QStringLiteral("order_placed_successfully.wav");
    // Played without waiting: the runner answers when it likes and never fails the caller.
    [](QString path) -> QCoro::Task<> {
        // The path is a parameter so that it lives in the coroutine frame. A capture would live in
        // the temporary lambda, which is gone once the statement ends while playback may still be
        // suspended.
        QCoro::Task<> playing = AudioPlayerUtils::play(std::move(path));
        co_await std::move(playing);
    }(AudioPlayerUtils::audioFilePathFrom({QStringLiteral("audios"), file}));
}
