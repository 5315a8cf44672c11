#pragma once

#include <QString>

// The columns of every book table (orders, tickets, positions, history, messages). Which of them a
// book shows, and in which order, is the book's choice; each carries its title's language key and
// a default width in unscaled logical pixels.
enum class BookTableTitleType {
    ticket,
    orderId,
    side,
    symbol,
    size,
    type,
    price,
    quote,
    slTp,
    status,
    date,
    time,
    qty,
    quantity,
    openPL,
    closePrice,
    closeQty,
    closePL,
    pl,
    swap,
    commission,
    position,
    valueTitle,
    close,
    lots,
    openPrice,
    openTime,
    closeTime,
    convRate,
    realizedPL,
    comment,
    action,
    event,
    message,
    account,
    orderAction,
    ticketAction,
    qtyTraded,
    todayCommission,
};

inline constexpr int kBookTableTitleTypeCount = 39;

// The language key of the column's title; empty for the action columns.
QString bookTableTitleKey(BookTableTitleType type);
// The default width, before the interface scale.
double bookTableTitleWidth(BookTableTitleType type);
// The title text in the loaded language: empty for the action columns; the Taiwan texts of the
// commission columns under Hong Kong Chinese in the tw client region; in capitals where the
// language has them (en_US, es_ES, pt_PT).
QString bookTableTitleValue(BookTableTitleType type);
// "BookTableTitleType." and the value's name.
QString bookTableTitleTypeName(BookTableTitleType type);
