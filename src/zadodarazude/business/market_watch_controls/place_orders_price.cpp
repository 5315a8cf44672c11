/*
 * Holds the rules and geometry of a left and right price button pair: which side may react and how
 * it is filled, how a price is cut into small and big digits, the button outline and the side
 * word. The width calculation goes through the same split that is drawn, so a change to the split
 * also changes the measured width. Apart from the font metrics kept after first use, nothing is
 * remembered between calls.
 */
#include "place_orders_price.h"

#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "themes/font_faces.h"

#include <QFontMetricsF>
#include <QPolygonF>

#include <algorithm>

void PlaceOrderButtonSettingModel::reverse(const QColor &selectionColor)
{
    canHover = true;
    isDisabled = false;
    canClick = true;
    hoverColor = selectionColor;
    backgroundColor = Qt::transparent;
}

void changeSetting(PlaceOrderButtonDisableType type, PlaceOrderButtonSettingModel &leftSet,
                   PlaceOrderButtonSettingModel &rightSet, const PlaceOrderButtonColors &colors)
{
    // Both sides are reset first, so nothing of an earlier type survives a switch, for example
    // from all to left.
    leftSet.reverse(colors.selection);
    rightSet.reverse(colors.selection);
    switch (type) {
    case PlaceOrderButtonDisableType::na:
        break;
    case PlaceOrderButtonDisableType::noClickAndHover:
        // isDisabled stays false here: the buttons ignore the mouse without counting as disabled.
        for (auto *set : {&leftSet, &rightSet}) {
            set->canHover = false;
            set->canClick = false;
        }
        break;
    case PlaceOrderButtonDisableType::left:
    case PlaceOrderButtonDisableType::right: {
        const bool left = type == PlaceOrderButtonDisableType::left;
        PlaceOrderButtonSettingModel &blocked = left ? leftSet : rightSet;
        PlaceOrderButtonSettingModel &chosen = left ? rightSet : leftSet;
        // Only isDisabled changes on the blocked side; canHover and canClick keep the true from
        // the reset, so a reader of the settings has to check all three.
        blocked.isDisabled = true;
        chosen.backgroundColor = colors.selection;
        chosen.hoverColor = colors.cardBgElevated;
        break;
    }
    case PlaceOrderButtonDisableType::all:
        leftSet.isDisabled = true;
        rightSet.isDisabled = true;
        break;
    }
}

PriceItems PlaceOrdersButtonMixed::priceItems(const QString &text)
{
    PriceItems items;
    // Only a text with exactly one point is split at it; with none or several, the digits are
    // counted from the end of the whole text.
    const qsizetype points = text.count(QLatin1Char('.'));
    if (points == 1) {
        const qsizetype at = text.indexOf(QLatin1Char('.'));
        const QString fraction = text.mid(at + 1);
        const qsizetype n = fraction.size();
        items.prefix = text.left(at + 1);
        if (n == 0) {
            items.prefix = text;
        } else if (n == 1) {
            items.bigDigits = fraction;
        } else if (n == 2) {
            items.bigDigits = fraction.left(1);
            items.lastDigit = fraction.mid(1);
        } else if (n == 3) {
            items.bigDigits = fraction.left(2);
            items.lastDigit = fraction.mid(2);
        } else {
            // From four decimals on, the last three are set apart: "1.23456" gives prefix "1.",
            // middle "23", big "45", last "6".
            items.middle = fraction.left(n - 3);
            items.bigDigits = fraction.mid(n - 3, 2);
            items.lastDigit = fraction.right(1);
        }
        return items;
    }
    const qsizetype l = text.size();
    if (l == 0) {
        items.prefix = text;
    } else if (l == 1) {
        items.bigDigits = text;
    } else if (l == 2) {
        items.prefix = text.left(1);
        items.bigDigits = text.mid(1);
    } else if (l == 3) {
        items.prefix = text.left(1);
        items.bigDigits = text.mid(1, 1);
        items.lastDigit = text.right(1);
    } else {
        // "12345" becomes "12", "34" and "5"; any separator counts as a character.
        items.prefix = text.left(l - 3);
        items.bigDigits = text.mid(l - 3, 2);
        items.lastDigit = text.right(1);
    }
    return items;
}

double PlaceOrdersButtonMixed::priceTextWidth(const QString &text)
{
    // Built on the first call and then reused, so a later font change does not reach them.
    static const QFontMetricsF small(FontFaces::font(QStringLiteral("Roboto_Regular"), 12));
    static const QFontMetricsF big(FontFaces::font(QStringLiteral("Roboto_Regular"), 30));
    const PriceItems items = priceItems(text);
    double width = 8 + 30 + 14;
    for (const auto &part : {items.prefix, items.middle, items.lastDigit})
        width += part ? small.horizontalAdvance(*part) : 0;
    width += items.bigDigits ? big.horizontalAdvance(*items.bigDigits) : 0;
    // Parts adding up to 66 or less all give 118, so short prices share one width.
    return std::max(118.0, width);
}

QPainterPath marketCustomPath(bool isLeft, MarketCustomPathMode mode, double w, double h, double s)
{
    QPolygonF left;
    switch (mode) {
    case MarketCustomPathMode::placeOrder:
        left << QPointF(0, 0) << QPointF(w - 20, 0) << QPointF(w - 20, 20) << QPointF(w, 20) << QPointF(w, h)
             << QPointF(0, h);
        break;
    case MarketCustomPathMode::trade:
        // The notch has two steps, 48 wide down to 27 and 36 wide down to 52, each times s.
        left << QPointF(0, 0) << QPointF(w - 48 * s, 0) << QPointF(w - 48 * s, 27 * s) << QPointF(w - 36 * s, 27 * s)
             << QPointF(w - 36 * s, 52 * s) << QPointF(w, 52 * s) << QPointF(w, h) << QPointF(0, h);
        break;
    case MarketCustomPathMode::chart:
        left << QPointF(0, 0) << QPointF(w - 36, 0) << QPointF(w - 36, 18) << QPointF(w - 24, 18)
             << QPointF(w - 24, 34) << QPointF(w, 34) << QPointF(w, h) << QPointF(0, h);
        break;
    }
    // The right button is the left outline mirrored: with w = 100, x = 80 becomes 20.
    if (!isLeft) {
        for (QPointF &p : left)
            p.setX(w - p.x());
    }
    QPainterPath path;
    path.addPolygon(left);
    // addPolygon leaves the outline open; this adds the edge from the bottom corner back to the
    // start.
    path.closeSubpath();
    return path;
}

QString tradingTypeLabel(TradingType type)
{
    const QString key = type == TradingType::sell ? QStringLiteral("sell") : QStringLiteral("buy");
    if (AppConfigs::instance().whiteLabelConfigs.getBoolCfgBy(QStringLiteral("wl_buy_sell_use_en"), false))
        return key.toUpper();
    return translate(key);
}
