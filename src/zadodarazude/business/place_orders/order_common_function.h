#pragma once

#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/request_result.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace mds {
struct HalvexErrInfo;
struct NetPosition;
struct Order;
struct ReqConfirmInfo;
struct Ticket;
} // namespace mds

// The static helpers of order requests and of the book rows. The request cycle: an order
// command shows the loading overlay (the order request's hold on the window's loading mask)
// with its 5 s request timer before it sends, hands the request's result to
// dealOrderRestApiCallBack with the number the overlay gave it, and the execution report or
// reject ends the request (PlaceOrdersMsgManager::stopOrderRequest), or the timer does. The
// order-request flag and the timer live in TradeManager. UI thread.
class OrderCommonFunction final
{
public:
    OrderCommonFunction() = delete;

    static constexpr qint64 kRequestTimeoutMs = 5000;
    static constexpr int kTimeoutToastSeconds = 4;
    // The own server's "signature required".
    static constexpr qint64 kSignatureRequired = 120;

    // Sets the order-request flag, holds the overlay and (re)starts the request timer. Gives
    // the request's number: only the request that holds the overlay now may end it with its
    // failed result.
    static quint64 showLoadingWillDismissAfterCustomTime(bool needNotyExitPage = false);
    // Cancels the request timer; the overlay and the flag stay.
    static void stopRequestOrderTimer();
    // Lets go of the overlay.
    static void dismissLoading();
    // Lets go of the overlay and cancels its timer when request still owns them: a request that
    // turned out never to have been sent.
    static void endRequest(quint64 request);
    // Whether the overlay is held by an order request.
    static bool loadingShown();

    // The result of an order request: every result goes to the pending orders; a failure is
    // shown, and ends the overlay and its timer when request still owns them (0: a request
    // sent without the overlay).
    static void dealOrderRestApiCallBack(const mds::RequestResult *result, quint64 request = 0);
    // What the user is told of a failed order request; none when something else speaks (the
    // certificate rules) or the result is no failure.
    static std::optional<QString> failureText(const mds::RequestResult &result);
    // A time-out or a lost link: the request may have been carried out.
    static bool outcomeUnknown(const mds::RequestResult &result);

    // Asks again for the open orders (own server) or the tickets (bridges) of the signed-in
    // account; none without a service client.
    static QCoro::Task<std::optional<mds::RequestResult>> requestOpenOrd();

    // False when a set stop loss or take profit lies on the wrong side of price; 0 is not set.
    static bool judgeSlAndTpIsValidOrNot(mds::OrderSide side, double price, double stopLoss, double takeProfit);
    // The divisor of every lots figure: 1 for a missing or zero lot size.
    static double handlingLotSize(std::optional<double> lotSize);
    // The size as the rows show it: the quantity, or in lots mode the lots and (needShowLots)
    // the translated "lot"/"lots".
    static QString setQuantityValueByTradeLotSet(std::optional<double> lotSize, double quantity,
                                                 bool needShowLots = true);
    static QString getTicketTag(mds::OrderSide side);
    static QString getTicketTagDesktop(mds::OrderSide side);
    static QString getPositionTagDesktop(mds::OrderSide side);
    static QString getOrderType(mds::OrderType type);
    // The order's time in the server's zone on the own server; the bridges' times are the
    // server's wall clock already.
    static QString formatOrderTime(const mds::Order &order,
                                   const QString &format = QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    // By symbol code, character by character (capitals first); negative, 0 or positive.
    static int comparePositionsBySymbol(const mds::NetPosition &a, const mds::NetPosition &b);

    // The MetaTrader bridges' one-line order notices, built from the bridge's request record and
    // the pooled order or ticket it names. English lines, never translated; shown as a toast when
    // the order entry message setting allows. Without its symbol, ticket or order a request
    // says nothing.

    // A refused request: an open (66, 67), a close (70, 73), a modify (71) or a delete (72);
    // also logged.
    static void mtMsgTicketRejectRequest(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request);
    // The confirmed modify of this order (203), of the signed-in account and this symbol code.
    static void mtMsgOrderModify(const mds::ReqConfirmInfo &request, const mds::Order &order,
                                 const QString &symbolCode);
    // A confirmed cancel (204) of the signed-in account.
    static void mtMsgOrderCancel(const mds::ReqConfirmInfo &request);
    // The confirmed stop loss and take profit of this ticket (202), of the signed-in account and
    // this symbol code.
    static void mtMsgTicketModify(const mds::ReqConfirmInfo &request, const QString &symbolCode,
                                  const mds::Ticket &ticket);
    // A close of the ticket that the bridge acknowledged.
    static void mtMsgTicketClose(const mds::Ticket &ticket, mds::TimeInForce tif);
    // The type of the pooled order the request names, else the type its command stands for.
    static mds::OrderType _mtPendingOrderType(const mds::ReqConfirmInfo &request);
    // The price a working order works at: a stop order's stop price when set, else its price;
    // unknown when that is not above 0.
    static NoticePrice _workingPriceOf(const mds::Order &order);
    // Builds the notice (logging a refusal when errInfo is given), renders it and shows it.
    static void _showNotice(NoticeAction action, std::optional<double> lotSize, const QString &text,
                            NoticeOutcome outcome, const NoticePrice &price, const QString &symbolCode,
                            double quantity, const mds::HalvexErrInfo *errInfo = nullptr, const QString &id = {},
                            mds::OrderType orderType = mds::OrderType::na);
    // A toast when the order entry message setting is on or not yet known.
    static void _showMsg(const QString &text);

private:
    static void onRequestTimeout(quint64 request, bool needNotyExitPage);
};
