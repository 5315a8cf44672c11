/*
 * Turns order events into notice lines in two stages. The adapter reduces raw order fields to an
 * OrderNotice with an action, an outcome and typed details, and the renderer makes text from it
 * for a given language, time offset and lot preference. Those choices are applied only when
 * rendering, so one notice can be rendered again under other settings. Bulk notices branch off
 * early and carry a scope string that the renderer parses.
 */
#include "business/place_orders/order_notice.h"

#include "foundation/languages/language_state.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"

#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QRegularExpression>
#include <QUrl>

QString eventLabelOf(ExecEventMsgType event)
{
    // There is no default case, so a compiler that checks enum switches can point out a new event.
    // The return after the switch covers values outside the enum.
    switch (event) {
    case ExecEventMsgType::na: return {};
    case ExecEventMsgType::enter: return QStringLiteral("Enter");
    case ExecEventMsgType::partFilled:
    case ExecEventMsgType::filled: return QStringLiteral("Filled");
    case ExecEventMsgType::haveCanceled:
    case ExecEventMsgType::haveReplaced: return QStringLiteral("X");
    case ExecEventMsgType::cancel: return QStringLiteral("Cancel");
    case ExecEventMsgType::replace: return QStringLiteral("Replace");
    case ExecEventMsgType::rejected:
    case ExecEventMsgType::rejectEnter: return QStringLiteral("Reject Enter");
    case ExecEventMsgType::rejectCancel: return QStringLiteral("Reject Cancel");
    case ExecEventMsgType::rejectReplace: return QStringLiteral("Reject Replace");
    case ExecEventMsgType::distributed: return QStringLiteral("Distributed");
    case ExecEventMsgType::allocated: return QStringLiteral("Allocated");
    case ExecEventMsgType::merged: return QStringLiteral("Merged");
    }
    return {};
}

bool isDealComplete(ExecEventMsgType event)
{
    // A partial fill counts too, so true does not mean that the whole order quantity was dealt.
    return event == ExecEventMsgType::partFilled || event == ExecEventMsgType::filled
           || event == ExecEventMsgType::allocated || event == ExecEventMsgType::distributed
           || event == ExecEventMsgType::merged;
}

QString toString(NoticeAction action)
{
    // The enum value is the index, so the names must keep the declaration order of NoticeAction. A
    // new action needs an entry here and a row in the table of statusKeyOf.
    static const char *const names[] = {"open", "close", "pending", "cancel", "replace",
                                        "sltp", "liquidation", "system", "unknown"};
    return QStringLiteral("NoticeAction.") + QLatin1String(names[int(action)]);
}

QString toString(NoticeOutcome outcome)
{
    // Indexed by the enum value as well, so this order must match NoticeOutcome.
    static const char *const names[] = {"sent", "filled", "partFilled", "done", "failed"};
    return QStringLiteral("NoticeOutcome.") + QLatin1String(names[int(outcome)]);
}

NoticeTime NoticeTime::fromServerWallClock(const QDateTime &wallClock, int offsetMinutes)
{
    const QTime t = wallClock.time();
    // The clock digits are first labelled as UTC without being shifted, whatever time zone the
    // argument carries, and the offset is then taken off. With 480 minutes, a server clock of
    // 10:00:00 becomes the instant 02:00:00 UTC.
    const QDateTime asUtc(wallClock.date(), QTime(t.hour(), t.minute(), t.second(), t.msec()), Qt::UTC);
    return {asUtc.addSecs(-qint64(offsetMinutes) * 60)};
}

NoticeTime NoticeTime::fromInstant(const QDateTime &time)
{
    // The instant stays the same and only its representation changes, whereas fromServerWallClock
    // reinterprets the digits.
    return {time.toUTC()};
}

// ---- adapter

NoticeAction OrderNoticeAdapter::actionOf(ExecEventMsgType event, bool hasTicket, mds::OrderTagType tag,
                                          mds::OrderType orderType, TicketActionType shownAction)
{
    using E = ExecEventMsgType;
    // The first match wins, so the order of these tests is part of the result. A liquidation tag
    // outranks everything below, even a merged or allocated event.
    if (tag == mds::OrderTagType::liquidation)
        return NoticeAction::liquidation;
    if (event == E::allocated || event == E::distributed || event == E::merged)
        return NoticeAction::system;
    // A threshold order without a ticket is not a stop loss or take profit change and goes on to
    // the tests below.
    if (orderType == mds::OrderType::threshold && hasTicket)
        return NoticeAction::sltp;
    // The shown action is asked before the event, so cancel and replace are reached only when it
    // is neither open nor close.
    if (shownAction == TicketActionType::open)
        return NoticeAction::open;
    if (shownAction == TicketActionType::close)
        return NoticeAction::close;
    // A rejected cancel is still a cancel here; that it failed is told by outcomeOf.
    if (event == E::cancel || event == E::haveCanceled || event == E::rejectCancel)
        return NoticeAction::cancel;
    if (event == E::replace || event == E::haveReplaced || event == E::rejectReplace)
        return NoticeAction::replace;
    if (orderType == mds::OrderType::limit || orderType == mds::OrderType::stop)
        return NoticeAction::pending;
    return NoticeAction::unknown;
}

NoticeOutcome OrderNoticeAdapter::outcomeOf(ExecEventMsgType event)
{
    using E = ExecEventMsgType;
    // Cancel and replace count as sent, like an entered order, while haveCanceled and haveReplaced
    // are done. The action says what was asked and the outcome how far it got, so the two are
    // worked out separately.
    switch (event) {
    case E::partFilled: return NoticeOutcome::partFilled;
    case E::filled:
    case E::distributed:
    case E::allocated:
    case E::merged: return NoticeOutcome::filled;
    case E::haveCanceled:
    case E::haveReplaced: return NoticeOutcome::done;
    case E::rejected:
    case E::rejectEnter:
    case E::rejectCancel:
    case E::rejectReplace: return NoticeOutcome::failed;
    case E::na:
    case E::enter:
    case E::cancel:
    case E::replace: return NoticeOutcome::sent;
    }
    return NoticeOutcome::sent;
}

std::optional<NoticePendingType> OrderNoticeAdapter::pendingTypeOf(mds::OrderType orderType)
{
    if (orderType == mds::OrderType::limit)
        return NoticePendingType::limit;
    if (orderType == mds::OrderType::stop)
        return NoticePendingType::stop;
    // Without a pending type statusKeyOf goes straight to its general table, and the order type
    // placeholder is not filled in.
    return std::nullopt;
}

std::optional<NoticeQuantity> OrderNoticeAdapter::quantityOf(std::optional<double> quantity,
                                                             std::optional<double> lotSize)
{
    if (!quantity)
        return std::nullopt;
    NoticeQuantity result;
    result.quantity = *quantity;
    // Lots stay unset when the lot size is missing or not positive, which avoids dividing by 0 and
    // makes the renderer show the plain quantity. A quantity of 50000 with a lot size of 100000
    // gives 0.5 lots.
    if (lotSize && *lotSize > 0)
        result.lots = *quantity / *lotSize;
    return result;
}

NoticePrice OrderNoticeAdapter::priceOf(NoticeAction action, NoticeOutcome outcome, mds::OrderType orderType,
                                        double price, double price2, double stopLoss, double takeProfit, int decimals)
{
    // The action is tested before the outcome, so a stop loss or take profit notice shows its
    // levels even when filled and the order's own price is left out. A level that is not above 0
    // stays unset.
    if (action == NoticeAction::sltp) {
        NoticeSlTpPrice pair;
        if (stopLoss > 0)
            pair.stopLoss = stopLoss;
        if (takeProfit > 0)
            pair.takeProfit = takeProfit;
        pair.decimals = decimals;
        return pair;
    }
    if (outcome == NoticeOutcome::filled || outcome == NoticeOutcome::partFilled) {
        // A fill without a positive price is unknown rather than "market", and an unknown price
        // adds no column to the line.
        if (price > 0)
            return NoticeExactPrice{price, decimals};
        return NoticeUnknownPrice{};
    }
    // A range needs both prices. With price2 at 0 a threshold order goes on and is shown with a
    // single price.
    if (orderType == mds::OrderType::threshold && price > 0 && price2 > 0)
        return NoticeRangePrice{price, price2, decimals};
    // Written as a negation so that nan lands here too; price <= 0 would let it through to the
    // exact price.
    if (!(price > 0)) {
        // Only market orders and orders without a type may be described as being at market. A
        // limit order without a price is unknown.
        if (orderType == mds::OrderType::market || orderType == mds::OrderType::na)
            return NoticeMarketPrice{};
        return NoticeUnknownPrice{};
    }
    return NoticeExactPrice{price, decimals};
}

std::optional<QString> OrderNoticeAdapter::cleanReason(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // Text made only of white space becomes no reason at all. A reason that is present therefore
    // has something to show, which the choice of the "_reason" keys relies on.
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> OrderNoticeAdapter::reasonOf(const mds::HalvexErrInfo *error)
{
    // A null error is allowed and means the same as one marked as carrying no information.
    if (!error || error->noErrInfo)
        return std::nullopt;
    return cleanReason(error->desc);
}

OrderNotice OrderNoticeAdapter::from(std::optional<QString> id, const QDateTime &time, std::optional<double> lotSize,
                                     ExecEventMsgType event, bool hasTicket, mds::OrderTagType tag, double price,
                                     double price2, double stopLoss, double takeProfit, mds::OrderType orderType,
                                     std::optional<QString> plainText, int decimals, std::optional<double> quantity,
                                     std::optional<QString> reason, TicketActionType shownAction,
                                     std::optional<QString> symbolName)
{
    OrderNotice notice;
    notice.action = actionOf(event, hasTicket, tag, orderType, shownAction);
    notice.outcome = outcomeOf(event);
    notice.time = NoticeTime::fromInstant(time);
    notice.pendingType = pendingTypeOf(orderType);
    notice.quantity = quantityOf(quantity, lotSize);
    // Reads the action and outcome from the notice, so it has to stay after their assignments.
    notice.price = priceOf(notice.action, notice.outcome, orderType, price, price2, stopLoss, takeProfit, decimals);
    // Text that comes with an event that did not fail is dropped here.
    if (notice.outcome == NoticeOutcome::failed)
        notice.reason = cleanReason(reason);
    notice.id = std::move(id);
    notice.sym = std::move(symbolName);
    notice.plainText = std::move(plainText);
    return notice;
}

OrderNotice OrderNoticeAdapter::fromBulkClose(const QString &id, const QDateTime &time, const QString &scope,
                                              const QStringList &ticketIds)
{
    OrderNotice notice;
    notice.id = id;
    notice.time = NoticeTime::fromInstant(time);
    notice.action = NoticeAction::close;
    notice.outcome = NoticeOutcome::sent;
    // Setting bulkClose is what sends columnsOf down the bulk branch, where the action and outcome
    // are not read.
    notice.bulkClose = NoticeBulkClose{scope, ticketIds};
    return notice;
}

OrderNotice OrderNoticeAdapter::fromBulkCancel(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                               const QString &scope)
{
    OrderNotice notice;
    notice.id = id;
    notice.time = NoticeTime::fromInstant(time);
    notice.action = NoticeAction::cancel;
    notice.outcome = NoticeOutcome::sent;
    // Ids come before the scope here, the reverse of NoticeBulkClose.
    notice.bulkCancel = NoticeBulkCancel{orderIds, scope};
    return notice;
}

// ---- renderer

QString OrderNoticeRenderer::translateWithRegion(const QString &key)
{
    const bool regional = AppConfigs::instance().clientRegion == ClientRegion::tw
                          && LanguageState::current().value() == MultiLanguage::zhHK;
    if (regional) {
        const QString regionalKey = key + QStringLiteral("_tw");
        const QString text = translate(regionalKey);
        // Getting the key back unchanged is taken to mean that the tables have no regional text,
        // and the general key is used instead.
        if (text != regionalKey)
            return text;
    }
    return translate(key);
}

QString OrderNoticeRenderer::statusKeyOf(NoticeAction action, NoticeOutcome outcome,
                                         std::optional<NoticePendingType> pending, bool hasReason)
{
    // A failure with a reason uses a key of its own, for example "notice_trade_failed_reason",
    // whose reason placeholder columnsOf fills in.
    const auto failed = [hasReason](const char *key) {
        return QLatin1String(key) + (hasReason ? QStringLiteral("_reason") : QString());
    };
    // Limit and stop orders have their own wording for some combinations. The others break out to
    // the general table: a filled pending order finds no key here and ends with
    // "notice_order_filled" from the third row.
    if (pending) {
        switch (action) {
        case NoticeAction::pending:
            if (outcome == NoticeOutcome::sent)
                return QStringLiteral("notice_pending_sent");
            if (outcome == NoticeOutcome::failed)
                return failed("notice_pending_failed");
            break;
        case NoticeAction::cancel:
            if (outcome == NoticeOutcome::sent)
                return QStringLiteral("notice_pending_cancel_sent");
            if (outcome == NoticeOutcome::done)
                return QStringLiteral("notice_pending_cancel_done");
            if (outcome == NoticeOutcome::failed)
                return failed("notice_pending_cancel_failed");
            break;
        case NoticeAction::replace:
            if (outcome == NoticeOutcome::sent)
                return QStringLiteral("notice_pending_replace_sent");
            if (outcome == NoticeOutcome::done)
                return QStringLiteral("notice_pending_replace_done");
            if (outcome == NoticeOutcome::failed)
                return failed("notice_pending_replace_failed");
            break;
        default:
            break;
        }
    }
    // The general table: sent, filled, partFilled, done by action; failures below.
    struct Row {
        const char *sent, *filled, *partFilled, *done, *failed;
    };
    // One row for each NoticeAction in declaration order, because the action is used as the index
    // without a range check. The seventh row is liquidation and the eighth is system, which uses
    // the same key for filled, partFilled and done.
    static const Row rows[] = {
        {"notice_open_sent", "notice_open_filled", "notice_open_part_filled", "notice_order_done", "notice_trade_failed"},
        {"notice_close_sent", "notice_close_filled", "notice_close_part_filled", "notice_order_done",
         "notice_trade_failed"},
        {"notice_order_sent", "notice_order_filled", "notice_part_filled", "notice_order_done", "notice_trade_failed"},
        {"notice_cancel_sent", "notice_order_filled", "notice_part_filled", "notice_cancel_done", "notice_cancel_failed"},
        {"notice_replace_sent", "notice_order_filled", "notice_part_filled", "notice_replace_done",
         "notice_replace_failed"},
        {"notice_sltp_sent", "notice_order_filled", "notice_part_filled", "notice_sltp_done", "notice_sltp_failed"},
        {"notice_order_sent", "notice_liquidation_filled", "notice_part_filled", "notice_order_done",
         "notice_trade_failed"},
        {"notice_order_sent", "notice_system_adjust", "notice_system_adjust", "notice_system_adjust",
         "notice_trade_failed"},
        {"notice_order_sent", "notice_order_filled", "notice_part_filled", "notice_order_done", "notice_trade_failed"},
    };
    const Row &row = rows[int(action)];
    switch (outcome) {
    case NoticeOutcome::sent: return QLatin1String(row.sent);
    case NoticeOutcome::filled: return QLatin1String(row.filled);
    case NoticeOutcome::partFilled: return QLatin1String(row.partFilled);
    case NoticeOutcome::done: return QLatin1String(row.done);
    case NoticeOutcome::failed: return failed(row.failed);
    }
    return QLatin1String(row.sent);
}

std::optional<QString> OrderNoticeRenderer::reasonOf(const OrderNotice &notice)
{
    // Checked and cleaned again although the adapter does so too, because a notice can also be
    // built without OrderNoticeAdapter::from.
    if (notice.outcome != NoticeOutcome::failed)
        return std::nullopt;
    return OrderNoticeAdapter::cleanReason(notice.reason);
}

std::optional<QString> OrderNoticeRenderer::_priceOf(const NoticePrice &price)
{
    const auto text = [](double value, int decimals) { return StringUtils::getDecimalPrice(value, decimals); };
    if (const auto *exact = std::get_if<NoticeExactPrice>(&price))
        return text(exact->value, exact->decimals);
    if (const auto *range = std::get_if<NoticeRangePrice>(&price))
        return text(range->low, range->decimals) + QStringLiteral(" ~ ") + text(range->high, range->decimals);
    if (const auto *pair = std::get_if<NoticeSlTpPrice>(&price)) {
        QStringList parts;
        // Each level is written only when set, with its translated label in front, so one level
        // alone gets no separator.
        if (pair->stopLoss)
            parts << translate(QStringLiteral("stop_loss")) + QLatin1Char(' ') + text(*pair->stopLoss, pair->decimals);
        if (pair->takeProfit)
            parts << translate(QStringLiteral("take_profit")) + QLatin1Char(' ')
                         + text(*pair->takeProfit, pair->decimals);
        // No level at all gives no column instead of an empty one.
        if (parts.isEmpty())
            return std::nullopt;
        return parts.join(QStringLiteral(" / "));
    }
    if (std::holds_alternative<NoticeMarketPrice>(price))
        return translate(QStringLiteral("notice_price_market"));
    // Reached for NoticeUnknownPrice.
    return std::nullopt;
}

std::optional<QString> OrderNoticeRenderer::_quantityOf(const std::optional<NoticeQuantity> &quantity,
                                                        bool tradeByLots)
{
    if (!quantity)
        return std::nullopt;
    // Both the preference and a known lot count are needed; otherwise the quantity is written
    // without a unit.
    if (tradeByLots && quantity->lots) {
        const double lots = *quantity->lots;
        // The plural starts above 1: 0.5 and 1 take "lot", 1.5 takes "lots".
        return StringUtils::getDecimalPriceWithoutZeroNum(quantity->decimals, lots) + QLatin1Char(' ')
               + translate(lots > 1 ? QStringLiteral("lots") : QStringLiteral("lot"));
    }
    return StringUtils::getDecimalPriceWithoutZeroNum(quantity->decimals, quantity->quantity);
}

std::pair<QString, std::optional<QString>> OrderNoticeRenderer::_bulkScope(const QString &scope)
{
    // A scope is a kind, then ':' or '_', then a percent-encoded symbol: "profit:EUR%2FUSD" gives
    // "profit" and "EUR/USD". A bare "all" does not match and is returned whole as the kind,
    // without a symbol. "all_" gives "all" with an empty symbol, which the callers treat like
    // none.
    static const QRegularExpression pattern(QStringLiteral("^(all|selected|profit|loss)[:_](.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(scope);
    if (!match.hasMatch())
        return {scope, std::nullopt};
    const QString encoded = match.captured(2);
    // A broken escape ("%", "%zz") or bytes that are not UTF-8 make the scope a kind of its own.
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    // Tested before decoding because fromPercentEncoding does not report a malformed escape.
    if (badEscape.match(encoded).hasMatch())
        return {scope, std::nullopt};
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toUtf8());
    const QString decoded = QString::fromUtf8(bytes);
    // Decoding does not fail on invalid UTF-8 but alters it, so encoding the result again shows
    // the damage. The escape "%FF" is well formed and is caught here.
    if (decoded.toUtf8() != bytes)
        return {scope, std::nullopt};
    return {match.captured(1), decoded};
}

QString OrderNoticeRenderer::_bulkMessage(const QString &verb, const QString &scope, const QStringList &ids,
                                          QString noun, const DisplaySymbol &displaySymbol)
{
    const auto [kind, symbol] = _bulkScope(scope);
    // The display function is called only when there is a symbol to name.
    if (symbol && !symbol->isEmpty())
        noun = displaySymbol(*symbol) + QLatin1Char(' ') + noun;
    QString prefix;
    // A kind that is not known is written as it stands, so a scope that could not be parsed still
    // appears in the text. An empty scope adds nothing.
    if (kind == QLatin1String("all"))
        prefix = QStringLiteral("all ");
    else if (kind == QLatin1String("selected"))
        prefix = QStringLiteral("selected ");
    else if (kind == QLatin1String("profit"))
        prefix = QStringLiteral("all profitable ");
    else if (kind == QLatin1String("loss"))
        prefix = QStringLiteral("all losing ");
    else if (!kind.isEmpty())
        prefix = kind + QLatin1Char(' ');
    // With scope "profit:EURUSD", tickets 11 and 12 and a display name equal to the symbol, a bulk
    // close reads "Bulk close all profitable EURUSD tickets started: 11|12".
    QString text = QStringLiteral("Bulk ") + verb + QLatin1Char(' ') + prefix + noun + QStringLiteral(" started");
    if (!ids.isEmpty())
        text += QStringLiteral(": ") + ids.join(QLatin1Char('|'));
    return text;
}

QString OrderNoticeRenderer::bulkCloseMessage(const QString &scope, const QStringList &ticketIds,
                                              const DisplaySymbol &displaySymbol)
{
    // The noun is "tickets" only when there are ids to list after it.
    return _bulkMessage(QStringLiteral("close"), scope, ticketIds,
                        ticketIds.isEmpty() ? QStringLiteral("positions") : QStringLiteral("tickets"), displaySymbol);
}

QString OrderNoticeRenderer::bulkCancelMessage(const QStringList &orderIds, const QString &scope,
                                               const DisplaySymbol &displaySymbol)
{
    return _bulkMessage(QStringLiteral("cancel"), scope, orderIds, QStringLiteral("orders"), displaySymbol);
}

QString OrderNoticeRenderer::_bulkNoticeMessage(const QString &scope, const QStringList &ids, bool isCancel)
{
    const auto [kind, symbol] = _bulkScope(scope);
    const bool withSymbol = symbol && !symbol->isEmpty();
    // The key stays empty for combinations without a translated text: a cancel limited to a
    // symbol, a cancel by profit or loss, and a kind that is not known.
    QString key;
    if (kind == QLatin1String("selected") || kind == QLatin1String("all")) {
        if (isCancel)
            key = withSymbol ? QString() : QStringLiteral("notice_bulk_cancel_") + kind;
        else
            key = (withSymbol ? QStringLiteral("notice_bulk_close_symbol_") : QStringLiteral("notice_bulk_close_"))
                  + kind;
    } else if (!isCancel && (kind == QLatin1String("profit") || kind == QLatin1String("loss"))) {
        key = (withSymbol ? QStringLiteral("notice_bulk_close_symbol_") : QStringLiteral("notice_bulk_close_")) + kind;
    }
    // These combinations fall back to the fixed English sentence, whatever the language.
    if (key.isEmpty())
        return isCancel ? bulkCancelMessage(ids, scope) : bulkCloseMessage(scope, ids);
    QString text = translateWithRegion(key);
    text.replace(QStringLiteral("{symbol}"), withSymbol ? mds::displayNameOf(*symbol) : QString());
    // The id list is a translated piece of its own, appended only when there are ids, so its
    // placeholder never shows up empty.
    if (!ids.isEmpty())
        text += translateWithRegion(QStringLiteral("notice_bulk_ids"))
                    .replace(QStringLiteral("{ids}"), ids.join(QChar(0xFF5C)));
    return text;
}

QStringList OrderNoticeRenderer::columnsOf(const OrderNotice &notice, bool tradeByLots, int offsetMinutes,
                                           const QString &languageCode)
{
    // The comparison is exact, so a longer code such as "zh_TW" takes the other path.
    const bool chinese = languageCode == QLatin1String("zh");
    QStringList columns{notice.time.at(offsetMinutes).toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"))};
    // A bulk notice ends with two columns, the time and one sentence; the id and other fields of
    // the notice are not used.
    if (notice.bulkClose) {
        columns << (chinese ? _bulkNoticeMessage(notice.bulkClose->scope, notice.bulkClose->ticketIds, false)
                            : bulkCloseMessage(notice.bulkClose->scope, notice.bulkClose->ticketIds));
        return columns;
    }
    if (notice.bulkCancel) {
        columns << (chinese ? _bulkNoticeMessage(notice.bulkCancel->scope, notice.bulkCancel->orderIds, true)
                            : bulkCancelMessage(notice.bulkCancel->orderIds, notice.bulkCancel->scope));
        return columns;
    }
    // Outside Chinese a ready-made text replaces all columns after the time. In Chinese it is
    // ignored and the line is built from the typed fields.
    if (!chinese && notice.plainText && !notice.plainText->isEmpty()) {
        columns << *notice.plainText;
        return columns;
    }
    // Missing or empty fields are skipped, so a column has no fixed position and callers cannot
    // pick one by index.
    const auto add = [&columns](const std::optional<QString> &text) {
        if (text && !text->isEmpty())
            columns << *text;
    };
    add(notice.id);
    if (notice.sym)
        add(mds::displayNameOf(*notice.sym));
    add(_quantityOf(notice.quantity, tradeByLots));
    add(_priceOf(notice.price));
    const std::optional<QString> reason = reasonOf(notice);
    // Whether a reason exists decides the key, so it has to be known before the status is looked
    // up.
    QString status = translateWithRegion(statusKeyOf(notice.action, notice.outcome, notice.pendingType, bool(reason)));
    if (notice.pendingType)
        status.replace(QStringLiteral("{orderType}"),
                       translate(*notice.pendingType == NoticePendingType::limit ? QStringLiteral("notice_limit_order")
                                                                                  : QStringLiteral("notice_stop_order")));
    // Filled in last, so a reason that happens to contain "{orderType}" is shown unchanged.
    if (reason)
        status.replace(QStringLiteral("{reason}"), *reason);
    add(status);
    return columns;
}

QString OrderNoticeRenderer::render(const OrderNotice &notice, bool tradeByLots, int offsetMinutes,
                                    const QString &languageCode)
{
    // Two spaces separate the columns, which keeps them apart from the single spaces inside the
    // time or a quantity such as "0.5 lot".
    return columnsOf(notice, tradeByLots, offsetMinutes, languageCode).join(QStringLiteral("  "));
}
