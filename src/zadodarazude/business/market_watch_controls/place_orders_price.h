#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>

#include <optional>

// A price text cut into the parts a price button draws: prefix and middle small, the two big
// digits that move, and the last digit raised.
struct PriceItems
{
    std::optional<QString> prefix;
    std::optional<QString> middle;
    std::optional<QString> bigDigits;
    std::optional<QString> lastDigit;
    friend bool operator==(const PriceItems &, const PriceItems &) = default;
};

enum class PlaceOrderButtonDisableType { na, noClickAndHover, left, right, all };
enum class PlaceOrdersButtonPosition { left, right };
enum class MarketCustomPathMode { placeOrder, trade, chart };
enum class TradingType { sell, buy };

// What one price button may do and how it is filled.
struct PlaceOrderButtonSettingModel
{
    bool canHover = true;
    bool isDisabled = false;
    bool canClick = true;
    QColor hoverColor;
    QColor backgroundColor = Qt::transparent;

    // Hover and click allowed, not disabled, the selection colour on hover, no fill.
    void reverse(const QColor &selectionColor);
    friend bool operator==(const PlaceOrderButtonSettingModel &, const PlaceOrderButtonSettingModel &) = default;
};

// The colours the disable rules hand out.
struct PlaceOrderButtonColors
{
    QColor selection;       // the skin's selection colour
    QColor cardBgElevated;  // hover colour of the one button left clickable
};

// Resets both settings and applies the type to them.
void changeSetting(PlaceOrderButtonDisableType type, PlaceOrderButtonSettingModel &leftSet,
                   PlaceOrderButtonSettingModel &rightSet, const PlaceOrderButtonColors &colors);

// The shared rules of price buttons: the price split and the width a chart button needs.
class PlaceOrdersButtonMixed final
{
public:
    PlaceOrdersButtonMixed() = delete;

    // "1.23456" gives 1.23 / 45 / 6. A text ending in its point, or an empty one, has no
    // split: it is all prefix.
    static PriceItems priceItems(const QString &text);
    // Widths of prefix, middle and last digit at 12 points plus the big digits at 30, plus 52;
    // at least 118.
    static double priceTextWidth(const QString &text);
};

// The outline of one price button, leaving the notch at the inner top corner where hosts put
// the spread or a size editor. scale applies to the trade outline only.
QPainterPath marketCustomPath(bool isLeft, MarketCustomPathMode mode, double width, double height, double scale);

// The side word of a price button: the upper-case English word when the edition asks for
// it, else the translation of "sell" or "buy".
QString tradingTypeLabel(TradingType type);
