#pragma once

#include "business/books/ticket_action_type.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/order_tag_type.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace mds {
struct HalvexErrInfo;
}

// The order event an execution report stands for.
enum class ExecEventMsgType {
    na, enter, partFilled, filled, haveCanceled, haveReplaced, cancel, replace, rejected, rejectEnter, rejectCancel,
    rejectReplace, distributed, allocated, merged,
};

// The event's word in journal texts and trade messages when it concerns no ticket.
QString eventLabelOf(ExecEventMsgType event);
// The events that moved money: partFilled, filled, allocated, distributed and merged.
bool isDealComplete(ExecEventMsgType event);

enum class NoticeAction { open, close, pending, cancel, replace, sltp, liquidation, system, unknown };
enum class NoticeOutcome { sent, filled, partFilled, done, failed };
enum class NoticePendingType { limit, stop };

QString toString(NoticeAction action);    // "NoticeAction.sltp"
QString toString(NoticeOutcome outcome);  // "NoticeOutcome.failed"

// An instant, shown in the server's zone.
struct NoticeTime
{
    QDateTime instant;  // UTC

    // A server stamp that reads as the server's wall clock: its fields taken as UTC, less the offset.
    static NoticeTime fromServerWallClock(const QDateTime &wallClock, int offsetMinutes);
    static NoticeTime fromInstant(const QDateTime &time);
    QDateTime at(int offsetMinutes) const { return instant.addSecs(qint64(offsetMinutes) * 60); }
};

struct NoticeQuantity
{
    double quantity = 0;
    std::optional<double> lots;
    int decimals = 6;
};

struct NoticeExactPrice
{
    double value = 0;
    int decimals = 2;
};
struct NoticeRangePrice
{
    double low = 0;
    double high = 0;
    int decimals = 2;
};
struct NoticeSlTpPrice
{
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
    int decimals = 2;
};
struct NoticeMarketPrice
{
};
struct NoticeUnknownPrice
{
};
using NoticePrice = std::variant<NoticeExactPrice, NoticeRangePrice, NoticeSlTpPrice, NoticeMarketPrice, NoticeUnknownPrice>;

struct NoticeBulkClose
{
    QString scope;
    QStringList ticketIds;
};
struct NoticeBulkCancel
{
    QStringList orderIds;
    QString scope;
};

// One order notice as a record; the renderer turns it into the one line shown.
struct OrderNotice
{
    NoticeTime time;
    std::optional<QString> id;
    std::optional<QString> sym;
    std::optional<NoticeQuantity> quantity;
    NoticePrice price = NoticeUnknownPrice{};
    NoticeAction action = NoticeAction::unknown;
    NoticeOutcome outcome = NoticeOutcome::sent;
    std::optional<NoticePendingType> pendingType;
    std::optional<QString> plainText;  // the whole notice in English words, as the caller built it
    std::optional<NoticeBulkClose> bulkClose;
    std::optional<NoticeBulkCancel> bulkCancel;
    std::optional<QString> reason;  // of a failure only
};

// Builds notices from what the order feedback knows of an event, or from a bulk marker. Static.
class OrderNoticeAdapter final
{
public:
    OrderNoticeAdapter() = delete;

    static OrderNotice from(std::optional<QString> id, const QDateTime &time, std::optional<double> lotSize,
                            ExecEventMsgType event, bool hasTicket, mds::OrderTagType tag, double price,
                            double price2, double stopLoss, double takeProfit, mds::OrderType orderType,
                            std::optional<QString> plainText, int decimals, std::optional<double> quantity,
                            std::optional<QString> reason, TicketActionType shownAction,
                            std::optional<QString> symbolName);
    static OrderNotice fromBulkClose(const QString &id, const QDateTime &time, const QString &scope,
                                     const QStringList &ticketIds);
    static OrderNotice fromBulkCancel(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                      const QString &scope);

    static NoticeAction actionOf(ExecEventMsgType event, bool hasTicket, mds::OrderTagType tag,
                                 mds::OrderType orderType, TicketActionType shownAction);
    static NoticeOutcome outcomeOf(ExecEventMsgType event);
    static NoticePrice priceOf(NoticeAction action, NoticeOutcome outcome, mds::OrderType orderType, double price,
                               double price2, double stopLoss, double takeProfit, int decimals);
    static std::optional<NoticeQuantity> quantityOf(std::optional<double> quantity, std::optional<double> lotSize);
    static std::optional<NoticePendingType> pendingTypeOf(mds::OrderType orderType);
    // The description of a server error; none without one, or when the server sent no error map.
    static std::optional<QString> reasonOf(const mds::HalvexErrInfo *error);
    static std::optional<QString> cleanReason(const std::optional<QString> &text);
};

// Turns a notice into its one line: in Chinese from translation keys and the record's values,
// in every other language the time and the caller's English text. Static.
class OrderNoticeRenderer final
{
public:
    OrderNoticeRenderer() = delete;

    using DisplaySymbol = std::function<QString(const QString &)>;

    static QString render(const OrderNotice &notice, bool tradeByLots, int offsetMinutes, const QString &languageCode);
    static QStringList columnsOf(const OrderNotice &notice, bool tradeByLots, int offsetMinutes,
                                 const QString &languageCode);
    static QString statusKeyOf(NoticeAction action, NoticeOutcome outcome, std::optional<NoticePendingType> pending,
                               bool hasReason);
    static std::optional<QString> reasonOf(const OrderNotice &notice);
    static QString translateWithRegion(const QString &key);
    static QString bulkCloseMessage(const QString &scope, const QStringList &ticketIds,
                                    const DisplaySymbol &displaySymbol = _identity);
    static QString bulkCancelMessage(const QStringList &orderIds, const QString &scope,
                                     const DisplaySymbol &displaySymbol = _identity);

private:
    static QString _identity(const QString &symbol) { return symbol; }
    static std::optional<QString> _priceOf(const NoticePrice &price);
    static std::optional<QString> _quantityOf(const std::optional<NoticeQuantity> &quantity, bool tradeByLots);
    static QString _bulkMessage(const QString &verb, const QString &scope, const QStringList &ids, QString noun,
                                const DisplaySymbol &displaySymbol);
    // The scope's kind and its symbol (none when the scope names none or it cannot be decoded).
    static std::pair<QString, std::optional<QString>> _bulkScope(const QString &scope);
    static QString _bulkNoticeMessage(const QString &scope, const QStringList &ids, bool isCancel);
};
