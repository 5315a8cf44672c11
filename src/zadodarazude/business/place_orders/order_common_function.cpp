/*
 * Runs the life of an order request on screen and supplies the figures and words of order rows.
 * Starting a request takes the overlay, arms a timer and hands out a number; a failed result or
 * the time-out lets go of them, and the number keeps a late failure from ending a newer request. A
 * success changes nothing on screen here, since the overlay then waits for a report or the timer.
 * The held window and the current number are static state in this unit, while the flag and timer
 * sit in TradeManager, so calls must stay on one thread.
 */
#include "business/place_orders/order_common_function.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_session.h"
#include "business/sign/pfx/web_ca_utils_for_tarvik.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_events.h"
#include "bridge/cert_reject_rules.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "foundation/utils/time_utils.h"
#include "state/app_configs.h"
#include "state/settings_data_manager.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <QPointer>

#include <cmath>

namespace {

// The number of the request that holds the overlay and its timer now; 0 before the first.
quint64 &currentRequest()
{
    // Counting starts at 0 and showLoadingWillDismissAfterCustomTime increments before use, so the
    // first request is 1 and 0 stays free to mean "sent without the overlay".
    static quint64 request = 0;
    return request;
}

// The window the overlay covers; it is held there until let go, even when a newer window
// opened meanwhile.
QPointer<OverlayHost> &heldHost()
{
    // A QPointer turns null when the window is destroyed, which is why users of this test it
    // before calling through it.
    static QPointer<OverlayHost> host;
    return host;
}

// Reads ErrInfo.code step by step and gives none as soon as a level is missing or of another kind,
// so replies shaped differently, such as REST failures, can be passed in without a Json exception.
std::optional<qint64> errorCodeOf(const Json &reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto info = reply.find("ErrInfo");
    if (info == reply.end() || !info->is_object())
        return std::nullopt;
    const auto code = info->find("code");
    if (code == info->end() || !code->is_number_integer())
        return std::nullopt;
    return code->get<qint64>();
}

// A missing key and a value that is no string both give an empty text, which matches none of the
// type names outcomeUnknown compares with.
QString textOf(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Whether the certificate rules tell the user something of this signature-required refusal
// (an import dialog, a notice, a sign-out); the rules themselves run where the reply is read.
bool certificateRulesSpeak(const mds::RequestResult &result)
{
    if (AppConfigs::instance().serverKind != 0)
        return false;
    // Json::value throws on anything but an object. failureText calls this after errorCodeOf has
    // read a code from the reply, which proves it is one.
    const mds::HalvexErrInfo error = mds::HalvexErrInfo::fromHalvex6(result.reply.value("ErrInfo", Json::object()));
    // Stays unset when the reply has no boolean import_cert, so the rules can tell "not said" from
    // false.
    std::optional<bool> importCert;
    if (const auto it = result.reply.find("import_cert"); it != result.reply.end() && it->is_boolean())
        importCert = it->get<bool>();
    const Json ca = result.reply.value("ca_info", Json());
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    mds::RavlenClientBiz *biz = session ? session->current().client.data() : nullptr;
    CertRejectContext context;
    context.canUpdate = session && session->canUpdate();
    context.facadeAlive = biz && !biz->basicBiz()->stopped();
    context.signInComplete = session && session->signInComplete();
    context.hasNavigationContext = CertificateStoreHandoff::filled() != nullptr;
    using Kind = CertRejectAction::Kind;
    switch (certRejectAction(error, importCert, ca, context).kind) {
    case Kind::toast:
    case Kind::requireSigner:
    case Kind::importDialog:
    case Kind::forceLogout:
        return true;
    // These outcomes are not counted as telling the user something, so failureText must still
    // supply a text for them.
    case Kind::none:
    case Kind::logError:
    case Kind::dropSigner:
        break;
    }
    return false;
}

} // namespace

// ---- the request cycle

quint64 OrderCommonFunction::showLoadingWillDismissAfterCustomTime(bool needNotyExitPage)
{
    TradeManager &trade = TradeManager::instance();
    trade.isRequestingOrder = true;
    OverlayHost *host = OverlayHost::current();
    // heldHost is overwritten below, so a different window held by an earlier request has to be
    // released first or its loading mask would stay up with nothing left pointing to it.
    if (heldHost() && heldHost() != host)
        heldHost()->setOrderLoading(false);
    heldHost() = host;
    if (host)
        host->setOrderLoading(true);
    // The earlier request's timer goes before the new number is given out; otherwise its time-out
    // could take down the new overlay.
    stopRequestOrderTimer();
    const quint64 request = ++currentRequest();
    trade.requestOrderId = request;
    // The callback carries its own copy of the number and the exit choice, so it does not depend
    // on what the shared state holds when it fires.
    trade.requestOrderTimer = mds::Clock::instance().createTimer(
        [request, needNotyExitPage] { onRequestTimeout(request, needNotyExitPage); }, true);
    trade.requestOrderTimer->start(kRequestTimeoutMs);
    return request;
}

void OrderCommonFunction::onRequestTimeout(quint64 request, bool needNotyExitPage)
{
    TradeManager &trade = TradeManager::instance();
    // Both conditions are needed: an overlay already released, or a flag already cleared
    // elsewhere, means the request has been settled and a time-out toast would mislead.
    if (loadingShown() && trade.isRequestingOrder) {
        // No answer is no refusal: the order may well have been carried out.
        UIUtils::showToast(translate(QStringLiteral("order_request_timeout")), kTimeoutToastSeconds);
        if (needNotyExitPage)
            mds::businessEventBus().fire(GlobalNotifyExitPage{});
    }
    // Done whether or not the toast was shown, so that an overlay still held after the flag was
    // cleared does not outlive its timer.
    dismissLoading();
    // Both clocks let a timer's callback destroy its timer.
    if (trade.requestOrderId == request)
        trade.requestOrderTimer.reset();
}

void OrderCommonFunction::stopRequestOrderTimer()
{
    TradeManager &trade = TradeManager::instance();
    // May be called with no timer running; it then does nothing.
    if (trade.requestOrderTimer) {
        trade.requestOrderTimer->stop();
        trade.requestOrderTimer.reset();
    }
}

void OrderCommonFunction::dismissLoading()
{
    // The static is emptied before the window is told, so code that runs inside setOrderLoading
    // finds nothing held, and a second call has no effect.
    if (QPointer<OverlayHost> host = std::exchange(heldHost(), nullptr))
        host->setOrderLoading(false);
}

void OrderCommonFunction::endRequest(quint64 request)
{
    // If request 1 fails after request 2 has taken the overlay, 1 differs from 2 and nothing is
    // touched. The test for 0 matters before the first request, when the current number is 0 too
    // and would match.
    if (request != 0 && request == currentRequest()) {
        dismissLoading();
        stopRequestOrderTimer();
    }
}

bool OrderCommonFunction::loadingShown()
{
    // The window is asked as well, because it may have dropped its loading state while the pointer
    // is still held.
    return heldHost() && heldHost()->orderLoading();
}

bool OrderCommonFunction::outcomeUnknown(const mds::RequestResult &result)
{
    // An integer error code settles the question alone: code 120 gives false and the REST type
    // below is not looked at.
    if (result.ok)
        return false;
    // The binary session's own failures: no answer in time (-1), the link lost (-2).
    if (const std::optional<qint64> code = errorCodeOf(result.reply))
        return *code == -1 || *code == -2;
    // REST: the request may have reached the server before the reply was lost.
    const QString type = textOf(result.reply, "type");
    return type == QLatin1String("receiveTimeout") || type == QLatin1String("sendTimeout")
           || type == QLatin1String("connectionError");
}

std::optional<QString> OrderCommonFunction::failureText(const mds::RequestResult &result)
{
    if (result.ok)
        return std::nullopt;
    // Tested before the code and message are used, so a time-out with code -1 is worded as an
    // unknown outcome and not as "request failed (-1)", which could lead the user to send the
    // order twice.
    if (outcomeUnknown(result))
        return translate(QStringLiteral("order_outcome_unknown"));
    const std::optional<qint64> code = errorCodeOf(result.reply);
    // An empty optional does not equal 120, so a reply without a code goes on to the ordinary
    // texts.
    if (code == kSignatureRequired && certificateRulesSpeak(result))
        return std::nullopt;
    // A blank message is replaced by the general text, with the code when there is one: code 57
    // gives that text followed by " (57)".
    if (result.message.trimmed().isEmpty()) {
        const QString text = translate(QStringLiteral("request_failed"));
        return code ? text + QStringLiteral(" (") + QString::number(*code) + QLatin1Char(')') : text;
    }
    return result.message;
}

void OrderCommonFunction::dealOrderRestApiCallBack(const mds::RequestResult *result, quint64 request)
{
    // A null result is dropped whole: no pending order hears of it and the overlay stays until the
    // timer or a report ends it.
    if (!result)
        return;
    // The result goes to one receiver, the handoff when it is filled and else the registry, before
    // success is tested, so both outcomes reach the pending orders.
    if (PendingOrdersHandoff *pending = PendingOrdersHandoff::filled())
        pending->requestAnswered(*result);
    else
        PendingOrderRegistry::instance().onAck(result);
    // An accepted request keeps its overlay and timer, since the execution report is still to
    // come.
    if (result->ok)
        return;
    // Only the request that holds the overlay ends it: a late failure of an earlier request
    // leaves a newer request's overlay and timer alone.
    endRequest(request);
    Log::w(QStringLiteral("order request failed: ") + result->message);
    // Messages with this prefix are shown in their own dialog; the return prevents a toast about
    // the same failure on top of it.
    if (result->message.startsWith(QLatin1String("tarvik_code_"))) {
        WebCAUtilsForTarvik::showErrorDialog(Navigator::root(), result->message);
        return;
    }
    if (const std::optional<QString> text = failureText(*result))
        UIUtils::showPlatformToast(*text);
}

QCoro::Task<std::optional<mds::RequestResult>> OrderCommonFunction::requestOpenOrd()
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    const OrderSessionSnapshot now = session ? session->current() : OrderSessionSnapshot{};
    mds::RavlenClientBiz *biz = now.client.data();
    // Session, client and api can each be absent, before sign-in for instance; none then tells the
    // caller that nothing was asked.
    if (!biz || !biz->api())
        co_return std::nullopt;
    // A local of the coroutine, so the text lives on in its frame while the query is suspended.
    const QString account = now.account;
    const QPointer<mds::RavlenClientBiz> client(biz);
    QCoro::Task<mds::RequestResult> query = AppConfigs::instance().serverKind == 0
                                                ? biz->api()->queryOpenOrders(account)
                                                : biz->api()->queryTickets(account, AppUtils::instance().serverDateTime());
    mds::RequestResult result = co_await std::move(query);
    co_return result;
}

// ---- checks and figures

bool OrderCommonFunction::judgeSlAndTpIsValidOrNot(mds::OrderSide side, double price, double stopLoss,
                                                   double takeProfit)
{
    // For a buy at 1.1000, a stop loss of 1.1010 lies above the price and fails, while 1.0950
    // passes. A level equal to the price passes too, as it is neither greater nor less.
    const bool slSet = stopLoss != 0;
    const bool tpSet = takeProfit != 0;
    if (side == mds::OrderSide::buy)
        return !((slSet && DoubleComparison::greaterThan(stopLoss, price))
                 || (tpSet && DoubleComparison::lessThan(takeProfit, price)));
    // The mirrored test serves sell and also na, which has no branch of its own.
    return !((slSet && DoubleComparison::lessThan(stopLoss, price))
             || (tpSet && DoubleComparison::greaterThan(takeProfit, price)));
}

double OrderCommonFunction::handlingLotSize(std::optional<double> lotSize)
{
    // Keeps the lots division from dividing by zero; with 1 the lots equal the quantity.
    return !lotSize || *lotSize == 0 ? 1.0 : *lotSize;
}

QString OrderCommonFunction::setQuantityValueByTradeLotSet(std::optional<double> lotSize, double quantity,
                                                           bool needShowLots)
{
    // The sign is dropped first, so a short net size of -50000 is shown as 50000.
    quantity = std::fabs(quantity);
    // A missing lot size shows the plain quantity even in lots mode, so below this line
    // handlingLotSize has just the zero size left to catch.
    if (!SettingsDataManager::instance().isTradeByLots() || !lotSize)
        return StringUtils::getDecimalPriceWithoutZeroNum(6, quantity);
    // With a lot size of 100000, 250000 gives 2.5 and the plural word, while 50000 gives 0.5 and
    // the singular, as does exactly 1.
    const double lots = quantity / handlingLotSize(lotSize);
    QString text = StringUtils::getDecimalPriceWithoutZeroNum(6, lots);
    if (needShowLots)
        text += QLatin1Char(' ') + translate(lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot"));
    return text;
}

// ---- row words

QString OrderCommonFunction::getTicketTag(mds::OrderSide side)
{
    switch (side) {
    case mds::OrderSide::buy: return translate(QStringLiteral("buy"));
    case mds::OrderSide::sell: return translate(QStringLiteral("sell"));
    case mds::OrderSide::na: break;
    }
    // Unlike the two desktop variants, this fallback goes through upperEngLan instead of a plain
    // translate.
    return LanguageUtils::upperEngLan(QStringLiteral("flat"));
}

QString OrderCommonFunction::getTicketTagDesktop(mds::OrderSide side)
{
    switch (side) {
    case mds::OrderSide::buy: return translate(QStringLiteral("buy_first_upper"));
    case mds::OrderSide::sell: return translate(QStringLiteral("sell_first_upper"));
    case mds::OrderSide::na: break;
    }
    return translate(QStringLiteral("flat"));
}

QString OrderCommonFunction::getPositionTagDesktop(mds::OrderSide side)
{
    switch (side) {
    case mds::OrderSide::buy: return translate(QStringLiteral("long"));
    case mds::OrderSide::sell: return translate(QStringLiteral("short"));
    case mds::OrderSide::na: break;
    }
    return translate(QStringLiteral("flat"));
}

QString OrderCommonFunction::getOrderType(mds::OrderType type)
{
    switch (type) {
    case mds::OrderType::stop: return translate(QStringLiteral("stop"));
    case mds::OrderType::limit: return translate(QStringLiteral("limit"));
    case mds::OrderType::threshold: return translate(QStringLiteral("behavior_type_threshold"));
    // A market order and one of no type share the market word after the switch.
    case mds::OrderType::market:
    case mds::OrderType::na: break;
    }
    return translate(QStringLiteral("behavior_type_market"));
}

QString OrderCommonFunction::formatOrderTime(const mds::Order &order, const QString &format)
{
    // Taken to UTC first so that adding the zone below shifts the shown hour once: with a timezone
    // of 120 minutes, 10:00 UTC is shown as 12:00.
    QDateTime time = order.time.toUTC();
    // The own server's times are instants, shown in its zone; a bridge's are its wall clock.
    if (AppConfigs::instance().serverKind == 0)
        time = time.addSecs(qint64(AppUtils::instance().timezone()) * 60);
    return TimeUtils::getFormatTimeByDate(time, format);
}

int OrderCommonFunction::comparePositionsBySymbol(const mds::NetPosition &a, const mds::NetPosition &b)
{
    // Positions without a resolved symbol sort by the code they carry themselves, so they still
    // fall in place among the others.
    const QString &left = a.symbol ? a.symbol->code : a.symbolCode;
    const QString &right = b.symbol ? b.symbol->code : b.symbolCode;
    return QString::compare(left, right, Qt::CaseSensitive);
}
