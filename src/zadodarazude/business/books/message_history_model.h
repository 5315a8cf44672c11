#pragma once

#include "business/books/history_order_side.h"
#include "business/books/history_order_status.h"

#include <QString>

#include <optional>
#include <variant>

// One closed ticket of the own server, or one deal of a bridge, as the history book lists it.
// Set once when built. Its stored form (MessageHistoryModelAdapter) keeps every value's kind, so
// an absent number stays absent and an integer commission stays an integer.
struct MessageHistoryModel
{
    // A commission the server sends either as a whole number or as a real one.
    using Number = std::variant<qint64, double>;

    // Set by no builder; kept so the stored form keeps its place.
    std::optional<qint64> spareInteger;
    QString ticketNumber;
    std::optional<QString> symbol;
    // Quantity over the symbol's lot size (over 1 when the symbol or its lot size is unknown).
    std::optional<double> lots;
    QString openTimeText;
    QString closeTimeText;
    HistoryOrderSide side = HistoryOrderSide::all;
    HistoryOrderStatus status = HistoryOrderStatus::closed;
    std::optional<double> openPL;
    std::optional<double> closePL;
    std::optional<double> openPrice;
    std::optional<double> closePrice;
    std::optional<double> quantity;
    std::optional<Number> commission;
    std::optional<double> conversionRate;
    std::optional<double> swap;
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    // Absent when the symbol was not found.
    std::optional<qint64> priceDecimals;
    std::optional<QString> comment;

    friend bool operator==(const MessageHistoryModel &, const MessageHistoryModel &) = default;
};
