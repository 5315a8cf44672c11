#include "business/place_orders/place_orders_msg_manager.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_trade_messages.h"
#include "business/place_orders/pending_order_registry.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/languages/language_state.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"
#include "platform/audio_player_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/toast_utils_desktop.h"
#include "ui/ui_utils.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

#include <cmath>

namespace {

using E = ExecEventMsgType;

const QString &signedInAccount()
{
    return Session::instance().userInfo().account;
}

ams::RavlenAMS *pools()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
}

std::optional<mds::Ticket> ticketOf(const QString &account, const QString &ticketId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || ticketId.isEmpty())
        return std::nullopt;
    if (const mds::Ticket *ticket = ams->positionPool().getTicket(account, ticketId))
        return *ticket;
    return std::nullopt;
}

bool holdsTicket(const QString &account, const QString &ticketId)
{
    ams::RavlenAMS *ams = pools();
    return ams && !ticketId.isEmpty() && ams->positionPool().isContainedTicket(account, ticketId);
}

std::optional<mds::Order> poolOrder(const QString &account, const QString &clOrdId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || clOrdId.isEmpty())
        return std::nullopt;
    return ams->orderPool().getOrder(account, clOrdId);
}

std::optional<mds::Order> poolReplaceOrCancelOrder(const QString &account, const QString &clOrdId)
{
    ams::RavlenAMS *ams = pools();
    if (!ams || clOrdId.isEmpty())
        return std::nullopt;
    return ams->orderPool().getReplaceAndCancelOrder(account, clOrdId);
}

const OwnPlaceOrdersMsgManager *currentManager()
{
    return dynamic_cast<const OwnPlaceOrdersMsgManager *>(BusinessManager::instance().placeOrdersMsgManager());
}

double ticketSl(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->sl : ticket.sl;
}
double ticketTp(const mds::Ticket &ticket)
{
    return ticket.summary ? ticket.summary->tp : ticket.tp;
}

QString typeWordOf(mds::OrderType type)
{
    switch (type) {
    case mds::OrderType::market: return QStringLiteral("Market");
    case mds::OrderType::limit: return QStringLiteral("Limit");
    case mds::OrderType::stop: return QStringLiteral("Stop");
    case mds::OrderType::threshold: return QStringLiteral("Threshold");
    case mds::OrderType::na: break;
    }
    return {};
}

QString tifWordOf(mds::TimeInForce tif)
{
    switch (tif) {
    case mds::TimeInForce::GTC: return QStringLiteral("GTC");
    case mds::TimeInForce::IOC: return QStringLiteral("IOC");
    case mds::TimeInForce::FOK: return QStringLiteral("FOK");
    default: break;
    }
    return {};
}

// The label of an event on a ticket: columns a and b for an order that is not a threshold
// order (the ticket with, and without, a stop loss or take profit), c, d and e for a stop loss /
// take profit order of the ticket.
QString ticketLabelOf(ExecEventMsgType event, char column)
{
    switch (event) {
    case E::na: return {};
    case E::enter: return QStringLiteral("Enter");
    case E::partFilled:
    case E::filled: return QStringLiteral("Filled");
    case E::haveCanceled:
        return column == 'b' ? QStringLiteral("X") : column == 'e' ? QStringLiteral("Modify Confirmed") : QString();
    case E::haveReplaced:
        switch (column) {
        case 'a': return {};
        case 'b': return QStringLiteral("X");
        case 'c': return QStringLiteral("Modify Rejected");
        default: return QStringLiteral("Modify Confirmed");
        }
    case E::cancel:
        return column == 'a' ? QStringLiteral("Enter") : column == 'b' ? QStringLiteral("Cancel")
                                                                        : QStringLiteral("Modify SL/TP");
    case E::replace:
        switch (column) {
        case 'a':
        case 'b': return QStringLiteral("Enter");
        case 'd': return QStringLiteral("Modify SL/TP");
        default: return QStringLiteral("Replace");
        }
    case E::rejected:
    case E::rejectEnter:
        return column <= 'b' ? QStringLiteral("Reject Enter") : QStringLiteral("Modify Rejected");
    case E::rejectCancel:
        return column == 'a' ? QStringLiteral("Reject Enter")
               : column == 'b' ? QStringLiteral("Reject Cancel")
                               : QStringLiteral("Modify Rejected");
    case E::rejectReplace:
        return column == 'a' ? QStringLiteral("Reject Enter")
               : column == 'b' ? QStringLiteral("Reject Replace")
                               : QStringLiteral("Modify Rejected");
    case E::distributed: return QStringLiteral("Distributed");
    case E::allocated: return QStringLiteral("Allocated");
    case E::merged: return QStringLiteral("Merged");
    }
    return {};
}

QString priceText(double value, const mds::SymbolPtr &symbol)
{
    return StringUtils::getDecimalPrice(value, symbol ? symbol->priceDecimals : 2);
}

QString zeroText(const mds::SymbolPtr &symbol)
{
    return StringUtils::getDecimalPrice(0, symbol ? symbol->priceDecimals : 2, true,
                                        symbol ? symbol->priceDecimals : 2);
}

QString quantityText(double quantity)
{
    return StringUtils::getDecimalPriceWithoutZeroNum(6, quantity);
}

double lotDivisor(const mds::SymbolPtr &symbol)
{
    return symbol && symbol->lotSize != 0 ? symbol->lotSize : 1;
}

} // namespace

// ---- the variants

void OwnPlaceOrdersMsgManager::clear()
{
    PendingOrderRegistry::instance().clear();
}

bool OwnPlaceOrdersMsgManager::_shouldSkipExecutionData(const mds::ExecutionAllData &data) const
{
    return data.errInfo.has_value();
}

bool OwnPlaceOrdersMsgManager::_handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &,
                                                           const mds::ReqConfirmInfo *) const
{
    return false;
}

QDateTime OwnPlaceOrdersMsgManager::noticeTimeFromReport(const QDateTime &serverStamp, int) const
{
    return serverStamp.toUTC();
}

bool MTPlaceOrdersMsgManager::_shouldSkipExecutionData(const mds::ExecutionAllData &data) const
{
    return data.method != QLatin1String("POST");
}

bool MTPlaceOrdersMsgManager::_handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error,
                                                          const mds::ReqConfirmInfo *reqInfo) const
{
    if (!reqInfo)
        return false;
    mtMsgTicketRejectRequest(error, *reqInfo);
    return true;
}

QDateTime MTPlaceOrdersMsgManager::noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const
{
    return NoticeTime::fromServerWallClock(serverStamp, offsetMinutes).instant;
}

std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol)
{
    if (protocol == 4)
        return std::make_unique<Mt4PlaceOrdersMsgManager>();
    if (protocol < 1)
        return std::make_unique<OwnPlaceOrdersMsgManager>();
    return std::make_unique<MTPlaceOrdersMsgManager>();
}

// ---- execution reports

void OwnPlaceOrdersMsgManager::stopOrderRequest()
{
    // The loading mask and the 5 s request timer belong to the order commands' request cycle,
    // which order requests do not start yet; the flag is all there is to end.
    TradeManager::instance().isRequestingOrder = false;
}

mds::Order OwnPlaceOrdersMsgManager::setNewOrder(const std::optional<mds::Order> &given,
                                                 const mds::ExecutionReport &report)
{
    if (given) {
        mds::Order order = *given;
        const auto fill = [](double &mine, double theirs) {
            if (mine == 0 && theirs != 0)
                mine = theirs;
        };
        fill(order.px, report.px);
        fill(order.stopPx, report.stopPx);
        fill(order.lastPx, report.lastPx);
        fill(order.lastQty, report.lastQty);
        fill(order.ordQty, report.ordQty);
        fill(order.lvQty, report.lvQty);
        fill(order.avgPx, report.avgPx);
        fill(order.filledQty, report.cumQty);
        return order;
    }
    mds::Order order;
    order.symbolCode = report.symbolCode;
    order.symbol = report.symbol;
    order.account = report.account;
    order.ordUser = report.ordUser;
    order.origOrdUser = report.origOrdUser;
    order.clOrdId = report.clOrdId;
    order.origClOrdId = report.origClOrdId;
    order.tktId = report.tktId;
    order.refTktId = report.refTktId;
    order.tag = report.orderTag;
    order.tagType = report.tagType;
    order.fillSeqNo = report.fillSeqNo;
    order.settDate = report.settDate;
    order.dealCcy = report.dealCcy;
    order.execDst = report.execDst;
    order.execType = report.execType;
    order.status = report.ordStatus;
    order.side = report.side;
    order.type = report.ordType;
    order.tif = report.tif;
    order.time = report.time;
    order.px = report.px;
    order.px2 = report.px2;
    order.stopPx = report.stopPx;
    order.avgPx = report.avgPx;
    order.ordQty = report.ordQty;
    order.lvQty = report.lvQty;
    order.filledQty = report.cumQty;
    order.lastPx = report.lastPx;
    order.lastQty = report.lastQty;
    order.sl = report.sl;
    order.tp = report.tp;
    return order;
}

void OwnPlaceOrdersMsgManager::setReplaceSaveOrder(mds::Order &order, const mds::Order &pushed)
{
    if (pushed.type == mds::OrderType::threshold) {
        order.px = pushed.px;
        order.px2 = pushed.px2;
    }
}

void OwnPlaceOrdersMsgManager::_onExecutionDataHandle(const mds::ExecutionAllData &data)
{
    PendingOrderRegistry::instance().resolveByExecution(data);
    const bool own = !data.login.isEmpty() && data.login == signedInAccount();
    if (own)
        stopOrderRequest();
    if (!Session::instance().canUpdate() || !own || _shouldSkipExecutionData(data))
        return;
    for (const ReportStep &step : reportSteps(data))
        toastOrderMsg(step.event, step.order, data, step.ticketId);
}

std::vector<OwnPlaceOrdersMsgManager::ReportStep> OwnPlaceOrdersMsgManager::reportSteps(const mds::ExecutionAllData &data)
{
    std::vector<ReportStep> steps;
    if (!data.order)
        return steps;
    const mds::Order &info = *data.order;
    QString ticketId = info.tktId.isEmpty() ? info.refTktId : info.tktId;

    if (info.method == mds::Method::NEW) {
        ExecEventMsgType event = E::na;
        if (info.execType == mds::ExecType::PendingNew)
            event = E::enter;
        else if (info.execType == mds::ExecType::PendingCancel)
            event = E::cancel;
        else if (info.execType == mds::ExecType::PendingReplace)
            event = E::replace;
        if (event == E::replace && !holdsTicket(data.login, ticketId))
            if (std::optional<mds::Order> original = poolOrder(info.account, info.origClOrdId))
                steps.push_back({E::cancel, *original, ticketId});
        steps.push_back({event, info, ticketId});
        return steps;
    }
    if (info.method != mds::Method::DEL && info.method != mds::Method::PUT)
        return steps;
    if (!data.report) {
        if (info.method == mds::Method::DEL)
            return steps;
        const QString key = info.clOrdId.isEmpty() ? ticketId : info.clOrdId;
        steps.push_back({E::haveCanceled, poolOrder(info.account, key).value_or(info), QString()});
        return steps;
    }
    const mds::ExecutionReport &report = *data.report;
    ticketId = report.tktId.isEmpty() ? report.refTktId : report.tktId;
    std::optional<mds::Order> pooled =
        poolOrder(report.account, report.clOrdId.isEmpty() ? report.tktId : report.clOrdId);
    if (!pooled)
        pooled = poolOrder(report.account, report.origClOrdId);
    mds::Order order = setNewOrder(pooled, report);
    ExecEventMsgType event = E::haveCanceled;
    switch (report.execType) {
    case mds::ExecType::Canceled:
    case mds::ExecType::Replaced:
        event = report.execType == mds::ExecType::Canceled ? E::haveCanceled : E::haveReplaced;
        setReplaceSaveOrder(order, info);
        break;
    case mds::ExecType::Rejected:
        event = E::rejected;
        if (std::optional<mds::Order> pending = poolReplaceOrCancelOrder(report.account, report.clOrdId))
            order = *pending;
        break;
    case mds::ExecType::Trade:
        event = report.ordStatus == mds::OrderStatus::PartiallyFilled ? E::partFilled : E::filled;
        if (info.type != mds::OrderType::market && report.ordType != mds::OrderType::market)
            order = setNewOrder(std::nullopt, report);
        break;
    case mds::ExecType::TraceCancel: event = E::cancel; break;
    case mds::ExecType::Allocated: event = E::allocated; break;
    case mds::ExecType::Distributed: event = E::distributed; break;
    case mds::ExecType::Merged: event = E::merged; break;
    default: event = E::haveCanceled; break;
    }
    steps.push_back({event, order, ticketId});
    return steps;
}

std::optional<QDateTime> OwnPlaceOrdersMsgManager::rejectionTimeOf(const QString &txTime)
{
    QString stamp = txTime.trimmed();
    stamp.remove(QLatin1Char('/'));
    if (const int dash = stamp.indexOf(QLatin1Char('-')); dash >= 0)
        stamp.replace(dash, 1, QLatin1Char('T'));
    stamp += QLatin1Char('Z');
    // The extended form with dashes, or the basic form the server's wire times take.
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    for (const char *format : {"yyyyMMdd'T'HH:mm:ss.zzz'Z'", "yyyyMMdd'T'HH:mm:ss'Z'", "yyyyMMdd'T'HH:mm'Z'"}) {
        if (time.isValid())
            break;
        time = QDateTime::fromString(stamp, QLatin1String(format));
    }
    if (!time.isValid())
        return std::nullopt;
    time.setTimeSpec(Qt::UTC);
    return time;
}

void OwnPlaceOrdersMsgManager::_onExecutionOrdRejectData(const mds::HalvexErrInfo &error,
                                                         const mds::HalvexOrdRejInfo *rejection,
                                                         const mds::ReqConfirmInfo *reqInfo)
{
    PendingOrderRegistry::instance().resolveByRejection(rejection);
    const bool own = rejection && rejection->acct == signedInAccount();
    if (own)
        stopOrderRequest();
    if (!Session::instance().canUpdate() || !own)
        return;
    if (_handleOrdRejectEarlyReturn(error, reqInfo))
        return;
    const QString description = error.descInfo();
    const std::optional<QString> reason = OrderNoticeAdapter::reasonOf(&error);
    ExecEventMsgType event = E::rejectCancel;
    QString text;
    const QString respTo = rejection->cxlRejRespTo.value_or(QString());
    if (respTo == QLatin1String("1")) {
        text = QStringLiteral("Cancel request rejected:") + description;
    } else if (respTo == QLatin1String("2")) {
        event = E::rejectReplace;
        text = QStringLiteral("Cancel replace request rejected:") + description;
    } else {
        text = rejection->cxlRejRsn.value_or(QString());
    }
    const std::optional<QDateTime> stamp = rejectionTimeOf(rejection->txTime);
    const QDateTime time = stamp.value_or(QDateTime());

    std::optional<mds::Order> order = poolReplaceOrCancelOrder(rejection->acct, rejection->clOrdId);
    if (!order) {
        Log::d(QStringLiteral("[MTNOTICE] cancel rejected, original order not found: ") + text);
        UIUtils::showToast(noticeTextFor(QString(), time.isValid() ? time : mds::Clock::instance().nowUtc(), event,
                                         false, mds::OrderTagType::na, mds::OrderType::na, text, reason,
                                         TicketActionType::na, QString()));
        return;
    }
    const QString ticketId = order->tktId.isEmpty() ? order->refTktId : order->tktId;
    mds::ExecutionAllData data;
    data.login = rejection->acct;
    mds::Order copy = *order;
    copy.time = time.isValid() ? time : QDateTime(QDate(0, 1, 1), QTime(0, 0), Qt::UTC);
    data.order = copy;
    if (holdsTicket(rejection->acct, ticketId)) {
        toastOrderMsg(event, copy, data, ticketId, description, reason);
    } else {
        toastOrderMsg(E::rejectCancel, copy, data, ticketId, description, reason);
        toastOrderMsg(E::rejectEnter, copy, data, ticketId, description, reason);
    }
}

// ---- order feedback

QString OwnPlaceOrdersMsgManager::dedupIdentityOf(const mds::ExecutionAllData &data, const mds::Order &order,
                                                  const QString &ticketId)
{
    for (const QString &candidate : {data.report ? data.report->clOrdId : QString(), order.clOrdId,
                                     data.report ? data.report->tktId : QString(), ticketId})
        if (!candidate.isEmpty())
            return candidate;
    return {};
}

std::optional<QDateTime> OwnPlaceOrdersMsgManager::usableServerStamp(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid() || time->date().year() < 1970)
        return std::nullopt;
    return time;
}

QString OwnPlaceOrdersMsgManager::journalTailOf(const QString &text, const QString &symbolName)
{
    if (symbolName.isEmpty())
        return text;
    const int at = text.indexOf(symbolName);
    return at < 0 ? text : text.mid(at);
}

QString OwnPlaceOrdersMsgManager::_fetchTicketId(const QStringList &texts)
{
    for (const QString &text : texts)
        if (!text.isEmpty())
            return text;
    return {};
}

QString OwnPlaceOrdersMsgManager::_buildLotsPrefix(const mds::Order &order, double quantity)
{
    if (!SettingsDataManager::instance().isTradeByLots)
        return {};
    const double lots = quantity / lotDivisor(order.symbol);
    return StringUtils::getDecimalPriceWithoutZeroNum(6, lots) + QLatin1Char(' ')
           + (lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot")) + QLatin1Char(' ');
}

void OwnPlaceOrdersMsgManager::_playSound(const std::optional<QString> &errorText)
{
    if (!SettingsDataManager::instance().sound.value_or(true))
        return;
    const QString file = errorText && !errorText->isEmpty() ? QStringLiteral("order_placed_failed.wav")
                                                             : QStringLiteral("order_placed_successfully.wav");
    // Played without waiting: the runner answers when it likes and never fails the caller.
    [](QString path) -> QCoro::Task<> {
        QCoro::Task<> playing = AudioPlayerUtils::play(std::move(path));
        co_await std::move(playing);
    }(AudioPlayerUtils::audioFilePathFrom({QStringLiteral("audios"), file}));
}

bool OwnPlaceOrdersMsgManager::orderMsgShouldShow(bool filled, std::optional<mds::OrderType> orderType,
                                                  TicketActionType shownAction, double stopLoss, double takeProfit)
{
    const SettingsDataManager &settings = SettingsDataManager::instance();
    if (filled && shownAction == TicketActionType::close) {
        if (stopLoss > 0)
            return settings.stopLossPopUp.value_or(true);
        if (takeProfit > 0)
            return settings.takeProfitPopUp.value_or(true);
    }
    if (filled && shownAction == TicketActionType::open && orderType
        && (*orderType == mds::OrderType::limit || *orderType == mds::OrderType::stop
            || *orderType == mds::OrderType::threshold))
        return settings.pendingOrderFilledPopUp.value_or(true);
    return true;
}

void OwnPlaceOrdersMsgManager::toastTopMsg(const QString &text, bool filled, std::optional<mds::OrderType> orderType,
                                           TicketActionType shownAction, double stopLoss, double takeProfit)
{
    if (!orderMsgShouldShow(filled, orderType, shownAction, stopLoss, takeProfit))
        return;
    if (!SettingsDataManager::instance().showOrderEntryMessage.value_or(true))
        return;
    ToastUtilsDesktop::show(text);
}

QString OwnPlaceOrdersMsgManager::noticeTextFor(const QString &id, const QDateTime &time, ExecEventMsgType event,
                                                bool hasTicket, mds::OrderTagType tag, mds::OrderType orderType,
                                                const QString &journal, const std::optional<QString> &reason,
                                                TicketActionType shownAction, const QString &symbolName,
                                                double price2, std::optional<double> quantity, mds::SymbolPtr sym,
                                                double price, double stopLoss, double takeProfit)
{
    const OrderNotice notice = OrderNoticeAdapter::from(
        id.isEmpty() ? std::nullopt : std::optional<QString>(id), time,
        sym ? std::optional<double>(sym->lotSize) : std::nullopt, event, hasTicket, tag, price, price2, stopLoss,
        takeProfit, orderType, journal, sym ? sym->priceDecimals : 2, quantity, reason, shownAction,
        symbolName.isEmpty() ? std::nullopt : std::optional<QString>(symbolName));
    return OrderNoticeRenderer::render(notice, SettingsDataManager::instance().isTradeByLots,
                                       AppUtils::instance().timezone(), LanguageState::current().languageCode());
}

void OwnPlaceOrdersMsgManager::toastBulkCloseMsg(const mds::BulkCloseMarker &marker)
{
    const OrderNotice notice = OrderNoticeAdapter::fromBulkClose(marker.msg.id, marker.msg.time, marker.scope(),
                                                                 marker.tickets());
    toastTopMsg(OrderNoticeRenderer::render(notice, SettingsDataManager::instance().isTradeByLots,
                                            AppUtils::instance().timezone(), LanguageState::current().languageCode()),
                false, std::nullopt, TicketActionType::close);
}

void OwnPlaceOrdersMsgManager::toastBulkCancelMsg(const QString &id, const QDateTime &time,
                                                  const QStringList &orderIds, const QString &scope)
{
    const OrderNotice notice = OrderNoticeAdapter::fromBulkCancel(id, time, orderIds, scope);
    toastTopMsg(OrderNoticeRenderer::render(notice, SettingsDataManager::instance().isTradeByLots,
                                            AppUtils::instance().timezone(), LanguageState::current().languageCode()));
}

std::optional<OrderFeedback> OwnPlaceOrdersMsgManager::feedbackOf(ExecEventMsgType event, mds::Order order,
                                                                   const mds::ExecutionAllData &data,
                                                                   const QString &ticketId,
                                                                   const std::optional<QString> &errMsg,
                                                                   const std::optional<QString> &reason)
{
    OrderFeedback feedback;
    const std::optional<mds::ExecutionReport> &report = data.report;
    const std::optional<mds::Order> &info = data.order;
    const bool dealComplete = isDealComplete(event);
    const bool positionMode = Session::instance().executionMode() == mds::ExecutionMode::position;

    // The symbol and the ticket.
    if (!order.symbol)
        order.symbol = BusinessManager::instance().findSymByName(order.symbolCode);
    const mds::SymbolPtr symbol = order.symbol;
    const std::vector<mds::Ticket> reported = data.tickets.value_or(std::vector<mds::Ticket>());
    std::optional<mds::Ticket> ticket = ticketOf(data.login, ticketId);
    bool isReportedTicket = false;
    if (!ticket && event != E::enter && !reported.empty()) {
        ticket = reported.front();
        isReportedTicket = true;
    }

    // The tag and the shown action.
    // A tag the report does not carry is read from the order information.
    const mds::OrderTagType tag = report && report->tagType != mds::OrderTagType::na ? report->tagType
                                  : info                                             ? info->tagType
                                                                                     : mds::OrderTagType::na;
    int actionNumber = -1;
    if (data.orderActionType)
        actionNumber = mds::idx(*data.orderActionType);
    else if (info)
        actionNumber = info->tktType == mds::TicketType::toOpen ? 0 : info->tktType == mds::TicketType::toClose ? 1 : -1;
    TicketActionType shownAction = TicketActionType::na;
    if (actionNumber == -1) {
        shownAction = TicketActionType::aggregation;
    } else {
        switch (tag) {
        case mds::OrderTagType::na: shownAction = TicketActionType::na; break;
        case mds::OrderTagType::rv7:
        case mds::OrderTagType::oco:
            shownAction = actionNumber == 0 ? TicketActionType::open : TicketActionType::close;
            break;
        case mds::OrderTagType::liquidation: shownAction = TicketActionType::liquidation; break;
        case mds::OrderTagType::rv5:
        case mds::OrderTagType::autoHedging: shownAction = TicketActionType::aggregation; break;
        }
    }

    // A cancel without a ticket speaks of the order it cancels.
    if ((event == E::cancel || event == E::rejectCancel) && !ticket)
        if (std::optional<mds::Order> original = poolOrder(order.account, order.origClOrdId)) {
            original->symbol = original->symbol ? original->symbol : symbol;
            order = *original;
        }

    // The type word and the side.
    const bool threshold = order.type == mds::OrderType::threshold;
    const QString typeWord = typeWordOf(order.type);
    mds::OrderSide side = order.side;
    if (threshold && ticket && !dealComplete && !(isReportedTicket && ticket->closePrice != 0))
        side = side == mds::OrderSide::buy ? mds::OrderSide::sell : mds::OrderSide::buy;

    // The quantity.
    double quantity = report && report->lastQty != 0 ? report->lastQty
                                                     : (order.ordQty != 0 ? order.ordQty : order.lastQty);
    if (quantity == 0 && report && report->lvQty != 0)
        quantity = report->lvQty;

    // The label, the prices and the identity.
    QString label;
    double price = 0;
    double noticePrice = 0;
    double price2 = 0;
    QString identity;
    if (!ticket) {
        label = eventLabelOf(event);
        price = order.type == mds::OrderType::stop && !dealComplete ? order.stopPx
                                                                    : (order.px != 0 ? order.px : order.lastPx);
        noticePrice = price;
        price2 = order.px2;
        identity = positionMode ? QStringLiteral("Order#") + order.clOrdId : QStringLiteral("Ticket#") + order.tktId;
    } else if (!threshold) {
        const bool withSlTp = ticketSl(*ticket) != 0 || ticketTp(*ticket) != 0;
        label = ticketLabelOf(event, withSlTp ? 'a' : 'b');
        const bool pendingOrder = order.type == mds::OrderType::limit || order.type == mds::OrderType::stop;
        if ((pendingOrder && (event == E::enter || event == E::rejected || event == E::replace
                              || event == E::rejectReplace))
            || event == E::distributed || event == E::merged) {
            price = order.type == mds::OrderType::stop ? order.stopPx : (order.px != 0 ? order.px : order.lastPx);
            noticePrice = price;
        } else {
            const mds::Ticket &source = reported.empty() ? *ticket : reported.front();
            price = source.closePrice != 0 ? source.closePrice : source.openPrice;
            noticePrice = dealComplete ? price : source.closePrice;
        }
        identity = QStringLiteral("Ticket#") + ticket->tktId;
    } else {
        if (event == E::haveReplaced && info
            && (info->type == mds::OrderType::market || info->type == mds::OrderType::na))
            return std::nullopt;
        const bool ticketHasSlTp = ticketSl(*ticket) != 0 || ticketTp(*ticket) != 0;
        if (!ticketHasSlTp && event != E::haveCanceled)
            label = ticketLabelOf(event, 'c');
        else if ((order.px != 0 || order.px2 != 0) && event != E::haveCanceled)
            label = ticketLabelOf(event, 'd');
        else
            label = ticketLabelOf(event, 'e');
        if (reported.empty())
            price = ticket->openPrice;
        else
            price = reported.front().closePrice != 0 ? reported.front().closePrice : reported.front().openPrice;
        noticePrice = price;
        identity = QStringLiteral("Ticket#") + ticket->tktId;
    }
    if (ticket && label.isEmpty())
        return std::nullopt;

    // The identity and the ticket action word.
    QString text = identity + QLatin1Char(' ');
    const bool actionApplies =
        dealComplete || order.type == mds::OrderType::market
        || (order.type != mds::OrderType::limit && order.type != mds::OrderType::stop && !ticket);
    const OwnPlaceOrdersMsgManager *manager = currentManager();
    if (actionApplies && shownAction != TicketActionType::na
        && Session::instance().executionMode() == mds::ExecutionMode::ticket && manager
        && manager->showsTicketAction())
        text += valueOf(shownAction) + QLatin1Char(' ');
    else
        shownAction = TicketActionType::na;

    // The ticket views hear of a change to their ticket.
    if ((threshold && (event == E::replace || event == E::enter || event == E::cancel))
        || (order.type == mds::OrderType::market && (event == E::enter || dealComplete || event == E::rejectReplace)))
        feedback.ticketModified = true;

    // Label, side, size and symbol.
    const QString sideWord = dealComplete ? (side == mds::OrderSide::buy ? QStringLiteral("Bought")
                                                                         : QStringLiteral("Sold"))
                                          : (side == mds::OrderSide::buy ? QStringLiteral("Buy")
                                                                         : QStringLiteral("Sell"));
    const QString symbolName = symbol ? symbol->code : order.symbolCode;
    text += label + QLatin1Char(' ') + sideWord + QLatin1Char(' ') + _buildLotsPrefix(order, quantity)
            + quantityText(quantity) + QLatin1Char(' ') + symbolName;

    // The price part.
    if ((!ticket || !threshold || dealComplete) && (!threshold || price != 0 || event == E::enter)) {
        text += QStringLiteral(" at");
        const auto originalOrder = [&]() -> mds::Order {
            if (!report)
                return order;
            return poolOrder(order.account, report->origClOrdId).value_or(order);
        };
        if (order.type == mds::OrderType::market) {
            if (dealComplete)
                text += QLatin1Char(' ') + (price != 0 ? priceText(price, symbol) : typeWord);
            else
                text += QStringLiteral(" Market");
        } else if (threshold && event == E::enter && !positionMode) {
            text += QStringLiteral(" Market");
        } else if (!threshold) {
            double shown = price;
            if (event == E::haveCanceled || event == E::haveReplaced) {
                const mds::Order original = originalOrder();
                shown = original.type == mds::OrderType::stop && !dealComplete
                            ? original.stopPx
                            : (original.px != 0 ? original.px : original.lastPx);
                if (event == E::haveCanceled || !(noticePrice > 0))
                    noticePrice = shown;
            }
            if (shown != 0) {
                text += QLatin1Char(' ') + priceText(shown, symbol);
                if (!dealComplete)
                    text += QLatin1Char(' ') + typeWord;
            } else {
                text += QLatin1Char(' ') + typeWord;
            }
        } else if (dealComplete || !positionMode) {
            if (price > 0)
                text += QLatin1Char(' ') + priceText(price, symbol);
        } else {
            double low = order.px;
            double high = order.px2;
            if (event == E::haveCanceled || event == E::haveReplaced) {
                const mds::Order original = originalOrder();
                const bool keepNew = event == E::haveReplaced && (order.px > 0 || order.px2 > 0);
                if (!keepNew) {
                    low = original.px;
                    high = original.px2;
                }
            }
            price2 = high;
            noticePrice = low;
            if (low > 0 || high > 0)
                text += QLatin1Char(' ') + priceText(low, symbol) + QStringLiteral(" Threshold ")
                        + priceText(high, symbol);
        }
    }

    // The stop loss / take profit part.
    double noticeSl = 0;
    double noticeTp = 0;
    if (!ticket) {
        if (!dealComplete && (order.sl > 0 || order.tp > 0)) {
            text += QStringLiteral(" SL: ") + (order.sl > 0 ? priceText(order.sl, symbol) : zeroText(symbol))
                    + QStringLiteral(" TP: ") + (order.tp > 0 ? priceText(order.tp, symbol) : zeroText(symbol));
        }
    } else if (threshold) {
        const auto slTpText = [&](double value) { return value != 0 ? priceText(value, symbol) : zeroText(symbol); };
        double newSl = order.px;
        double newTp = order.px2;
        if (event == E::haveCanceled) {
            newSl = newTp = 0;
            order.sl = order.tp = order.px = order.px2 = 0;
        }
        const double oldSl = ticketSl(*ticket);
        const double oldTp = ticketTp(*ticket);
        if (dealComplete) {
            if (!reported.empty() && reported.front().closePrice != 0 && order.px == 0 && order.px2 == 0) {
                newSl = ticketSl(reported.front());
                newTp = ticketTp(reported.front());
            }
            text += QStringLiteral(" SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        } else if (event == E::haveCanceled || event == E::haveReplaced || event == E::enter || event == E::rejected) {
            text += QStringLiteral(" -> SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        } else {
            text += QStringLiteral(" SL: ") + slTpText(oldSl) + QStringLiteral(" TP: ") + slTpText(oldTp)
                    + QStringLiteral(" -> SL: ") + slTpText(newSl) + QStringLiteral(" TP: ") + slTpText(newTp);
        }
        noticeSl = newSl;
        noticeTp = newTp;
    }

    // The execution destination.
    if (!order.execDst.isEmpty())
        text += QStringLiteral(" on ") + order.execDst;

    // The time in force.
    QString tif;
    if (event == E::cancel || event == E::rejectCancel || event == E::haveCanceled || event == E::haveReplaced)
        tif = tifWordOf(order.tif);
    if (tif.isEmpty() && report)
        tif = tifWordOf(report->tif);
    if (tif.isEmpty() && info)
        tif = tifWordOf(info->tif);
    if (tif.isEmpty())
        tif = tifWordOf(order.tif);
    if (!dealComplete && !tif.isEmpty())
        text += QLatin1Char(' ') + tif;

    // Why it was refused.
    if (event == E::rejected && report)
        text += QLatin1Char(' ') + report->errInfo.desc.value_or(QString());
    if (errMsg)
        text += QLatin1Char(' ') + *errMsg;

    // The notice time.
    std::optional<QDateTime> stamp = usableServerStamp(report ? std::optional<QDateTime>(report->time) : std::nullopt);
    if (!stamp)
        stamp = usableServerStamp(info ? std::optional<QDateTime>(info->time) : std::nullopt);
    const int offset = AppUtils::instance().timezone();
    QDateTime noticeTime = mds::Clock::instance().nowUtc();
    if (stamp)
        noticeTime = manager ? manager->noticeTimeFromReport(*stamp, offset) : stamp->toUTC();

    // The notice.
    const bool noticeThreshold = !dealComplete && threshold && positionMode;
    const std::optional<QString> noticeReason =
        reason ? reason : OrderNoticeAdapter::reasonOf(report ? &report->errInfo : nullptr);
    const QString notice = noticeTextFor(identity, noticeTime, event, bool(ticket), tag, order.type, text,
                                         noticeReason, shownAction, symbolName, noticeThreshold ? price2 : 0,
                                         quantity, symbol, noticePrice, noticeSl, noticeTp);
    feedback.event = event;
    feedback.order = order;
    feedback.journal = text;
    feedback.notice = notice;
    feedback.identity = identity;
    feedback.label = label;
    feedback.sideWord = sideWord;
    feedback.side = side;
    feedback.quantity = quantity;
    feedback.symbol = symbol;
    feedback.noticeTime = noticeTime;
    feedback.offsetMinutes = offset;
    feedback.tag = tag;
    feedback.actionNumber = actionNumber;
    feedback.shownAction = shownAction;
    feedback.stopLoss = noticeSl;
    feedback.takeProfit = noticeTp;
    feedback.ticketId = _fetchTicketId({ticket && !isReportedTicket ? ticket->tktId : QString(),
                                        reported.empty() ? QString() : reported.front().tktId, order.tktId,
                                        report ? report->tktId : QString(), ticketId});
    return feedback;
}

void OwnPlaceOrdersMsgManager::toastOrderMsg(ExecEventMsgType event, mds::Order order,
                                             const mds::ExecutionAllData &data, const QString &ticketId,
                                             const std::optional<QString> &errMsg,
                                             const std::optional<QString> &reason)
{
    const std::optional<OrderFeedback> built = feedbackOf(event, std::move(order), data, ticketId, errMsg, reason);
    if (!built)
        return;
    const OrderFeedback &feedback = *built;
    const std::optional<mds::ExecutionReport> &report = data.report;
    if (feedback.ticketModified)
        mds::businessEventBus().fire(TicketModifyAction{1, ticketId});
    // Only the signed-in account's feedback goes further.
    if (data.login != signedInAccount())
        return;

    // The same feedback shown moments ago is not shown again.
    Json key = Json::object();
    key["id"] = dedupIdentityOf(data, feedback.order, ticketId).toStdString();
    if (report && (report->cumQty != 0 || report->lvQty != 0)) {
        key["cumQty"] = report->cumQty;
        key["leaveQty"] = report->lvQty;
    }
    TradeManager &trades = TradeManager::instance();
    if (trades.orderLatestMessageContain(feedback.journal, key)) {
        Log::d(QStringLiteral("Order feedback suppressed as a duplicate within %1s: %2 %3")
                   .arg(QStringLiteral("6"), feedback.journal,
                        QString::fromStdString(key.dump())));
        return;
    }
    trades.orderLatestMessageAdd(feedback.journal, key);

    toastTopMsg(feedback.notice, event == E::partFilled || event == E::filled,
                report ? std::optional<mds::OrderType>(report->ordType) : std::nullopt, feedback.shownAction,
                feedback.stopLoss, feedback.takeProfit);

    // The trade message.
    if (OrderTradeMessages *messages = OrderTradeMessages::filled()) {
        OrderTradeMessage message;
        message.journal = journalTailOf(feedback.journal, feedback.order.symbolCode);
        message.time = feedback.noticeTime.addSecs(qint64(feedback.offsetMinutes) * 60)
                           .toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
        message.quantity = feedback.quantity;
        message.sideWord = feedback.sideWord;
        message.side = feedback.side;
        message.identity = feedback.identity;
        message.symbol = feedback.symbol;
        message.errorText = errMsg ? *errMsg : (report ? report->errInfo.desc.value_or(QString()) : QString());
        message.eventLabel = feedback.label;
        message.ticketId = feedback.ticketId;
        message.clOrdId = feedback.order.clOrdId;
        message.orderType = feedback.order.type;
        message.actionType = feedback.actionNumber == 0   ? mds::ActionType::order
                             : feedback.actionNumber == 1 ? mds::ActionType::ticket
                                                          : mds::ActionType::neutral;
        message.tag = feedback.tag;
        messages->push(message, data.login);
    }

    // The sound. A report of a rejected order fails as a refused cancel or replace does.
    if (errMsg || event != E::rejected)
        _playSound(errMsg);
    else
        _playSound(feedback.journal);
}

// ---- a bridge's refused open request

void mtMsgTicketRejectRequest(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo &request)
{
    const mds::Trade &trade = request.trade;
    const qint64 type = trade.type.value_or(-1);
    if (type != 66 && type != 67)
        return;  // closes, modifies and deletes are the trade operations' notices
    const mds::SymbolPtr symbol = BusinessManager::instance().findSymByFullName(trade.symbol.value_or(QString()));
    if (!symbol)
        return;
    const qint64 cmd = trade.cmd.value_or(-1);
    const bool pending = cmd > 1;
    const bool mt4 = AppConfigs::instance().serverKind == 4;
    const double multiplier = symbol->contractSize == 0 ? 1 : symbol->contractSize / (mt4 ? 100.0 : 10000.0);
    const double quantity = double(trade.volume.value_or(0)) * multiplier;
    const auto n = [](double x) { return StringUtils::getDecimalPriceWithoutZeroNum(6, x); };
    const auto p = [&](double x) {
        return x == 0 ? QStringLiteral("0.00") : StringUtils::getDecimalPrice(x, symbol->priceDecimals);
    };
    const QString sideWord = cmd == 1 || cmd == 3 || cmd == 5 ? QStringLiteral("Sell") : QStringLiteral("Buy");
    const mds::OrderType orderType = cmd == 0 || cmd == 1   ? mds::OrderType::market
                                     : cmd == 2 || cmd == 3 ? mds::OrderType::limit
                                     : cmd == 4 || cmd == 5 ? mds::OrderType::stop
                                                            : mds::OrderType::na;
    QString lotsText;
    if (SettingsDataManager::instance().isTradeByLots) {
        const double lots = quantity / lotDivisor(symbol);
        lotsText = n(lots) + QLatin1Char(' ') + (lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot"))
                   + QLatin1Char(' ');
    }
    const QString tif = tifWordOf(trade.tif);
    const QString errorText = mds::HalvexErrInfo::_getErrInfo(error.desc, error.hint);
    QString text = QStringLiteral("Failed ") + sideWord;
    if (pending)
        text += QLatin1Char(' ') + typeWordOf(orderType);
    text += QLatin1Char(' ') + lotsText + n(quantity) + QLatin1Char(' ') + symbol->code + QStringLiteral(" SL:")
            + p(trade.sl.value_or(0)) + QStringLiteral(" TP:") + p(trade.tp.value_or(0))
            + (tif.isEmpty() ? QString() : QStringLiteral(" on ") + tif) + QLatin1Char(' ') + errorText;

    const NoticeAction action = pending ? NoticeAction::pending : NoticeAction::unknown;
    Log::i(QStringLiteral("[MTNOTICE] ") + toString(action) + QLatin1Char('/') + toString(NoticeOutcome::failed)
           + QStringLiteral("  ") + symbol->code + QStringLiteral(" rejected: ") + errorText + QStringLiteral(" (code ")
           + QString::number(error.code) + (error.noErrInfo ? QStringLiteral(", no ErrInfo") : QString())
           + QLatin1Char(')'));
    OrderNotice notice;
    notice.time = NoticeTime::fromInstant(mds::Clock::instance().nowUtc());
    notice.action = action;
    notice.outcome = NoticeOutcome::failed;
    notice.pendingType = OrderNoticeAdapter::pendingTypeOf(orderType);
    notice.sym = symbol->code;
    notice.quantity = OrderNoticeAdapter::quantityOf(quantity, symbol->lotSize);
    notice.price = pending ? NoticePrice(NoticeExactPrice{trade.price.value_or(0), symbol->priceDecimals})
                           : NoticePrice(NoticeMarketPrice{});
    notice.reason = OrderNoticeAdapter::reasonOf(&error);
    notice.plainText = text;
    const QString line = OrderNoticeRenderer::render(notice, SettingsDataManager::instance().isTradeByLots,
                                                     AppUtils::instance().timezone(),
                                                     LanguageState::current().languageCode());
    if (SettingsDataManager::instance().showOrderEntryMessage.value_or(true))
        ToastUtilsDesktop::show(line);
}
