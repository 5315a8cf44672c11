#pragma once

#include "business/market_watch_controls/place_orders_price.h"

#include <QFont>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class SymbolModel;
class SymbolPrice;
class QLabel;
class QPainter;

// One price button: its side's label, the live price split so that the moving figures stand
// out, the arrow of the last change, clipped to its notched outline. It sends nothing itself.
// UI thread.
class PlaceOrdersButtonWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Config {
        PlaceOrdersButtonPosition position = PlaceOrdersButtonPosition::left;
        MarketCustomPathMode pathMode = MarketCustomPathMode::trade;
        QString label;
        double bottomPadding = 5;
        bool scaled = false;
        bool chart = false;  // the chart bar's button: ignores the setting, always clickable
        // Shows the price and arrow taken by takeFrame() instead of following every quote.
        bool atFrames = false;
    };

    PlaceOrdersButtonWidget(SymbolPrice *priceCell, Config config, std::function<void()> onTap,
                            QWidget *parent = nullptr);

    void setSetting(const PlaceOrderButtonSettingModel &setting);
    const PlaceOrderButtonSettingModel &setting() const { return _setting; }
    bool isHovered() const { return _hovered; }
    const QString &label() const { return _config.label; }
    void setLabel(const QString &label);
    // Where the side word and the price shown are painted (what a look at the button checks).
    QRectF labelRect();
    QRectF shownPriceRect() { return priceBand(priceText()); }
    bool canClick() const;
    QString priceText() const;
    // With atFrames: takes the cell's price and arrow, repainting when they differ from those shown.
    void takeFrame();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // A price text split and measured as painted.
    struct PriceRun {
        QString text;
        double scale = 0;
        QFont smallFont;
        QFont bigFont;
        QString small;
        QString big;
        QString last;
        double gap = 0;
        double smallWidth = 0;
        double bigWidth = 0;
        double width = 0;
        double smallAscent = 0;
        double bigAscent = 0;
        double bigDescent = 0;
    };

    QString iconName() const;
    double scale() const;
    QRectF contentBox() const;
    // Measured on painter, the paint's own (null: outside a paint).
    const PriceRun &priceRun(const QString &text, QPainter *painter = nullptr);
    // The band the price text is painted in: its width, over the big digits' ascent and descent.
    QRectF priceBand(const QString &text);
    // Where the pixels of the parts of that price text (small, big and last) may lie: what a new
    // price repaints (empty: no such part).
    std::array<QRectF, 3> partInks(const QString &text);
    struct FontMeasure {
        QFont font;
        double ascent = 0;
        double descent = 0;
        QRectF figures;  // the box of the figures' glyphs, from the left end of their baseline
    };
    const FontMeasure &measure(const QFont &font);
    // Where the arrow is drawn beside that price text.
    QRectF arrowRect(const QString &text);
    // Where the pixels of the arrow icon drawn in the square at may lie (empty: none).
    QRect arrowInk(const QString &icon, const QRectF &at);

    SymbolPrice *_cell;
    Config _config;
    std::function<void()> _onTap;
    QString _shownPrice;
    QString _shownIcon;
    // The label's measure in the font it was last painted in.
    QFont _labelFont;
    double _labelWidth = -1;
    double _labelAscent = 0;
    QRectF _labelInk;  // from the left end of the label's baseline
    // The outline clipped to, for the size and scale it was made at, and the region it encloses
    // (empty: not at whole pixels).
    QPainterPath _outline;
    QRegion _outlineRegion;
    QSize _outlineSize;
    double _outlineScale = 0;
    // measure()'s, a few fonts.
    std::vector<FontMeasure> _fontMeasures;
    // The box of each arrow icon's pixels, as fractions of the icon, and whether the icon is
    // drawn at its own size.
    struct ArrowInk {
        QRectF box;
        bool exact = false;
    };
    std::vector<std::pair<QString, ArrowInk>> _arrowInks;
    PlaceOrderButtonSettingModel _setting;
    bool _hovered = false;
    bool _painted = false;
    // The prices measured last: the one shown and the one taken after it.
    std::array<PriceRun, 2> _runs;
    std::size_t _nextRun = 0;
};

// The sell (bid, left) and buy (ask, right) price buttons of a row, ticket, chart bar or
// alert editor; a click reports the row and the side to the host, which places, confirms and
// debounces. Left to right whatever the language's direction. UI thread.
class PlaceOrdersViewWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Config {
        PlaceOrderButtonDisableType disableType = PlaceOrderButtonDisableType::na;
        MarketCustomPathMode pathMode = MarketCustomPathMode::trade;
        bool showSpread = false;
        bool showDivider = false;
        bool useSideLabels = false;
        double bottomPadding = 5;
        std::function<void(SymbolModel *, TradingType)> onPlaceOrder;
        std::optional<QColor> backgroundColor;  // painted behind the pair for noClickAndHover
        bool scaled = false;
        // The prices change only at takeFrame(): a host that repaints in step with other
        // widgets (the list under the expanded row) paints the buttons in the same frame.
        bool atFrames = false;
    };

    PlaceOrdersViewWidget(SymbolModel *symbolModel, Config config, QWidget *parent = nullptr);

    // The host's new disable type; applied when it differs from the one applied last.
    void setDisableType(PlaceOrderButtonDisableType type);
    // With atFrames: shows the prices of now.
    void takeFrame();
    // The side words of the language now in use.
    void retranslate();
    PlaceOrdersButtonWidget *leftButton() const { return _left; }
    PlaceOrdersButtonWidget *rightButton() const { return _right; }
    QLabel *spreadLabel() const { return _spread; }

    static PlaceOrderButtonColors colors();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applySettings();

    SymbolModel *_symbolModel;
    Config _config;
    PlaceOrdersButtonWidget *_left = nullptr;
    PlaceOrdersButtonWidget *_right = nullptr;
    QLabel *_spread = nullptr;
    PlaceOrderButtonSettingModel _leftSet;
    PlaceOrderButtonSettingModel _rightSet;
    PlaceOrderButtonDisableType _applied = PlaceOrderButtonDisableType::na;
};
