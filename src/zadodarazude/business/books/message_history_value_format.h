#pragma once

#include <QString>
#include <QtGlobal>

// The number texts of trade messages and history rows: "." as the point and "," between
// thousands whatever the user's language. Static.
class MessageHistoryValueIntFormat final
{
public:
    MessageHistoryValueIntFormat() = delete;

    // The decimal text, grouped in thousands when it has more than three digits (the minus not
    // counted).
    static QString formatValue(qint64 value);
};

class MessageHistoryValueDoubleFormat final
{
public:
    MessageHistoryValueDoubleFormat() = delete;

    // Fixed point with decimal digits after the point (a tie rounded away from zero), the integer
    // part grouped in thousands. Any zero, -0 included, is the unsigned zero; a negative value
    // that rounds to zero keeps its minus. NaN and the infinities give "--": a money text never
    // shows "nan" or "inf". From 1e21 up the shortest text, ungrouped.
    static QString formatValue(double value, int decimal = 2);

    // A quantity: a whole number as an integer ("100,000"), else at most decimals digits and no
    // more than its shortest text has (1234.5 with 6 gives "1,234.5").
    static QString formatQuantity(int decimals, double value);
};
