#pragma once

#include "business/books/ticket_action_type.h"

#include <ravlen_mds/business/order_enums.h>

#include <QString>

#include <optional>

struct OrderFeedback;

// What the user sees and hears of an order event, and what the account keeps of it: the notice
// toast (as the notification switches and the order entry message setting allow), the trade
// message and the order sound. UI thread.
class OrderFeedbackPresenter final
{
public:
    OrderFeedbackPresenter() = delete;

    // Shows a notice toast when the settings allow it.
    static void toastTopMsg(const QString &text, bool filled = false,
                            std::optional<mds::OrderType> orderType = std::nullopt,
                            TicketActionType shownAction = TicketActionType::na, double stopLoss = 0,
                            double takeProfit = 0);
    // The notification switches: a filled close with a stop loss or take profit, a filled pending open.
    static bool orderMsgShouldShow(bool filled, std::optional<mds::OrderType> orderType, TicketActionType shownAction,
                                   double stopLoss, double takeProfit);
    // Records the feedback in the trade messages of the login.
    static void recordTradeMessage(const OrderFeedback &feedback, const QString &login, const QString &errorText);
    // The success sound without an error text, the failure sound with one; only with the sound on.
    static void _playSound(const std::optional<QString> &errorText);
};
