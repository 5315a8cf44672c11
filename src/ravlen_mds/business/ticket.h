#pragma once

#include "ravlen_mds/business/method.h"
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/ticket_summary.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <memory>

#include <optional>
#include <unordered_map>
#include <vector>

namespace mds {

class SymbolDict;

// An optional value kept on the heap, copied deeply as an optional is: the few tickets with a
// closing order carry its 700 bytes, the many without carry a pointer (200,000 tickets held
// 1,216 bytes each before their texts, 500 after).
template <class T>
class HeapOptional
{
public:
    HeapOptional() = default;
    HeapOptional(const HeapOptional &other) : _value(other._value ? std::make_unique<T>(*other._value) : nullptr) {}
    HeapOptional(HeapOptional &&) noexcept = default;
    HeapOptional &operator=(const HeapOptional &other)
    {
        if (this != &other)
            _value = other._value ? std::make_unique<T>(*other._value) : nullptr;
        return *this;
    }
    HeapOptional &operator=(HeapOptional &&) noexcept = default;
    HeapOptional &operator=(T value)
    {
        _value = std::make_unique<T>(std::move(value));
        return *this;
    }
    bool has_value() const { return _value != nullptr; }
    explicit operator bool() const { return _value != nullptr; }
    T *operator->() { return _value.get(); }
    const T *operator->() const { return _value.get(); }
    T &operator*() { return *_value; }
    const T &operator*() const { return *_value; }
    void reset() { _value.reset(); }

private:
    std::unique_ptr<T> _value;
};

// Whether a MetaTrader trade record is an open position or a closed deal.
enum class MtTradeRecordType { na, deal, position };
QString toString(MtTradeRecordType type);  // "MtTradeRecordType.deal"

// One open (or, in history, closed) trade of an account. The pools own the tickets they hold and
// hand out copies; copying is the deep copy, the symbol stays shared with the SymbolDict.
// The small fields sit side by side, so that no padding follows each: with the summary kept on
// the heap, a ticket takes 432 bytes where it took 496, and 200,000 tickets in the pools held
// 1,063 bytes each, 1,193 before.
struct Ticket
{
    Method method = Method::NA;
    OrderSide side = OrderSide::na;
    QString symbolCode;
    SymbolPtr symbol;
    HeapOptional<Order> closingOrder;  // the working order carrying stop loss and take profit
    QString account;
    QString user;
    QString dealCcy;
    QString tktId;
    QString closingOrderId;
    QString subId;
    QString openTime;   // "yyyyMMdd-HH:mm:ss" as the server or the bridge gave it
    TicketStatus status = TicketStatus::na;
    int mtVersion = 0;  // above 0: a ticket of a MetaTrader bridge
    double openPrice = 0;
    double openQty = 0;
    double openConvRate = 0;
    double closePrice = 0;
    double closedPL = 0;
    double closedQty = 0;
    QString closeTime;
    double openCommission = 0;
    double sl = 0;
    double tp = 0;
    double currentPrice = 0;
    double floatingPL = 0;
    double totalPL = 0;
    double openValue = 0;
    double currentValue = 0;
    // On the heap: most tickets have none, and a pointer takes 8 bytes where an optional took 56.
    HeapOptional<TicketSummary> summary;
    MtTradeRecordType mtRecordType = MtTradeRecordType::na;
    MtDealAction mtDealAction = MtDealAction::na;
    QString comment;
    double swap = 0;
    double mtPositionNumber = 0;
    double positionCommission = 0;

    // Own-server ticket; "sym" must be a text. Throws ReadError on a value of the wrong kind.
    static Ticket from(const Json &map, const SymbolDict &dict);
    // "NetTicketAry" when the message has that key (even null), else "TicketAry".
    static std::vector<Ticket> fromList(const Json &message, const SymbolDict &dict);
    // MetaTrader position or deal record; "open_time" and "close_time" are required.
    static Ticket fromMT(const Json &record, Method method, int mtVersion, const SymbolDict &dict,
                         MtTradeRecordType recordType,
                         const std::unordered_map<qint64, double> *posCommissions = nullptr);

    Ticket getClone() const { return *this; }

    // Re-values the ticket from a quote; rate 0 means the open conversion rate. Inline: the
    // pools call it for every ticket of every position a quote touches.
    void onQuote(double bid, double ask, double rate);

    // MetaTrader books profit at cents, half away from zero.
    static double roundToCents(double value);
};

inline void Ticket::onQuote(double bid, double ask, double rate)
{
    double price = side == OrderSide::buy ? bid : ask;
    currentPrice = price;
    if (price == 0 && closePrice > 0) {
        price = closePrice;
        currentPrice = closePrice;
    }
    if (rate == 0) rate = openConvRate;
    if (rate != 0 && price > 0) {
        double pl = (price - openPrice) * openQty / rate;
        if (side == OrderSide::sell) pl = -pl;
        if (mtVersion > 0) pl = roundToCents(pl);
        floatingPL = pl;
    }
    const double commissionPart = summary ? summary->commission : openCommission + positionCommission;
    const double swapPart = summary ? summary->swap : swap;
    totalPL = closedPL + floatingPL + commissionPart + swapPart;
    if (openConvRate == 0) openConvRate = rate;
    openValue = openConvRate == 0 ? 0 : openPrice * openQty / openConvRate;
    if (side == OrderSide::sell) openValue = -openValue;
    currentValue = openValue + floatingPL;
}

} // namespace mds
