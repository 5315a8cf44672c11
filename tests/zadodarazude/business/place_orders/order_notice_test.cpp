/*
 * Checks how order events and execution reports become the text a trader reads. The first suite
 * builds notices through OrderNoticeAdapter, then compares what OrderNoticeRenderer makes of them:
 * one plain line in English, assembled columns in Chinese. The second starts earlier, with order
 * and report data that ExecutionReportReader splits into steps and OrderNoticeTexts turns into a
 * journal line and a notice. Execution mode, the trade-by-lot setting and the message tables are
 * process-wide singletons, so tests that depend on them set them first, and the mode and lot
 * setting are put back to fixed values afterwards.
 */
#include "business/place_orders/order_notice.h"
#include "business/place_orders/execution_report_reader.h"
#include "business/place_orders/mt_place_orders_msg_manager.h"
#include "business/place_orders/order_notice_texts.h"

#include "foundation/languages/message_tables.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/symbol.h>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The shared instant, 14:00 UTC. At an offset of -300 minutes it reads 09:00 on the same day,
// which several expectations below rely on.
const QDateTime kTime(QDate(2024, 3, 10), QTime(14, 0, 0), Qt::UTC);

// Builds a fresh symbol on each call. The lot size of 100000 makes 50000 units read as 0.5 lot,
// and five price decimals match expected prices such as 1.09000.
mds::SymbolPtr eurusd()
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    symbol->lotSize = 100000;
    symbol->contractSize = 100000;
    symbol->priceDecimals = 5;
    return symbol;
}

// The one-line notice of an event, in English or Chinese.
QString rendered(const OrderNotice &notice, const QString &language = QStringLiteral("en"), bool byLots = true)
{
    // The zero is the display offset in minutes, so times come out in UTC.
    return OrderNoticeRenderer::render(notice, byLots, 0, language);
}

// Fixes what the tests do not vary: 100000 units against a lot size of 100000, so the size is
// exactly one lot, and five price decimals. A price left at 0 stands for none given, and what that
// turns into depends on event and order type. Without a plain text or reason the optionals stay
// empty.
OrderNotice noticeOf(ExecEventMsgType event, mds::OrderType type, double price = 0, double price2 = 0,
                     std::optional<QString> reason = std::nullopt, std::optional<QString> plain = std::nullopt,
                     bool hasTicket = false)
{
    // The arguments are positional and several neighbours share a type, so a swapped pair would
    // still compile. Keep the order in step with the adapter's signature.
    return OrderNoticeAdapter::from(QStringLiteral("Ticket#1"), kTime, 100000, event, hasTicket,
                                    mds::OrderTagType::na, price, price2, 0, 0, type, std::move(plain), 5, 100000,
                                    std::move(reason), TicketActionType::na, QStringLiteral("EURUSD"));
}

} // namespace

TEST(OrderNoticeTest, EventsMapToActionsOutcomesAndStatusKeys)
{
    using E = ExecEventMsgType;
    using T = mds::OrderType;
    // One row covers the whole chain: event and order type go in; the action, the outcome and the
    // message key built from both come out. The hasReason flag only chooses between a key and its
    // variant ending in _reason.
    struct Case {
        E event;
        T type;
        bool hasReason;
        NoticeAction action;
        NoticeOutcome outcome;
        const char *key;
    };
    // The order type matters twice. A sent limit order becomes a pending action while a sent
    // market order stays unknown, and a cancelled limit order takes notice_pending_cancel_done
    // where a market order takes notice_cancel_done. A merged event counts as filled, yet its
    // system action gives notice_system_adjust. An event of na falls back to the sent outcome.
    const Case cases[] = {
        {E::enter, T::market, false, NoticeAction::unknown, NoticeOutcome::sent, "notice_order_sent"},
        {E::enter, T::limit, false, NoticeAction::pending, NoticeOutcome::sent, "notice_pending_sent"},
        {E::filled, T::market, false, NoticeAction::unknown, NoticeOutcome::filled, "notice_order_filled"},
        {E::partFilled, T::limit, false, NoticeAction::pending, NoticeOutcome::partFilled, "notice_part_filled"},
        {E::haveCanceled, T::limit, false, NoticeAction::cancel, NoticeOutcome::done, "notice_pending_cancel_done"},
        {E::haveCanceled, T::market, false, NoticeAction::cancel, NoticeOutcome::done, "notice_cancel_done"},
        {E::haveReplaced, T::stop, false, NoticeAction::replace, NoticeOutcome::done, "notice_pending_replace_done"},
        {E::rejected, T::market, true, NoticeAction::unknown, NoticeOutcome::failed, "notice_trade_failed_reason"},
        {E::rejectEnter, T::limit, false, NoticeAction::pending, NoticeOutcome::failed, "notice_pending_failed"},
        {E::rejectCancel, T::na, false, NoticeAction::cancel, NoticeOutcome::failed, "notice_cancel_failed"},
        {E::rejectReplace, T::stop, true, NoticeAction::replace, NoticeOutcome::failed,
         "notice_pending_replace_failed_reason"},
        {E::merged, T::market, false, NoticeAction::system, NoticeOutcome::filled, "notice_system_adjust"},
        {E::na, T::na, false, NoticeAction::unknown, NoticeOutcome::sent, "notice_order_sent"},
    };
    for (const Case &c : cases) {
        // Ticket flag, tag and ticket action are neutral here, so the action can come only from
        // the event and the order type.
        const NoticeAction action = OrderNoticeAdapter::actionOf(c.event, false, mds::OrderTagType::na, c.type,
                                                                 TicketActionType::na);
        EXPECT_EQ(action, c.action) << int(c.event);
        EXPECT_EQ(OrderNoticeAdapter::outcomeOf(c.event), c.outcome) << int(c.event);
        // The key is built from the computed action, not the expected one, so a wrong mapping
        // above may show up as a second failure here. The event number in the message tells which
        // row failed.
        EXPECT_EQ(OrderNoticeRenderer::statusKeyOf(action, OrderNoticeAdapter::outcomeOf(c.event),
                                                   OrderNoticeAdapter::pendingTypeOf(c.type), c.hasReason),
                  QLatin1String(c.key))
            << int(c.event);
    }
    // Liquidation, a stop loss / take profit of a ticket and the shown action come first.
    EXPECT_EQ(OrderNoticeAdapter::actionOf(E::filled, false, mds::OrderTagType::liquidation, T::market,
                                           TicketActionType::open),
              NoticeAction::liquidation);
    // With the ticket flag set, a threshold order gives sltp even though the event is a cancel,
    // which would otherwise point to the cancel action.
    EXPECT_EQ(OrderNoticeAdapter::actionOf(E::cancel, true, mds::OrderTagType::na, T::threshold, TicketActionType::na),
              NoticeAction::sltp);
    // The rv7 tag does not take precedence as liquidation does: the ticket action decides, and
    // close is returned.
    EXPECT_EQ(OrderNoticeAdapter::actionOf(E::filled, false, mds::OrderTagType::rv7, T::market, TicketActionType::close),
              NoticeAction::close);
}

TEST(OrderNoticeTest, EnglishShowsTheTimeAndThePlainText)
{
    const OrderNotice notice = noticeOf(ExecEventMsgType::filled, mds::OrderType::market, 1.1, 0, std::nullopt,
                                        QStringLiteral("Ticket#1 Filled Bought 1 lot 100,000 EURUSD at 1.10000"));
    // In English the renderer does not assemble anything from price or size. It puts the time and
    // two spaces before the stored plain text.
    EXPECT_EQ(rendered(notice), QStringLiteral("2024.03.10 14:00:00  Ticket#1 Filled Bought 1 lot 100,000 EURUSD at "
                                               "1.10000"));
    // The first 19 characters are exactly the date and time, as in 2024.03.10 09:00:00. An offset
    // of -300 minutes moves 14:00 back by five hours.
    EXPECT_EQ(OrderNoticeRenderer::render(notice, true, -300, QStringLiteral("en")).left(19),
              QStringLiteral("2024.03.10 09:00:00"));
}

TEST(OrderNoticeTest, ChineseAssemblesTheColumnsFromTheRecord)
{
    // The expected texts below are looked up with translate() instead of being spelled out. The
    // test therefore pins which key is chosen and how its placeholders are filled, not the
    // wording, and it starts from reset tables.
    MessageTables::instance().reset();
    // A sent limit order: the pending text with its order type put in.
    const OrderNotice sent = noticeOf(ExecEventMsgType::enter, mds::OrderType::limit, 1.2);
    const QStringList columns = OrderNoticeRenderer::columnsOf(sent, true, 0, QStringLiteral("zh"));
    // This must be an ASSERT: the indexing below goes up to 5 and would run past the end of a
    // shorter list.
    ASSERT_EQ(columns.size(), 6) << columns.join('|').toStdString();
    EXPECT_EQ(columns[1], QStringLiteral("Ticket#1"));
    EXPECT_EQ(columns[2], QStringLiteral("EURUSD"));
    // 100000 units divided by a lot size of 100000 is 1, which takes the singular word.
    EXPECT_EQ(columns[3], QStringLiteral("1 ") + translate(QStringLiteral("lot")));
    EXPECT_EQ(columns[4], QStringLiteral("1.20000"));
    // The status text carries an {orderType} placeholder, filled with the translated name of the
    // limit order.
    EXPECT_EQ(columns[5], translate(QStringLiteral("notice_pending_sent"))
                              .replace(QStringLiteral("{orderType}"), translate(QStringLiteral("notice_limit_order"))));

    // A reason of blanks is no reason.
    const OrderNotice blank = noticeOf(ExecEventMsgType::rejectCancel, mds::OrderType::market, 0, 0,
                                       QStringLiteral("   "));
    // The reason is trimmed before it is stored, and an empty result leaves the optional unset.
    // The status then uses the key without _reason, so no bare placeholder is shown.
    EXPECT_FALSE(blank.reason);
    EXPECT_EQ(OrderNoticeRenderer::columnsOf(blank, true, 0, QStringLiteral("zh")).last(),
              translate(QStringLiteral("notice_cancel_failed")));
    const OrderNotice refused = noticeOf(ExecEventMsgType::rejected, mds::OrderType::market, 0, 0,
                                         QStringLiteral(" No margin "));
    // The stored reason has lost its outer blanks, so " No margin " is put into {reason} as "No
    // margin".
    EXPECT_EQ(OrderNoticeRenderer::columnsOf(refused, true, 0, QStringLiteral("zh")).last(),
              translate(QStringLiteral("notice_trade_failed_reason")).replace(QStringLiteral("{reason}"),
                                                                                QStringLiteral("No margin")));
}

TEST(OrderNoticeTest, PricesAndSizesTakeTheirShapes)
{
    using T = mds::OrderType;
    // A filled threshold order at 0 has no price; sent with both bounds it shows the range.
    EXPECT_TRUE(std::holds_alternative<NoticeUnknownPrice>(noticeOf(ExecEventMsgType::filled, T::threshold).price));
    // On an enter event the two prices of a threshold order are its bounds, each shown with five
    // decimals and joined by a tilde.
    const OrderNotice range = noticeOf(ExecEventMsgType::enter, T::threshold, 1.1, 1.3);
    EXPECT_TRUE(OrderNoticeRenderer::columnsOf(range, true, 0, QStringLiteral("zh")).contains("1.10000 ~ 1.30000"));
    // A price of 0 is read by order type: a market order is shown as at market, while a limit
    // order without a price is unknown.
    EXPECT_TRUE(std::holds_alternative<NoticeMarketPrice>(noticeOf(ExecEventMsgType::enter, T::market).price));
    EXPECT_TRUE(std::holds_alternative<NoticeUnknownPrice>(noticeOf(ExecEventMsgType::enter, T::limit).price));

    // The notice holds nothing but a quantity. Columns without content are left out, so the size
    // moves from index 3 in the full notice to index 1, right behind the time. Using value() gives
    // an empty string if the column is missing, so the comparison fails cleanly instead of reading
    // out of range.
    const auto sizeColumn = [](std::optional<double> quantity, std::optional<double> lotSize, bool byLots) {
        OrderNotice notice;
        notice.quantity = OrderNoticeAdapter::quantityOf(quantity, lotSize);
        return OrderNoticeRenderer::columnsOf(notice, byLots, 0, QStringLiteral("zh")).value(1);
    };
    EXPECT_EQ(sizeColumn(100000, 100000, true), QStringLiteral("1 ") + translate(QStringLiteral("lot")));
    // 150000 / 100000 = 1.5, and above one lot the plural word is used.
    EXPECT_EQ(sizeColumn(150000, 100000, true), QStringLiteral("1.5 ") + translate(QStringLiteral("lots")));
    // Without a lot size no lots can be worked out, so the units are shown with a thousands
    // separator even though lots were asked for. Turning lots off gives the same form.
    EXPECT_EQ(sizeColumn(150000, std::nullopt, true), QStringLiteral("150,000"));
    EXPECT_EQ(sizeColumn(150000, 100000, false), QStringLiteral("150,000"));
}

TEST(OrderNoticeTest, BulkNoticesNameTheirScope)
{
    // A scope is a kind and a symbol separated by a colon. With an empty id list the sentence
    // speaks of positions and has no list at its end.
    EXPECT_EQ(OrderNoticeRenderer::bulkCloseMessage(QStringLiteral("profit:EURUSD"), {}),
              QStringLiteral("Bulk close all profitable EURUSD positions started"));
    // The arguments run the other way round from bulkCloseMessage: ids first, then the scope.
    EXPECT_EQ(OrderNoticeRenderer::bulkCancelMessage({"7", "8"}, QStringLiteral("selected")),
              QStringLiteral("Bulk cancel selected orders started: 7|8"));
    // The symbol part is percent-decoded, so EUR%2FUSD reads EUR/USD. With ids given the wording
    // changes from positions to tickets and the ids follow.
    EXPECT_EQ(OrderNoticeRenderer::bulkCloseMessage(QStringLiteral("all:EUR%2FUSD"), {"1"}),
              QStringLiteral("Bulk close all EUR/USD tickets started: 1"));
    // Chinese: the key's text with the ids joined by the full-width bar; an unknown kind in English.
    const OrderNotice loss = OrderNoticeAdapter::fromBulkClose("b1", kTime, QStringLiteral("loss:EURUSD"), {"1", "2"});
    // The time fills column 0, so the message is column 1. The id list is a separate text appended
    // to the scope's text, and its bar is U+FF5C, not the ASCII one used in English.
    EXPECT_EQ(OrderNoticeRenderer::columnsOf(loss, true, 0, QStringLiteral("zh")).value(1),
              translate(QStringLiteral("notice_bulk_close_symbol_loss")).replace("{symbol}", "EURUSD")
                  + translate(QStringLiteral("notice_bulk_ids")).replace("{ids}", QStringLiteral("1\uFF5C2")));
    // The kind "weekly" has no text of its own, so even the Chinese notice falls back to the
    // English sentence with the kind put in as it stands.
    const OrderNotice weekly = OrderNoticeAdapter::fromBulkClose("b2", kTime, QStringLiteral("weekly"), {});
    EXPECT_EQ(OrderNoticeRenderer::columnsOf(weekly, true, 0, QStringLiteral("zh")).value(1),
              QStringLiteral("Bulk close weekly positions started"));
}

TEST(OrderNoticeTest, AServerWallClockBecomesTheInstant)
{
    // The offset is subtracted to get the instant: 09:00 minus -300 minutes is 14:00 UTC. Showing
    // it at the same offset adds it back and must return 09:00.
    const NoticeTime time = NoticeTime::fromServerWallClock(QDateTime(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC), -300);
    EXPECT_EQ(time.instant, kTime);
    EXPECT_EQ(time.at(-300).time(), QTime(9, 0));
}

TEST(OrderNoticeTest, OffsetsOfHalfHoursAndFarZonesCrossTheDay)
{
    // Each row is checked in both directions: wall clock to instant, then instant back to the
    // shown text, with the same offset.
    struct Case {
        const char *name;
        QDateTime wallClock;  // the server's stamp, read as it shows
        int offsetMinutes;
        QDateTime instant;
        const char *shown;
    };
    // Worked rows: 20:00 at -330 is 20:00 + 5:30 = 01:30 the next day, and 05:00 at 840 is 05:00 -
    // 14:00 = 15:00 the day before. The others carry that step over a year's end and from 29
    // February to 1 March, where seconds must survive too.
    const Case cases[] = {
        {"an evening west of UTC is the next day's instant", QDateTime(QDate(2024, 3, 10), QTime(20, 0), Qt::UTC), -330,
         QDateTime(QDate(2024, 3, 11), QTime(1, 30), Qt::UTC), "2024.03.10 20:00:00"},
        {"a morning far east of UTC is the previous day's instant", QDateTime(QDate(2024, 3, 10), QTime(5, 0), Qt::UTC),
         840, QDateTime(QDate(2024, 3, 9), QTime(15, 0), Qt::UTC), "2024.03.10 05:00:00"},
        {"the new year far east", QDateTime(QDate(2025, 1, 1), QTime(13, 0, 5), Qt::UTC), 840,
         QDateTime(QDate(2024, 12, 31), QTime(23, 0, 5), Qt::UTC), "2025.01.01 13:00:05"},
        {"the old year west", QDateTime(QDate(2023, 12, 31), QTime(20, 30), Qt::UTC), -330,
         QDateTime(QDate(2024, 1, 1), QTime(2, 0), Qt::UTC), "2023.12.31 20:30:00"},
        {"a leap day west", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC), -330,
         QDateTime(QDate(2024, 3, 1), QTime(5, 29, 59), Qt::UTC), "2024.02.29 23:59:59"},
    };
    for (const Case &c : cases) {
        const NoticeTime time = NoticeTime::fromServerWallClock(c.wallClock, c.offsetMinutes);
        EXPECT_EQ(time.instant, c.instant) << c.name;
        // The same instant handed over as such, shown in the server's zone.
        const OrderNotice notice = OrderNoticeAdapter::from(QStringLiteral("Ticket#1"), c.instant, 100000,
                                                            ExecEventMsgType::filled, false, mds::OrderTagType::na,
                                                            1.1, 0, 0, 0, mds::OrderType::market,
                                                            QStringLiteral("plain"), 5, 100000, std::nullopt,
                                                            TicketActionType::na, QStringLiteral("EURUSD"));
        // The notice gets the true instant rather than the wall clock, so the offset is applied
        // once, at rendering. Handing over the server's stamp unconverted would shift it twice.
        EXPECT_EQ(OrderNoticeRenderer::render(notice, true, c.offsetMinutes, QStringLiteral("en")),
                  QLatin1String(c.shown) + QStringLiteral("  plain"))
            << c.name;
    }
    // The zone of the given time does not count, only what its fields read.
    const QDateTime local(QDate(2024, 3, 10), QTime(20, 0), QTimeZone(3600));
    // The time is marked UTC+1, but its 20:00 is taken as the server's reading, giving 01:30.
    // Converting it to UTC first would start from 19:00 and end at 00:30.
    EXPECT_EQ(NoticeTime::fromServerWallClock(local, -330).instant, QDateTime(QDate(2024, 3, 11), QTime(1, 30), Qt::UTC));
}

// ---- the feedback of execution reports of the own server

namespace {

// One order, the report that answers it if there is one, and the line expected from both. For stop
// orders px also serves as the stop price, which the test copies over itself.
struct ReportCase {
    const char *name;
    mds::Method method;
    std::optional<mds::ExecType> reportType;  // none: the order as sent, no report
    // This decides the verb when there is no report: PendingNew gives Enter, PendingCancel gives
    // Cancel, and New gives none, which leaves two blanks in the line.
    mds::ExecType orderExecType;
    mds::OrderStatus status;
    mds::OrderType type;
    double px;
    // Zero means nothing was traded; the report's last quantity then stays 0 as well.
    double lastPx;
    double quantity;
    mds::TimeInForce tif;
    const char *errorText;
    const char *journal;  // the English line
};

// Fills order and report from the same values so that they agree on account, symbol, side and
// client order id. Without a report type data.report stays empty, which is how an order just sent
// is told from one answered.
mds::ExecutionAllData dataOf(const ReportCase &c)
{
    mds::ExecutionAllData data;
    data.login = QStringLiteral("ACC1");
    mds::Order info;
    info.method = c.method;
    info.account = data.login;
    info.symbolCode = QStringLiteral("EURUSD");
    info.symbol = eurusd();
    info.clOrdId = QStringLiteral("C1");
    info.side = mds::OrderSide::buy;
    info.type = c.type;
    info.execType = c.orderExecType;
    info.tif = c.tif;
    info.px = c.px;
    info.ordQty = c.quantity;
    info.execDst = QStringLiteral("ZOZE");
    info.time = kTime;
    data.order = info;
    if (c.reportType) {
        mds::ExecutionReport report;
        report.account = data.login;
        report.symbolCode = info.symbolCode;
        report.symbol = info.symbol;
        report.clOrdId = info.clOrdId;
        // The ticket id exists only on the report. Lines with a report therefore start with
        // Ticket#T9 and those without one with a bare Ticket#.
        report.tktId = QStringLiteral("T9");
        report.execType = *c.reportType;
        report.ordStatus = c.status;
        report.side = info.side;
        report.ordType = c.type;
        report.tif = c.tif;
        report.px = c.px;
        report.lastPx = c.lastPx;
        // A fill takes the case's full quantity as its last quantity. The partly filled row has
        // 50000 here, hence 0.5 lot and 50,000 in its line.
        report.lastQty = c.lastPx != 0 ? c.quantity : 0;
        report.ordQty = c.quantity;
        report.execDst = info.execDst;
        report.time = kTime;
        // Tests the first character, so an empty text leaves the error info untouched. Otherwise
        // the flag must be cleared along with setting the text, so that the report counts as
        // carrying an error.
        if (*c.errorText) {
            report.errInfo.desc = QString::fromUtf8(c.errorText);
            report.errInfo.noErrInfo = false;
        }
        data.report = report;
    }
    return data;
}

} // namespace

TEST(OrderFeedbackTest, ExecutionReportsBecomeTheirJournalLines)
{
    using M = mds::Method;
    using X = mds::ExecType;
    using S = mds::OrderStatus;
    using T = mds::OrderType;
    using F = mds::TimeInForce;
    Session::instance().setExecutionMode(mds::ExecutionMode::ticket);
    // The journal lines contain "1 lot" and "0.5 lot" only while trading by lot is on.
    SettingsDataManager::instance().tradeByLot(true);
    // Fills name the traded price and stop at the destination, while other lines go on with the
    // time in force. A partial fill reads Filled just like a full one, and cancelled, expired and
    // replaced all read X. A rejection puts the error text at the end.
    const ReportCase cases[] = {
        {"market order sent", M::NEW, {}, X::PendingNew, S::New, T::market, 0, 0, 100000, F::IOC, "",
         "Ticket# Enter Buy 1 lot 100,000 EURUSD at Market on ZOZE IOC"},
        {"limit order sent", M::NEW, {}, X::PendingNew, S::New, T::limit, 1.09, 0, 100000, F::GTC, "",
         "Ticket# Enter Buy 1 lot 100,000 EURUSD at 1.09000 Limit on ZOZE GTC"},
        {"market order filled", M::PUT, X::Trade, X::New, S::Filled, T::market, 0, 1.10012, 100000, F::IOC, "",
         "Ticket#T9 Filled Bought 1 lot 100,000 EURUSD at 1.10012 on ZOZE"},
        {"limit order partly filled", M::PUT, X::Trade, X::New, S::PartiallyFilled, T::limit, 1.09, 1.09, 50000, F::GTC,
         "", "Ticket#T9 Filled Bought 0.5 lot 50,000 EURUSD at 1.09000 on ZOZE"},
        {"market order rejected", M::PUT, X::Rejected, X::New, S::Rejected, T::market, 0, 0, 100000, F::IOC,
         "Not enough margin.", "Ticket#T9 Reject Enter Buy 1 lot 100,000 EURUSD at Market on ZOZE IOC Not enough margin."},
        {"limit order cancelled", M::DEL, X::Canceled, X::New, S::Canceled, T::limit, 1.08, 0, 100000, F::GTC, "",
         "Ticket#T9 X Buy 1 lot 100,000 EURUSD at 1.08000 Limit on ZOZE GTC"},
        {"limit order expired", M::DEL, X::Expired, X::New, S::Expired, T::limit, 1.08, 0, 100000, F::GTC, "",
         "Ticket#T9 X Buy 1 lot 100,000 EURUSD at 1.08000 Limit on ZOZE GTC"},
        {"stop order replaced", M::PUT, X::Replaced, X::New, S::Replaced, T::stop, 1.12, 0, 100000, F::GTC, "",
         "Ticket#T9 X Buy 1 lot 100,000 EURUSD at 1.12000 Stop on ZOZE GTC"},
        {"cancel asked", M::NEW, {}, X::PendingCancel, S::New, T::limit, 1.08, 0, 100000, F::GTC, "",
         "Ticket# Cancel Buy 1 lot 100,000 EURUSD at 1.08000 Limit on ZOZE GTC"},
        {"a report of no kind named", M::NEW, {}, X::New, S::New, T::market, 0, 0, 100000, F::IOC, "",
         "Ticket#  Buy 1 lot 100,000 EURUSD at Market on ZOZE IOC"},
    };
    for (const ReportCase &c : cases) {
        mds::ExecutionAllData data = dataOf(c);
        if (c.reportType) {
            // A stop order's report carries its stop price.
            if (c.type == T::stop)
                data.report->stopPx = c.px;
        }
        // The order gets its stop price whether or not a report exists; the report gets the same
        // value above, so both sources agree.
        if (c.type == T::stop)
            data.order->stopPx = c.px;
        const std::vector<ExecutionReportReader::ReportStep> steps = ExecutionReportReader::reportSteps(data);
        // Each row must give exactly one step. ASSERT is needed because steps.front() on an empty
        // vector is undefined.
        ASSERT_EQ(steps.size(), 1u) << c.name;
        // No manager in charge: the lines carry no ticket action.
        const std::optional<OrderFeedback> feedback = OrderNoticeTexts::feedbackOf(
            nullptr, steps.front().event, steps.front().order, data, steps.front().ticketId);
        // Stops the test before the optional is dereferenced in the checks that follow.
        ASSERT_TRUE(feedback) << c.name;
        EXPECT_EQ(feedback->journal, QString::fromUtf8(c.journal)) << c.name;
        // Outside Chinese the notice is the time and that line.
        EXPECT_TRUE(feedback->notice.endsWith(QStringLiteral("  ") + feedback->journal)) << c.name;
    }
    // The session outlives this test, so the mode is set to na for those that run later in the
    // same process.
    Session::instance().setExecutionMode(mds::ExecutionMode::na);
}

TEST(OrderFeedbackTest, ReportsThatNameNoOrderOrAnUnknownMethodSayNothing)
{
    mds::ExecutionAllData bare;
    bare.login = QStringLiteral("ACC1");
    // With neither an order nor a report there is nothing to tell, so the list is empty rather
    // than holding a blank step.
    EXPECT_TRUE(ExecutionReportReader::reportSteps(bare).empty());
    mds::Order deleted;
    deleted.method = mds::Method::DEL;
    bare.order = deleted;
    EXPECT_TRUE(ExecutionReportReader::reportSteps(bare).empty()) << "a deletion without a report";
    bare.order->method = mds::Method::POST;
    // POST is not a method this reader acts on for an order, so it gives no step. The order was
    // copied into bare, which is why the method is changed through bare.order.
    EXPECT_TRUE(ExecutionReportReader::reportSteps(bare).empty());
    // A change without a report is shown as done.
    bare.order->method = mds::Method::PUT;
    const auto steps = ExecutionReportReader::reportSteps(bare);
    ASSERT_EQ(steps.size(), 1u);
    // The event for a bare PUT is haveCanceled, which outcomeOf maps to done in the table of the
    // first suite.
    EXPECT_EQ(steps.front().event, ExecEventMsgType::haveCanceled);
}

TEST(OrderFeedbackTest, TheVariantsReadTheirReportsAndTimes)
{
    PlaceOrdersMsgManager own;
    MTPlaceOrdersMsgManager mt;
    mds::ExecutionAllData data;
    data.method = QStringLiteral("POST");
    // A POST without error info is processed by both variants.
    EXPECT_FALSE(own._shouldSkipExecutionData(data));
    EXPECT_FALSE(mt._shouldSkipExecutionData(data));
    // Setting the optional is enough to mark an error, even with a default-constructed value. Each
    // variant then skips the data for its own cause, as the messages below state.
    data.errInfo = mds::HalvexErrInfo();
    data.method = QStringLiteral("DEL");
    EXPECT_TRUE(own._shouldSkipExecutionData(data)) << "the own server's report with an error";
    EXPECT_TRUE(mt._shouldSkipExecutionData(data)) << "a bridge's report that is no POST";
    const QDateTime wallClock(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC);
    // The own server's time is already an instant and passes through unchanged. The other variant
    // takes it as the server's wall clock, so 09:00 at -300 becomes 14:00 UTC.
    EXPECT_EQ(own.noticeTimeFromReport(kTime, -300), kTime);
    EXPECT_EQ(mt.noticeTimeFromReport(wallClock, -300), kTime);
    EXPECT_TRUE(own.showsTicketAction());
    EXPECT_FALSE(mt.showsTicketAction());
    // The factory's handler must report the same kind number it was created with.
    EXPECT_EQ(createPlaceOrdersMsgHandler(4)->serverKind(), 4);
    EXPECT_EQ(createPlaceOrdersMsgHandler(0)->serverKind(), 0);
    EXPECT_EQ(createPlaceOrdersMsgHandler(5)->serverKind(), 5);
}

TEST(OrderFeedbackTest, HelpersPickTheirTexts)
{
    // The tail starts at the symbol and drops ticket, verb and size. If the symbol does not occur,
    // the whole line is returned, as the next check shows.
    EXPECT_EQ(OrderNoticeTexts::journalTailOf("Ticket#1 Enter Buy 1 EURUSD at Market", "EURUSD"),
              QStringLiteral("EURUSD at Market"));
    EXPECT_EQ(OrderNoticeTexts::journalTailOf("Ticket#1 X", "GBPUSD"), QStringLiteral("Ticket#1 X"));
    // The candidates are tried in order and the first one that is not empty wins, so 7 is taken
    // and 8 ignored.
    EXPECT_EQ(OrderNoticeTexts::_fetchTicketId({"", "", "7", "8"}), QStringLiteral("7"));
    // A stamp one hour before the Unix epoch is refused and comes back as an empty optional, the
    // same result as no stamp at all.
    EXPECT_FALSE(OrderNoticeTexts::usableServerStamp(QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC)));
    EXPECT_FALSE(OrderNoticeTexts::usableServerStamp(std::nullopt));
    EXPECT_EQ(OrderNoticeTexts::usableServerStamp(kTime), kTime);
    mds::Order order;
    order.symbol = eurusd();
    SettingsDataManager::instance().tradeByLot(true);
    // The prefix ends in a blank so that the unit count can follow directly. 150000 / 100000 = 1.5
    // takes the plural, 0.5 the singular.
    EXPECT_EQ(OrderNoticeTexts::_buildLotsPrefix(order, 150000), QStringLiteral("1.5 lots "));
    EXPECT_EQ(OrderNoticeTexts::_buildLotsPrefix(order, 50000), QStringLiteral("0.5 lot "));
    SettingsDataManager::instance().tradeByLot(false);
    // With lots turned off the prefix is empty, without even the blank.
    EXPECT_EQ(OrderNoticeTexts::_buildLotsPrefix(order, 150000), QString());
    // Turns the shared setting on again, since it would otherwise stay off for later tests.
    SettingsDataManager::instance().tradeByLot(true);
}

TEST(OrderFeedbackTest, ARejectionsTimeReadsInBothForms)
{
    const QDateTime expected(QDate(2024, 3, 10), QTime(14, 0, 1, 250), Qt::UTC);
    // The date may be written with or without slashes; the dash before the time and the fraction
    // are the same in both forms.
    EXPECT_EQ(ExecutionReportReader::rejectionTimeOf("20240310-14:00:01.250"), expected);
    EXPECT_EQ(ExecutionReportReader::rejectionTimeOf("2024/03/10-14:00:01.250"), expected);
    // The fraction is optional and counts as zero when absent, hence the expected time less its
    // 250 milliseconds.
    EXPECT_EQ(ExecutionReportReader::rejectionTimeOf("20240310-14:00:01"), expected.addMSecs(-250));
    // Text that does not parse gives an empty optional, not an invalid date, so callers can test
    // it directly.
    EXPECT_FALSE(ExecutionReportReader::rejectionTimeOf("yesterday"));
    EXPECT_FALSE(ExecutionReportReader::rejectionTimeOf(""));
}
