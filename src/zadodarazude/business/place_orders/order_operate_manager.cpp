/*
 * Closes tickets and positions, cancels orders, merges tickets and applies lines dragged on a
 * chart. An action usually picks its targets from the account's pools, words a question and
 * captures the session (client, account, token); the answer counts only while that capture still
 * matches. A detached coroutine then shows the loading overlay, awaits the pools and passes the
 * reply to the common order handling under its request number. A bulk action first announces
 * itself with a marker, and its single requests carry the marker's id. Dragged lines are checked
 * against the pools and handed to the data managers that send the change.
 */
#include "business/place_orders/order_operate_manager.h"

#include "business/books/numeric_sign.h"
#include "business/chart/chart_panel_books.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_data_manager.h"
#include "business/place_orders/ticket_operate_data_manager.h"
#include "business/place_orders/pending_order_registry.h"
#include "bridge/bridge_handoffs.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/ticket_operate_panel_screen.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using BatchBuilder = OrderOperateManager::BatchBuilder;

// The session and tracker as plain values, so that dialog callbacks and coroutines can copy them
// without holding on to the manager, which may be gone by the time they run. Both pointers are
// borrowed and must outlive any waiting dialog or request. Without a session the snapshot is a
// default one; without a tracker the shared instance answers.
struct Ctx {
    PlaceOrdersSession *session = nullptr;
    mds::QuoteFreshnessTracker *tracker = nullptr;

    OrderSessionSnapshot current() const { return session ? session->current() : OrderSessionSnapshot{}; }
    mds::QuoteFreshnessTracker &freshness() const
    {
        return tracker ? *tracker : mds::QuoteFreshnessTracker::instance();
    }
};

// The task is dropped, not awaited: a QCoro coroutine starts at once and runs on after its Task
// object is destroyed. Coroutines started this way therefore take their arguments by value, as a
// reference to a caller's local would dangle after the first suspension.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

// Null when the client has been destroyed, since a QPointer clears itself, and when its ams() is
// null or of another type. Callers look the pools up again after a wait instead of keeping the raw
// pointer.
ams::RavlenAMS *poolsOf(const QPointer<mds::RavlenClientBiz> &client)
{
    return client ? dynamic_cast<ams::RavlenAMS *>(client->ams()) : nullptr;
}

QString logTag()
{
    return PlaceOrdersCommand::logTag(AppConfigs::instance().serverKind);
}

void showAlert(const QString &text)
{
    UIUtils::showPlatformToast(text);
}

// Fills the "%s" markers left to right; a value is never searched again.
QString fillMarkers(const QString &text, const QStringList &values)
{
    // The output is built apart from the text, so a value that itself contains "%s" is not filled
    // again. Surplus values are dropped and surplus markers stay as they are: "a %s b %s" with the
    // single value "x" gives "a x b %s".
    QString out;
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        out += text.mid(from, at - from);
        out += value;
        from = at + 2;
    }
    out += text.mid(from);
    return out;
}

QString withoutLineBreaks(QString text)
{
    return text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// The blank between words; the languages written without one take none.
QString space()
{
    return LanguageUtils::usesWordSpacing() ? QStringLiteral(" ") : QString();
}

// The word brings its own trailing blank, so a message can put the marker directly before the next
// word and still read well when the filter is "all" and the marker is filled with nothing.
QString filterWord(bool profitable)
{
    return translate(profitable ? QStringLiteral("profitable") : QStringLiteral("losing")) + space();
}

// Zero and unknown (NaN, infinite) profits pass only the "all" filter.
bool passes(std::optional<bool> profitable, double floatingProfit)
{
    if (!profitable)
        return true;
    return numericSignOf(floatingProfit) == (*profitable ? NumericSign::positive : NumericSign::negative);
}

// NaN, infinite, zero and negative quantities all count as closed, so such a holding is not picked
// for a close.
bool isOpen(double quantity)
{
    return std::isfinite(quantity) && quantity > 0;
}

QString noTicketTip(std::optional<bool> profitable, const QString &symbolName)
{
    // The filter becomes part of the message key: a losing filter gives "no_losing_tickets"
    // without a symbol and "no_sym_losing_tickets" with one. The message tables need an entry for
    // each of these combinations, so a new filter word needs new entries too.
    const QString which = !profitable ? QStringLiteral("all") : *profitable ? QStringLiteral("profitable")
                                                                            : QStringLiteral("losing");
    if (symbolName.isEmpty())
        return fillMarkers(translate(QStringLiteral("no_%1_tickets").arg(which)), {translate(QStringLiteral("tickets"))});
    return fillMarkers(translate(QStringLiteral("no_sym_%1_tickets").arg(which)), {symbolName});
}

QString noPositionTip(std::optional<bool> profitable)
{
    const QString which = !profitable ? QStringLiteral("all") : *profitable ? QStringLiteral("profitable")
                                                                            : QStringLiteral("losing");
    // The same message as for tickets, with the word for positions filled in, so both texts change
    // when the table entry does.
    return fillMarkers(translate(QStringLiteral("no_%1_tickets").arg(which)), {translate(QStringLiteral("positions"))});
}

// Keeps the first occurrence of each id and the order of the list; going through the set alone
// would lose that order.
QStringList distinct(const QStringList &ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    return out;
}

// Whether the request that showed the overlay still owns a running timer: a timer that fired,
// was cancelled or was replaced by a newer request's means the overlay is no longer this batch's.
bool requestTimerLive(quint64 request)
{
    const TradeManager &trade = TradeManager::instance();
    return trade.requestOrderId == request && trade.requestOrderTimer && trade.requestOrderTimer->isActive();
}

// The marker went out and its echo will announce a bulk close that never comes; the user hears
// that nothing was closed.
void droppedAfterMarker(bool markerSent, bool bulkCancel, const QString &why)
{
    Log::w(QStringLiteral("[%1] bulk %2 dropped after its marker: %3; no request was sent")
               .arg(logTag(), bulkCancel ? QStringLiteral("cancel") : QStringLiteral("close"), why));
    if (markerSent && !bulkCancel)
        showAlert(translate(QStringLiteral("bulk_close_not_sent")));
}

// Every reply reaches the pending orders; only the first one and the first failure are shown.
QCoro::Task<> reportOne(ams::OrderFuture future, std::shared_ptr<std::pair<bool, bool>> flags, quint64 request)
{
    const ams::OrderResult result = co_await future;
    bool &reported = flags->first;
    bool &failed = flags->second;
    // A missing result is neither a success nor a failure here. For the replies ok, failed,
    // failed, the first is shown as the first reply, the second as the first failure, and the
    // third only reaches the pending orders. If the first reply already failed, the later ones
    // stay quiet whatever they say.
    const bool thisFailed = result && !result->ok;
    if (reported && !(thisFailed && !failed)) {
        // A reply that is not shown must still settle its pending order: through the handoff when
        // one is filled, otherwise through the registry. It leaves before the common handling, so
        // the request's overlay and messages are not touched a second time.
        if (result) {
            if (PendingOrdersHandoff *pending = PendingOrdersHandoff::filled())
                pending->requestAnswered(*result);
            else
                PendingOrderRegistry::instance().onAck(&*result);
        }
        co_return;
    }
    reported = true;
    failed = failed || thisFailed;
    if (result)
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
}

void reportBatchedSends(const std::vector<ams::OrderFuture> &requests, quint64 request)
{
    // One pair of flags is shared by all replies of the batch and lives until the last coroutine
    // lets go of it. Each future gets its own coroutine, so a slow reply does not hold back the
    // others.
    auto flags = std::make_shared<std::pair<bool, bool>>(false, false);
    for (const ams::OrderFuture &future : requests)
        detach(reportOne(future, flags, request));
}

using MarkerCall = OrderOperateManager::MarkerCall;

// Sends a batch in two stages: with a scope, the marker goes out and is awaited first, then the
// builder issues the single requests with the marker's id; without a scope the builder runs at
// once with an empty id. The parameters are taken by value because the coroutine outlives its
// caller.
QCoro::Task<> sendBatch(Ctx ctx, OrderSessionSnapshot captured, QStringList ids, BatchBuilder builder,
                        bool bulkCancel, std::optional<QString> scope, QString symbol, std::optional<QString> emptyTip)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    if (!pools)
        co_return;
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    QString bulkId;
    if (scope) {
        bulkId = ams::RavlenAMS::newBulkCloseId();
        const QString fullScope = OrderOperateManager::bulkScope(*scope, symbol);
        // The call lambdas refer to locals by reference, which holds because these live in this
        // coroutine's frame until the await below is over. The list of ids in the marker is the
        // one the caller captured before sending.
        QCoro::Task<mds::RequestResult> marker =
            OrderOperateManager::awaitMarker(bulkCancel ? MarkerCall([&] { return pools->sendBulkCancelMarker(captured.account, bulkId, fullScope, ids); })
                                   : MarkerCall([&] { return pools->sendBulkCloseMarker(captured.account, bulkId, fullScope, ids); }));
        const mds::RequestResult result = co_await std::move(marker);
        // After the wait the order of the checks matters. The timer comes first: if it is no
        // longer this request's, the overlay must not be ended from here. Then the session, and
        // only then the marker's own answer, because a reply from an earlier session should not be
        // shown as a result in the present one.
        if (!requestTimerLive(request)) {
            // The overlay belongs to the time-out or to a newer request.
            droppedAfterMarker(result.ok, bulkCancel, QStringLiteral("its request timed out or was replaced"));
            co_return;
        }
        if (!captured.sameAs(ctx.current())) {
            OrderCommonFunction::endRequest(request);
            // The user is told that nothing was closed only if the client that took the marker is
            // still the current one. A changed account or token on the same client still gets the
            // message; a replaced or destroyed client gets only the log line.
            const bool clientLives = captured.client && captured.client == ctx.current().client;
            droppedAfterMarker(result.ok && clientLives, bulkCancel,
                               QStringLiteral("the client, account or token changed"));
            co_return;
        }
        if (!result.ok) {
            OrderCommonFunction::dealOrderRestApiCallBack(&result, request);
            co_return;
        }
    }
    std::vector<ams::OrderFuture> requests;
    // The builder runs only now, so that no single request goes out ahead of an accepted marker.
    // Invalid futures are dropped because there is nothing to await on them; if none is left, the
    // overlay has to be ended here, as no reply will come to do it.
    for (ams::OrderFuture &future : builder(bulkId))
        if (future.isValid())
            requests.push_back(std::move(future));
    if (requests.empty()) {
        OrderCommonFunction::endRequest(request);
        if (emptyTip)
            showAlert(*emptyTip);
        co_return;
    }
    Log::i(QStringLiteral("[%1] batch of %2 close(s) sent, bulk id \"%3\"")
               .arg(logTag(), QString::number(requests.size()), bulkId));
    reportBatchedSends(requests, request);
}

// Without a scope each id is closed on its own and no marker is sent. With a scope the pools
// capture the closes first, and the marker announces just the captured ids, which may be fewer
// than were asked for. An empty list or missing pools end it silently.
void sendTicketCloses(Ctx ctx, const OrderSessionSnapshot &captured, const QStringList &ids,
                      std::optional<QString> scope, const QString &symbol, std::optional<QString> emptyTip)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    if (!pools || ids.isEmpty())
        return;
    const QString account = captured.account;
    if (!scope) {
        // The builder keeps the guarded client rather than the pools pointer and looks the pools
        // up when it runs; a client destroyed in between gives an empty batch.
        BatchBuilder build = [client = captured.client, account, ids](const QString &bulkId) {
            std::vector<ams::OrderFuture> sent;
            if (ams::RavlenAMS *now = poolsOf(client))
                for (const QString &id : ids)
                    sent.push_back(ams::OrderFuture::of(now->closeTicket(account, id, bulkId)));
            return sent;
        };
        detach(sendBatch(ctx, captured, ids, std::move(build), false, std::nullopt, symbol, emptyTip));
        return;
    }
    // Captured before the marker goes out, so the ids it announces and the closes the sender
    // issues afterwards come from the same moment, even if the pools change during the wait.
    auto [sender, capturedIds] = pools->captureTicketCloses(account, ids);
    const QString tip = emptyTip.value_or(noTicketTip(std::nullopt, QString()));
    if (capturedIds.isEmpty()) {
        showAlert(tip);
        return;
    }
    // A single ticket needs no announcement.
    if (capturedIds.size() == 1)
        scope.reset();
    BatchBuilder build = [sender = std::move(sender)](const QString &bulkId) { return sender(bulkId); };
    detach(sendBatch(ctx, captured, capturedIds, std::move(build), false, scope, symbol, tip));
}

void closeTicketsById(Ctx ctx, const OrderSessionSnapshot &captured, const QStringList &ids, const QString &emptyTip,
                      std::optional<bool> profitable, const QString &symbol)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    QStringList kept;
    if (pools) {
        // The filter is applied again because the ids were picked before the question was
        // answered. A ticket chosen as profitable at +5 that stands at -1 when the user says yes
        // is left out, as is one closed meanwhile or listed twice. Fewer tickets may therefore be
        // closed than the question counted.
        for (const QString &id : distinct(ids)) {
            const mds::Ticket *ticket = pools->positionPool().getTicket(captured.account, id);
            if (ticket && isOpen(ticket->openQty) && passes(profitable, ticket->floatingPL))
                kept << id;
        }
    }
    if (kept.isEmpty()) {
        showAlert(emptyTip);
        return;
    }
    sendTicketCloses(ctx, captured, kept, OrderOperateManager::scopeOf(profitable), symbol, emptyTip);
}

// The counterpart of closeTicketsById for net positions: it filters the codes again on the present
// quantity and profit, then lets the pools capture what is to be closed. The emptyTip is shown
// both when no position passes the filter and when the capture comes back without snapshots.
void closePositionsBySymbol(Ctx ctx, const OrderSessionSnapshot &captured, const QStringList &codes,
                            const QString &emptyTip, std::optional<bool> profitable)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    std::vector<mds::SymbolPtr> symbols;
    if (pools) {
        for (const QString &code : distinct(codes)) {
            const ams::Position *position = pools->positionPool().getPosition(captured.account, code);
            if (position && position->symbol && isOpen(position->quantity) && passes(profitable, position->floatingPL))
                symbols.push_back(position->symbol);
        }
    }
    if (symbols.empty()) {
        showAlert(emptyTip);
        return;
    }
    auto [snapshots, ticketIds] = pools->capturePositionCloses(captured.account, symbols);
    if (snapshots.empty()) {
        showAlert(emptyTip);
        return;
    }
    BatchBuilder build = [client = captured.client, account = captured.account,
                          snapshots = std::move(snapshots)](const QString &bulkId) {
        // Shared with the callbacks below, so that one called after the builder has returned still
        // finds a living vector. The batch gets a copy of what the vector holds at the return.
        auto sent = std::make_shared<std::vector<ams::OrderFuture>>();
        ams::RavlenAMS *now = poolsOf(client);
        if (!now)
            return *sent;
        for (const ams::PositionCloseSnapshot &snapshot : snapshots) {
            ams::RavlenAMS::PositionCloseOptions options;
            options.bulkCloseId = bulkId;
            options.snapshot = snapshot;
            options.onCloseRequest = [sent](ams::OrderFuture future) { sent->push_back(std::move(future)); };
            // Its overall result is not reported: each close it issues is.
            detach([](QCoro::Task<ams::OrderResult> task) -> QCoro::Task<> { co_await std::move(task); }(
                now->closePosition(account, snapshot.symbol, std::move(options))));
        }
        return *sent;
    };
    // Always announced, even for one position and for positions without tickets.
    detach(sendBatch(ctx, captured, ticketIds, std::move(build), false, OrderOperateManager::scopeOf(profitable),
                     QString(), emptyTip));
}

// Asks when the settings, a stale quote or several tickets call for it, else goes at once. A
// "yes" is taken only for the client, account and token of the moment the question was put.
void confirmBatchClose(Ctx ctx, QWidget *context, QString text, qsizetype count, bool stale,
                       std::function<void(const OrderSessionSnapshot &)> ok,
                       std::optional<QString> countedContent = std::nullopt, bool ticketUnit = true)
{
    // Only tickets count towards several. With fresh quotes and order confirmation switched off,
    // three tickets still bring up the question, while three positions (ticketUnit false) go at
    // once. When several holds, the counted text replaces the one passed in.
    const bool several = ticketUnit && count > 1;
    if (several)
        text = countedContent ? *countedContent
                              : fillMarkers(translate(QStringLiteral("close_multiple_tickets_tip")),
                                            {QString::number(count)});
    text = DialogUtil::orderContentWithQuoteFreshnessWarning(text, stale, ctx.freshness());
    const bool show = stale || several || (ctx.session && ctx.session->isOrderConfirm());
    const OrderSessionSnapshot captured = ctx.current();
    MovableAlertParams params;
    params.showAlert = show;
    params.contentAlign = several ? Qt::AlignLeading : Qt::AlignHCenter;
    params.okCallBack = [ctx, captured, ok = std::move(ok)] {
        if (!captured.sameAs(ctx.current())) {
            Log::i(QStringLiteral("[%1] close not sent: the session changed while it waited for its confirmation")
                       .arg(logTag()));
            showAlert(translate(QStringLiteral("order_session_changed")));
            return;
        }
        ok(captured);
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(context ? context : Navigator::root(), text, std::move(params));
}

// A non-empty ticket list selects closing by ticket, and symNames is then ignored; otherwise the
// symbol codes are closed as positions. Callers fill exactly one of the two lists and have already
// dealt with the case where nothing is left to close.
void confirmThenCloseAll(Ctx ctx, QWidget *context, const QString &text, std::optional<bool> profitable,
                         const QString &emptyTip, const QStringList &ticketIds, const QStringList &symNames)
{
    const bool byTickets = !ticketIds.isEmpty();
    QStringList symbols = symNames;
    if (byTickets) {
        symbols.clear();
        const OrderSessionSnapshot now = ctx.current();
        // The tickets are turned into their symbol codes only for the quote check. One stale
        // symbol among them is enough to bring up the question for the whole batch. A ticket that
        // has left the pools adds no code.
        if (ams::RavlenAMS *pools = poolsOf(now.client))
            for (const QString &id : ticketIds)
                if (const mds::Ticket *ticket = pools->positionPool().getTicket(now.account, id))
                    symbols << (ticket->symbol ? ticket->symbol->code : ticket->symbolCode);
    }
    const bool stale = DialogUtil::requiresAnyQuoteFreshnessConfirm(symbols, ctx.freshness());
    const qsizetype count = byTickets ? ticketIds.size() : symNames.size();
    if (byTickets)
        confirmBatchClose(ctx, context, text, count, stale,
                          [ctx, ticketIds, emptyTip, profitable](const OrderSessionSnapshot &captured) {
                              closeTicketsById(ctx, captured, ticketIds, emptyTip, profitable, QString());
                          });
    else
        confirmBatchClose(
            ctx, context, text, count, stale,
            [ctx, symNames, emptyTip, profitable](const OrderSessionSnapshot &captured) {
                closePositionsBySymbol(ctx, captured, symNames, emptyTip, profitable);
            },
            std::nullopt, false);
}

// The single close, with optional price limit and slippage; the empty id marks it as belonging to
// no bulk. When the pools give no result there is nothing to report, but the overlay must still be
// ended.
QCoro::Task<> closeTicket(OrderSessionSnapshot captured, QString ticketId, double quantity,
                          std::optional<double> limitPrice, std::optional<double> slippage)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    if (!pools)
        co_return;
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    ams::RavlenAMS::CloseOptions options;
    options.closeQuantity = quantity;
    options.limitPrice = limitPrice;
    options.slippage = slippage;
    const ams::OrderResult result = co_await pools->closeTicket(captured.account, ticketId, QString(), options);
    if (result)
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    else
        OrderCommonFunction::endRequest(request);
}

// Lots written with 14 decimals and read back: the noise of the typed text's binary form goes.
double fourteenDecimals(double value)
{
    // For example 0.1 + 0.2 is held as 0.30000000000000004; with 14 decimals it is written
    // 0.30000000000000 and read back as 0.3.
    return QString::number(value, 'f', 14).toDouble();
}

} // namespace

OrderOperateManager::OrderOperateManager(PlaceOrdersSession *session, mds::QuoteFreshnessTracker *tracker)
    : _session(session), _tracker(tracker)
{
}

// Turns both ways a marker can throw, when the request is created and while it is awaited, into an
// ordinary failed result. An exception leaving the detached sendBatch would skip its later steps
// and leave the overlay to its timer; this way the caller has one failure path.
QCoro::Task<mds::RequestResult> OrderOperateManager::awaitMarker(MarkerCall call)
{
    const mds::RequestResult failed{false, translate(QStringLiteral("request_failed")), Json::object()};
    // Optional because there is no task to hold when the call itself throws.
    std::optional<QCoro::Task<mds::RequestResult>> task;
    try {
        task.emplace(call());
    } catch (...) {
        Log::w(QStringLiteral("[%1] the bulk marker's request threw").arg(logTag()));
        co_return failed;
    }
    std::optional<mds::RequestResult> result;
    try {
        result = co_await std::move(*task);
    } catch (...) {
        Log::w(QStringLiteral("[%1] the bulk marker's request threw while awaited").arg(logTag()));
    }
    co_return result.value_or(failed);
}

// Index 0 is the profitable entry and 1 the losing one; any other index, negative ones too, means
// no filter. A menu whose entries are reordered has to be changed together with this.
std::optional<bool> OrderOperateManager::profitableOfMenuIndex(int index)
{
    if (index == 0)
        return true;
    if (index == 1)
        return false;
    return std::nullopt;
}

QString OrderOperateManager::scopeOf(std::optional<bool> profitable)
{
    if (!profitable)
        return QStringLiteral("all");
    return *profitable ? QStringLiteral("profit") : QStringLiteral("loss");
}

QString OrderOperateManager::bulkScope(const QString &scope, const QString &symbolCode)
{
    if (symbolCode.isEmpty())
        return scope;
    // Encoding the code keeps a colon inside it apart from the separator. The listed characters
    // stay as they are, as do letters, digits and "-._~", which is the set JavaScript's
    // encodeURIComponent leaves alone. Scope "profit" with "EUR/USD" becomes "profit:EUR%2FUSD".
    return scope + QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(symbolCode, "!~*'()"));
}

// Closes the tickets of the one held position that pass the filter. The ids are picked here for
// the count in the question and filtered again in closeTicketsById after the answer. The symbol's
// code goes along so that a bulk marker names it in its scope.
void OrderOperateManager::closePosition(QWidget *context, std::optional<bool> profitable)
{
    if (!position)
        return;
    const Ctx ctx{_session, _tracker};
    const QString code = position->symbol ? position->symbol->code : position->sym;
    QStringList ids;
    for (const auto &[id, held] : position->tickets)
        if (held && isOpen(held->openQty) && passes(profitable, held->floatingPL))
            ids << id;
    const QString name = position->symbol ? position->symbol->displayName() : mds::displayNameOf(code);
    const QString emptyTip = noTicketTip(profitable, name);
    if (ids.isEmpty()) {
        showAlert(emptyTip);
        return;
    }
    const QString nameWithCode = mds::displayNameOf(code, true);
    const QString countedKey = !profitable ? QStringLiteral("close_sym_multiple_tickets_tip")
                               : *profitable ? QStringLiteral("close_sym_profitable_tickets_tip")
                                             : QStringLiteral("close_sym_losing_tickets_tip");
    const QString counted = LanguageUtils::formatString(
        translate(countedKey), {{QStringLiteral("symbol"), nameWithCode}, {QStringLiteral("count"), QString::number(ids.size())}});
    // With a filter the counted text is used even for one ticket, since the plain question does
    // not say which kind is closed. Without a filter the plain text serves a single ticket, and
    // confirmBatchClose swaps in the counted one for more.
    const QString single =
        profitable ? counted
                   : withoutLineBreaks(fillMarkers(translate(QStringLiteral("close_ticket_position_tip")),
                                                   {space(), nameWithCode, QString(), space()}));
    const bool stale = DialogUtil::requiresQuoteFreshnessConfirm(code, ctx.freshness());
    confirmBatchClose(
        ctx, context, single, ids.size(), stale,
        [ctx, ids, emptyTip, profitable, code](const OrderSessionSnapshot &captured) {
            closeTicketsById(ctx, captured, ids, emptyTip, profitable, code);
        },
        counted);
}

// Gathers the open tickets of all positions in the account, whatever their symbol. The filter
// looks at each ticket's own profit, so a losing ticket inside a profitable position is left out
// when only profitable ones are wanted.
void OrderOperateManager::closeTicketModeAllPosition(QWidget *context, std::optional<bool> profitable)
{
    const Ctx ctx{_session, _tracker};
    const QString tip = noTicketTip(profitable, QString());
    const OrderSessionSnapshot now = ctx.current();
    QStringList ids;
    if (ams::RavlenAMS *pools = poolsOf(now.client))
        for (const ams::Position *held : pools->positionPool().getAllPositions(now.account))
            for (const auto &[id, ticketHeld] : held->tickets)
                if (ticketHeld && isOpen(ticketHeld->openQty) && passes(profitable, ticketHeld->floatingPL))
                    ids << id;
    if (ids.isEmpty()) {
        showAlert(tip);
        return;
    }
    const QString text = withoutLineBreaks(fillMarkers(
        translate(QStringLiteral("close_ticket_position_tip")),
        {QString(), QString(), profitable ? space() : QString(), profitable ? filterWord(*profitable) : space()}));
    confirmThenCloseAll(ctx, context, text, profitable, tip, ids, {});
}

// Here the filter looks at the position's overall profit, not at that of its tickets, and the list
// holds symbol codes. Positions without a symbol are skipped because the close is asked for by
// symbol.
void OrderOperateManager::closePositionModeAllPosition(QWidget *context, std::optional<bool> profitable)
{
    const Ctx ctx{_session, _tracker};
    const QString tip = noPositionTip(profitable);
    const OrderSessionSnapshot now = ctx.current();
    QStringList codes;
    if (ams::RavlenAMS *pools = poolsOf(now.client))
        for (const ams::Position *held : pools->positionPool().getAllPositions(now.account))
            if (held->symbol && isOpen(held->quantity) && passes(profitable, held->floatingPL))
                codes << held->symbol->code;
    if (codes.isEmpty()) {
        showAlert(tip);
        return;
    }
    const QString text = withoutLineBreaks(
        fillMarkers(translate(QStringLiteral("close_position_tip")),
                    {profitable ? space() : QString(), profitable ? filterWord(*profitable) : space()}));
    confirmThenCloseAll(ctx, context, text, profitable, tip, {}, codes);
}

// Sends the held tickets' closes without a question of its own, so a caller that wants one must
// ask before. With isBulk the scope is "selected".
void OrderOperateManager::closeTickets(bool isBulk)
{
    QStringList ids;
    QSet<QString> symbols;
    for (const mds::Ticket &held : tickets) {
        ids << held.tktId;
        symbols.insert(held.symbol ? held.symbol->code : held.symbolCode);
    }
    // The symbol is named only when all the tickets share it: two tickets of one symbol give the
    // scope "selected:" followed by its code, two of different symbols plain "selected".
    const QString symbol = symbols.size() == 1 ? *symbols.cbegin() : QString();
    sendTicketCloses(Ctx{_session, _tracker}, Ctx{_session, _tracker}.current(), distinct(ids),
                     isBulk ? std::optional(QStringLiteral("selected")) : std::nullopt, symbol, std::nullopt);
}

void OrderOperateManager::closeTicketByPanelEntry(QWidget *context)
{
    if (!ticket)
        return;
    // Without a filled panel the request does nothing. The panel is opened on its closing page for
    // a single ticket.
    if (TicketOperatePanelScreen *panel = TicketOperatePanelScreen::filled())
        panel->openTicketOperatePanel(context ? context : Navigator::root(), *ticket,
                                      TicketOperatePanelScreen::closePage);
}

// Closes the ticket wholly or in part, as the items say. The quantity is worked out first, then
// checked, and the question is put last; each failed check shows its reason and sends nothing. A
// ticket without its symbol is ignored, as lot size and limits come from there.
void OrderOperateManager::_closeTicketWithInputs(QWidget *context, const QString &text,
                                                 const std::vector<PlaceOrdersItemModel> &items,
                                                 std::optional<double> limitPrice)
{
    if (!ticket || !ticket->symbol)
        return;
    const Ctx ctx{_session, _tracker};
    const mds::Symbol &symbol = *ticket->symbol;
    const bool tradeByLots = _session && _session->isTradeByLots();
    const double lotSize = OrderCommonFunction::handlingLotSize(symbol.lotSize);
    const int decimals = SymbolUtils::calSizeMaxDecimalBySymbol(&symbol);
    // Without a quantity item the whole open quantity is closed, and the lots are derived from it
    // for the checks below.
    double closeQuantity = ticket->openQty;
    double lots = fourteenDecimals(closeQuantity / lotSize);
    bool smallClose = false;
    std::optional<double> slippage;
    for (const PlaceOrdersItemModel &item : items) {
        if (item.type == PlaceOrdersItemType::quantity) {
            lots = fourteenDecimals(item.doubleValue());
            // The bridges close a remainder below the minimum lot; the own server does not.
            smallClose = AppConfigs::instance().serverKind > 0 && lots > 0 && lots < symbol.minimumLot;
            // The item's value is in lots: 0.3 lots at a lot size of 100000 make a quantity of
            // 30000. The result is fitted to the symbol's size decimals, except for a small close,
            // which keeps the exact product.
            closeQuantity = lots * lotSize;
            if (!smallClose)
                closeQuantity = DoubleFit::precision(closeQuantity, decimals);
        } else if (item.type == PlaceOrdersItemType::slippage) {
            slippage = PlaceOrdersItemModel::readDecimal(item.content);
        }
    }
    if (closeQuantity == 0) {
        showAlert(InputTipUtils::errorTipText(tradeByLots ? QStringLiteral("lot_size")
                                                          : QStringLiteral("trading_quantity")));
        return;
    }
    if (NumberUtil::compareDouble(closeQuantity, ticket->openQty) > 0) {
        UIUtils::showToast(translate(QStringLiteral("order_size_less_equal_ticket_tip")));
        return;
    }
    // The editor applies the same limits as the input field and words its messages in the unit the
    // trader uses, so it gets lots or quantity accordingly. The fields have to be set before
    // updateInput.
    LotsQtyEditorDataModel editor(symbol);
    editor.isLots = tradeByLots;
    editor.inputValue = tradeByLots ? lots : closeQuantity;
    // Judged with all its decimals, as the place-order command does.
    editor.inputDecimals = std::max<qint64>(
        editor.inputDecimals, std::min(StringUtils::calculateDecimalPlaces(fourteenDecimals(*editor.inputValue)), 14));
    editor.unit.clear();
    editor.updateInput();
    std::optional<QString> tip;
    // The first tip found is the one shown: minimum, maximum, then step. A small close skips only
    // the minimum. Closing the full quantity skips the step, so a ticket of 0.15 lots with a step
    // of 0.1 can still be closed whole, while 0.12 of it is judged.
    if (!smallClose)
        tip = editor.lessThanMinInputTip();
    if (!tip)
        tip = editor.moreThanMaxInputTip();
    if (!tip && !DoubleComparison::equalTo(closeQuantity, ticket->openQty))
        tip = editor.inputNotMultipleOfTip();
    if (tip) {
        UIUtils::showToast(*tip);
        return;
    }
    const bool stale = DialogUtil::requiresQuoteFreshnessConfirm(symbol.code, ctx.freshness());
    const OrderSessionSnapshot captured = ctx.current();
    MovableAlertParams params;
    params.showAlert = stale || (_session && _session->isOrderConfirm());
    // Everything the close needs is copied into the callback, ticket id and quantity included. The
    // manager's ticket may change or the manager go away while the question is open without
    // altering what was confirmed.
    params.okCallBack = [ctx, captured, ticketId = ticket->tktId, closeQuantity, limitPrice, slippage] {
        if (!captured.sameAs(ctx.current())) {
            Log::i(QStringLiteral("[%1] close not sent: the session changed while it waited for its confirmation")
                       .arg(logTag()));
            showAlert(translate(QStringLiteral("order_session_changed")));
            return;
        }
        detach(closeTicket(captured, ticketId, closeQuantity, limitPrice, slippage));
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(
        context ? context : Navigator::root(),
        DialogUtil::orderContentWithQuoteFreshnessWarning(text, stale, ctx.freshness()), std::move(params));
}

// ---- cancels, merges and the chart's dragged lines

namespace {

QString codeOfOrder(const mds::Order &order)
{
    return order.symbol ? order.symbol->code : order.symbolCode;
}

QString codeOfTicket(const mds::Ticket &ticket)
{
    return ticket.symbol ? ticket.symbol->code : ticket.symbolCode;
}

// A cancel that waited for a "yes" goes only under the session it was asked in.
bool stillSame(const Ctx &ctx, const OrderSessionSnapshot &captured, const char *what)
{
    if (captured.sameAs(ctx.current()))
        return true;
    Log::i(QStringLiteral("[%1] %2 not sent: the session changed while it waited for its confirmation")
               .arg(logTag(), QString::fromLatin1(what)));
    showAlert(translate(QStringLiteral("order_session_changed")));
    return false;
}

// The order is held by value across the wait, since the pools' own copy may change or vanish
// meanwhile. The snapshot supplies only the client here; the order is passed on as it was
// confirmed.
QCoro::Task<> sendCancel(OrderSessionSnapshot captured, mds::Order order)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    if (!pools)
        co_return;
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    const ams::OrderResult result = co_await pools->cancelOrder(std::move(order));
    if (result)
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    else
        OrderCommonFunction::endRequest(request);
}

QCoro::Task<> sendMerge(OrderSessionSnapshot captured, mds::SymbolPtr symbol, QStringList ids,
                        std::function<void()> callback)
{
    ams::RavlenAMS *pools = poolsOf(captured.client);
    if (!pools)
        co_return;
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    const mds::RequestResult result = co_await pools->mergeTickets(captured.account, std::move(symbol), ids);
    OrderCommonFunction::dealOrderRestApiCallBack(&result, request);
    // Called after the reply has been handled, on success and on failure alike, so it must not be
    // read as a sign that the merge went through. It is not called when the pools were missing.
    if (callback)
        callback();
}

// The line comes from the chart page: only a finite price counts.
bool finitePrice(const ChartPanelBooks &line)
{
    if (std::isfinite(line.price))
        return true;
    Log::w(QStringLiteral("[%1] dragged line of \"%2\" ignored: its price is no number").arg(logTag(), line.id));
    return false;
}

} // namespace

void OrderOperateManager::cancelOrders(QWidget *context, const std::vector<mds::Order> &orders,
                                       const QString &bulkScope)
{
    // Counted once by client order id; a later copy replaces an earlier one in its place.
    std::vector<mds::Order> distinctOrders;
    // Maps each client order id to its place in the list. For A, B and a newer A the list becomes
    // the newer A followed by B, so the count in the question and the number of requests are both
    // two.
    QHash<QString, size_t> placeOf;
    for (const mds::Order &held : orders) {
        const auto at = placeOf.constFind(held.clOrdId);
        if (at != placeOf.cend()) {
            distinctOrders[*at] = held.getClone();
        } else {
            placeOf.insert(held.clOrdId, distinctOrders.size());
            distinctOrders.push_back(held.getClone());
        }
    }
    const Ctx ctx{_session, _tracker};
    const OrderSessionSnapshot captured = ctx.current();
    if (distinctOrders.empty() || !poolsOf(captured.client))
        return;
    const bool several = distinctOrders.size() > 1;
    const QString text = !several ? _getCloseOrderContent(distinctOrders.front())
                         : bulkScope == QLatin1String("all")
                             ? translate(QStringLiteral("cancel_all_orders_tip"))
                             : fillMarkers(translate(QStringLiteral("cancel_multiple_orders_tip")),
                                           {QString::number(distinctOrders.size())});
    MovableAlertParams params;
    // Several orders are asked about whatever the setting says; a single one only when order
    // confirmation is on.
    params.showAlert = several || (_session && _session->isOrderConfirm());
    params.contentAlign = several ? Qt::AlignLeading : Qt::AlignHCenter;
    params.okCallBack = [ctx, captured, distinctOrders, bulkScope] {
        if (!stillSame(ctx, captured, "cancel"))
            return;
        // One order goes as a plain cancel without a marker, as a lone ticket close does. From two
        // on, the marker and the common bulk id are used.
        if (distinctOrders.size() == 1) {
            detach(sendCancel(captured, distinctOrders.front()));
            return;
        }
        QStringList ids;
        // The marker lists the ticket id where the order has one and the client order id
        // otherwise.
        for (const mds::Order &held : distinctOrders)
            ids << (held.tktId.isEmpty() ? held.clOrdId : held.tktId);
        BatchBuilder build = [client = captured.client, distinctOrders](const QString &bulkId) {
            std::vector<ams::OrderFuture> sent;
            if (ams::RavlenAMS *now = poolsOf(client))
                for (const mds::Order &held : distinctOrders)
                    sent.push_back(ams::OrderFuture::of(now->cancelOrder(held, bulkId)));
            return sent;
        };
        detach(sendBatch(ctx, captured, ids, std::move(build), true, bulkScope, QString(), std::nullopt));
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(context ? context : Navigator::root(), text, std::move(params));
}

void OrderOperateManager::cancelOrder(const mds::Order &order, PlaceOrdersSession *session)
{
    // The manager is a local and is gone when this returns, possibly with the question still open.
    // That works because the callback made in _cancelOrder copies the order, session and snapshot
    // and does not capture the manager.
    OrderOperateManager manager(session);
    manager.order = order;
    manager._cancelOrder(Navigator::root());
}

void OrderOperateManager::_cancelOrder(QWidget *context)
{
    if (!order)
        return;
    const Ctx ctx{_session, _tracker};
    const OrderSessionSnapshot captured = ctx.current();
    MovableAlertParams params;
    params.showAlert = _session && _session->isOrderConfirm();
    params.okCallBack = [ctx, captured, toCancel = *order] {
        if (stillSame(ctx, captured, "cancel"))
            detach(sendCancel(captured, toCancel));
    };
    DialogUtilDesktop::openMovableAlertInfoDialog(context ? context : Navigator::root(), _getCloseOrderContent(),
                                                  std::move(params));
}

// Cancels without a question, under the session of this moment. An order passed in takes
// precedence over the manager's own; with neither, nothing happens.
void OrderOperateManager::_cancelOrderReq(std::optional<mds::Order> toCancel)
{
    if (!toCancel)
        toCancel = order;
    if (toCancel)
        detach(sendCancel(Ctx{_session, _tracker}.current(), *toCancel));
}

// The order is named by its client order id where the account trades net positions and by its
// ticket id elsewhere. The argument takes precedence over the manager's own order, and with
// neither the marker is filled with an empty text.
QString OrderOperateManager::_getCloseOrderContent(std::optional<mds::Order> toCancel) const
{
    if (!toCancel)
        toCancel = order;
    const bool positionMode = _session && _session->executionMode() == mds::ExecutionMode::position;
    if (positionMode)
        return fillMarkers(translate(QStringLiteral("cancel_order_tip")), {toCancel ? toCancel->clOrdId : QString()});
    return fillMarkers(translate(QStringLiteral("cancel_ticket_tip")), {toCancel ? toCancel->tktId : QString()});
}

void OrderOperateManager::mergeTickets(std::function<void()> callback)
{
    // The first ticket's symbol is sent for the whole merge, so the list is expected to hold
    // tickets of one symbol.
    if (tickets.empty() || !tickets.front().symbol)
        return;
    QStringList ids;
    for (const mds::Ticket &held : tickets)
        ids << held.tktId;
    detach(sendMerge(Ctx{_session, _tracker}.current(), tickets.front().symbol, ids, std::move(callback)));
}

// Applies a dragged order line. False means the new price was not taken and the line should go
// back; true also covers the call without an order, where there is nothing to undo.
bool OrderOperateManager::modifyOrder(const std::optional<mds::Order> &dragged, const ChartPanelOrder &line,
                                      PlaceOrdersSession *session)
{
    if (!dragged)
        return true;
    // Acted on only as the signed-in account's pools hold it.
    const OrderSessionSnapshot now = session ? session->current() : OrderSessionSnapshot{};
    ams::RavlenAMS *pools = poolsOf(now.client);
    // Looked up afresh, because the chart's copy may be older than the order and may belong to
    // another account. The changes are made to a clone of the held order, so the pools keep the
    // old price until the server answers.
    const std::optional<mds::Order> held =
        pools && dragged->account == now.account ? pools->orderPool().getOrder(now.account, dragged->clOrdId)
                                                 : std::nullopt;
    if (!held) {
        Log::i(QStringLiteral("[%1] dragged line of order \"%2\" ignored: no such order in the account's pools")
                   .arg(logTag(), dragged->clOrdId));
        return false;
    }
    if (!finitePrice(line))
        return false;
    const SymbolModel *row = symbolMap().find(codeOfOrder(*held));
    if (!row) {
        // Nothing is sent: the line must not stay at a price that was not applied.
        UIUtils::showToast(QStringLiteral("symbol is null."));
        return false;
    }
    mds::Order changed = held->getClone();
    ChartPanelOrder rounded = line;
    // The price under the mouse has more digits than the symbol allows, so it is fitted to the
    // symbol's decimals, or to the market watch row's when the order has no symbol attached.
    rounded.setPriceWithPx(changed.symbol ? changed.symbol->priceDecimals : row->dec, line.price);
    const double price = rounded.price;
    if (changed.type == mds::OrderType::stop) {
        changed.stopPx = price;
        // The bridges keep a stop order's trigger as its price.
        if (AppConfigs::instance().serverKind > 0)
            changed.px = price;
    } else {
        changed.px = price;
        if (changed.type == mds::OrderType::threshold) {
            // The dragged price is the upper bound of a buy and the lower bound of a sell; px2 is
            // the other one. With px2 at 1.12, dragging to 1.10 is refused for a buy (1.10 is not
            // above 1.12) but accepted for a sell. Equal bounds are refused too.
            const bool buy = changed.side == mds::OrderSide::buy;
            const double upper = buy ? price : changed.px2;
            const double lower = buy ? changed.px2 : price;
            if (NumberUtil::compareDouble(upper, lower) <= 0) {
                showAlert(translate(QStringLiteral("invalid_upper_or_lower_bound")));
                return false;
            }
        }
    }
    // With no items the changed copy goes on as it stands, so the bounds had to be checked here.
    // Its answer also decides whether the line may stay.
    return OrderOperateDataManager::modifyOrder(changed, {}, std::nullopt, {}, session);
}

// Applies a dragged stop-loss or take-profit line of a ticket, under the same rules as
// modifyOrder: the ticket must be held in the current account, the price finite and the symbol in
// the market watch. False means nothing was taken over.
bool OrderOperateManager::modifyTicket(const std::optional<mds::Ticket> &dragged, const ChartPanelTicket &line,
                                       PlaceOrdersSession *session)
{
    if (!dragged)
        return true;
    const OrderSessionSnapshot now = session ? session->current() : OrderSessionSnapshot{};
    ams::RavlenAMS *pools = poolsOf(now.client);
    const mds::Ticket *held = pools ? pools->positionPool().getTicket(now.account, dragged->tktId) : nullptr;
    if (!held) {
        Log::i(QStringLiteral("[%1] dragged line of ticket \"%2\" ignored: no such ticket in the account's pools")
                   .arg(logTag(), dragged->tktId));
        return false;
    }
    if (!finitePrice(line))
        return false;
    const mds::Ticket ticket = held->getClone();
    const SymbolModel *row = symbolMap().find(codeOfTicket(ticket));
    if (!row) {
        UIUtils::showToast(QStringLiteral("symbol is null."));
        return false;
    }
    const int decimals = ticket.symbol ? ticket.symbol->priceDecimals : row->dec;
    // Both levels start from the present values, because the change sends the pair: with sl 1.0950
    // and tp 1.1100, dragging the TP line to 1.1150 sends 1.0950 and 1.1150. Where the ticket has
    // a summary, its levels take precedence over the ticket's own.
    double sl = DoubleFit::precision(ticket.summary ? ticket.summary->sl : ticket.sl, decimals);
    double tp = DoubleFit::precision(ticket.summary ? ticket.summary->tp : ticket.tp, decimals);
    ChartPanelTicket rounded = line;
    rounded.setPriceWithPx(decimals, line.price);
    if (line.type == QLatin1String("TP")) {
        tp = rounded.price;
    } else if (line.type == QLatin1String("SL")) {
        sl = rounded.price;
    } else {
        // A line marked INVALID is refused with a message; any other unknown type is refused
        // without one.
        if (line.type == QLatin1String("INVALID"))
            showAlert(translate(QStringLiteral("invalid_sl_or_tp")));
        return false;
    }
    return TicketOperateDataManager::modifyTicket(ticket, {}, {}, sl, tp, session);
}
