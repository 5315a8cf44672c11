/*
 * Tests a pair of sell and buy buttons from their parts up to the finished widget. Tables first
 * check how a price text is cut into pieces, how a disable type becomes the state of each side,
 * and where the outline is notched. PairHost then shows a real pair on a row with two prices,
 * records its clicks, and lets the tests judge it by those clicks or by grabbed pixels. Scale,
 * layout direction and the text cache switch act beyond a single widget, so they are set before a
 * pair is built.
 */
#include "controls_support.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/place_orders_price.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "themes/skin_service.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A null pointer stands for a part that is absent, which is not the same as an empty one: the
// empty price has an empty prefix and no other part.
std::optional<QString> part(const char *text)
{
    return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
}

} // namespace

TEST(PlaceOrdersButtonMixed, PriceSplit)
{
    // The prefix runs up to and including the first point. Of the digits after it the last stands
    // alone, the two before it are big and the rest is the middle: "1.23456" gives "1.", "23",
    // "45", "6". Short fractions give up the middle first and then the last digit, so "0.5" has
    // only a big 5. Without a point there is no middle, and "12345" splits into "12", "34" and
    // "5".
    struct Case {
        const char *text;
        const char *prefix;
        const char *middle;
        const char *big;
        const char *last;
    } cases[] = {
        {"1.23456", "1.", "23", "45", "6"},
        {"1.1234", "1.", "1", "23", "4"},
        {"1.123", "1.", nullptr, "12", "3"},
        {"1.12", "1.", nullptr, "1", "2"},
        {"0.5", "0.", nullptr, "5", nullptr},
        {"1,234.56789", "1,234.", "56", "78", "9"},
        {"12345", "12", nullptr, "34", "5"},
        {"123", "1", nullptr, "2", "3"},
        {"--", "-", nullptr, "-", nullptr},
        {"7", nullptr, nullptr, "7", nullptr},
        {"1.2.3", "1.", nullptr, "2.", "3"},
        // No fraction, or nothing at all: the whole text as the prefix, nothing cut.
        {"1.", "1.", nullptr, nullptr, nullptr},
        {"", "", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const PriceItems expected{part(c.prefix), part(c.middle), part(c.big), part(c.last)};
        EXPECT_EQ(PlaceOrdersButtonMixed::priceItems(QString::fromLatin1(c.text)), expected) << c.text;
    }
    // The short placeholder gets exactly 118 and the long price more, so 118 acts as the least
    // width.
    EXPECT_EQ(PlaceOrdersButtonMixed::priceTextWidth(QStringLiteral("--")), 118);
    EXPECT_GT(PlaceOrdersButtonMixed::priceTextWidth(QStringLiteral("12,345.67890")), 118);
}

TEST(PlaceOrderButtonDisableType, ChangeSettingTable)
{
    // Two colours that differ from each other and from the red starting state, so a mixed-up or
    // untouched colour shows in the comparison.
    const PlaceOrderButtonColors colors{QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60)};
    struct Expect {
        bool canHover, isDisabled, canClick;
        QColor hover, background;
    };
    const Expect open{true, false, true, colors.selection, Qt::transparent};
    // The one state in which canClick and canHover are false; it is not marked as disabled, so
    // nothing here asks for fading.
    const Expect shown{false, false, false, colors.selection, Qt::transparent};
    // A blocked side keeps canHover and canClick true and is marked by isDisabled alone. Code that
    // handles clicks therefore has to look at isDisabled as well as canClick.
    const Expect blocked{true, true, true, colors.selection, Qt::transparent};
    // The side left to trade while the other is blocked. It is filled with the selection colour,
    // so its hover colour changes to cardBgElevated; the selection colour would not show on
    // itself.
    const Expect chosen{true, false, true, colors.cardBgElevated, colors.selection};
    struct Case {
        PlaceOrderButtonDisableType type;
        Expect left, right;
    } cases[] = {
        {PlaceOrderButtonDisableType::na, open, open},
        {PlaceOrderButtonDisableType::noClickAndHover, shown, shown},
        {PlaceOrderButtonDisableType::left, blocked, chosen},
        {PlaceOrderButtonDisableType::right, chosen, blocked},
        {PlaceOrderButtonDisableType::all, blocked, blocked},
    };
    for (const Case &c : cases) {
        // Starts from a used state: the rules reset both first.
        PlaceOrderButtonSettingModel left{false, true, false, Qt::red, Qt::red};
        // Both sides start from the same wrong values, so a field that changeSetting leaves alone
        // on either side is caught.
        PlaceOrderButtonSettingModel right = left;
        changeSetting(c.type, left, right, colors);
        for (const auto &[got, want] : {std::pair{left, c.left}, std::pair{right, c.right}}) {
            EXPECT_EQ(got.canHover, want.canHover) << int(c.type);
            EXPECT_EQ(got.isDisabled, want.isDisabled) << int(c.type);
            EXPECT_EQ(got.canClick, want.canClick) << int(c.type);
            EXPECT_EQ(got.hoverColor, want.hover) << int(c.type);
            EXPECT_EQ(got.backgroundColor, want.background) << int(c.type);
        }
    }
}

TEST(MarketCustomPath, NotchAtTheInnerTopCorner)
{
    // The left button's inner edge is its right one: in a width of 100 the point at x 90 is cut
    // out near the top, and for the right button the same holds at x 10.
    const QPainterPath left = marketCustomPath(true, MarketCustomPathMode::placeOrder, 100, 60, 1);
    const QPainterPath right = marketCustomPath(false, MarketCustomPathMode::placeOrder, 100, 60, 1);
    EXPECT_FALSE(left.contains(QPointF(90, 10)));   // inside the notch
    EXPECT_TRUE(left.contains(QPointF(10, 10)));
    EXPECT_FALSE(right.contains(QPointF(10, 10)));  // mirrored
    EXPECT_TRUE(right.contains(QPointF(90, 10)));
    const QPainterPath trade = marketCustomPath(true, MarketCustomPathMode::trade, 200, 140, 2);
    // At scale 2: 96 wide and 54 deep, then 72 wide down to 104.
    EXPECT_FALSE(trade.contains(QPointF(200 - 80, 40)));
    // 80 from the inner edge lies within the 96 of the upper step but outside the 72 of the lower
    // one, so the outline is cut at y 40 and solid again at 60. At 60 from the edge both steps
    // apply, so it stays cut at y 100 and turns solid only below 104.
    EXPECT_TRUE(trade.contains(QPointF(200 - 80, 60)));
    EXPECT_FALSE(trade.contains(QPointF(200 - 60, 100)));
    EXPECT_TRUE(trade.contains(QPointF(200 - 60, 110)));
}

namespace {

// Looked up on each call, so it follows the skin that is current at that moment.
QColor cardColour()
{
    return QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::cardBg]);
}

struct PairHost
{
    // The defaults describe an unscaled pair in placeOrder mode without a background of its own; a
    // test names only what it varies.
    explicit PairHost(PlaceOrderButtonDisableType type, MarketCustomPathMode mode = MarketCustomPathMode::placeOrder,
                      std::optional<QColor> background = std::nullopt, bool scaled = false)
    {
        // The pair stands on the card colour of the market row's price block.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, cardColour());
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // Both prices are in place before the pair is built, so it has text to show from its first
        // paint. They differ in one digit, which lets a test tell bid from ask.
        row.bidPrice.price = QStringLiteral("1.23456");
        row.bidPrice.update();
        row.askPrice.price = QStringLiteral("1.23466");
        row.askPrice.update();
        PlaceOrdersViewWidget::Config config;
        config.disableType = type;
        config.pathMode = mode;
        config.backgroundColor = background;
        config.scaled = scaled;
        config.onPlaceOrder = [this](SymbolModel *model, TradingType side) {
            // The pair must hand back the very row it was given, not another model with equal
            // prices.
            EXPECT_EQ(model, &row);
            clicks << side;
        };
        pair = new PlaceOrdersViewWidget(&row, config, &window);
        window.resize(360, 90);
        // There is no layout, so the pair is stretched over the window by hand; the pixel
        // positions in the tests count from the window's edges.
        pair->setGeometry(window.rect());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Clicks left and then right, so the recorded list is sell before buy. The point is 10 above
    // the bottom edge, below the notch, where both outlines are solid.
    void clickBoth()
    {
        for (QWidget *button : {static_cast<QWidget *>(pair->leftButton()), static_cast<QWidget *>(pair->rightButton())})
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() - 10));
    }

    // Declared before the window and so destroyed after it, because the pair, a child of the
    // window, keeps pointing at this row.
    SymbolModel row;
    QWidget window;
    PlaceOrdersViewWidget *pair = nullptr;
    QList<TradingType> clicks;
};

} // namespace

TEST(PlaceOrdersViewWidget, DisabledSidesIgnoreClicksAndFade)
{
    // The left, right and all types stop clicks through isDisabled, noClickAndHover through
    // canClick. In chart mode neither counts: both sides still report, even with the type all.
    struct Case {
        PlaceOrderButtonDisableType type;
        MarketCustomPathMode mode;
        QList<TradingType> clicks;
    } cases[] = {
        {PlaceOrderButtonDisableType::na, MarketCustomPathMode::placeOrder, {TradingType::sell, TradingType::buy}},
        {PlaceOrderButtonDisableType::left, MarketCustomPathMode::placeOrder, {TradingType::buy}},
        {PlaceOrderButtonDisableType::right, MarketCustomPathMode::placeOrder, {TradingType::sell}},
        {PlaceOrderButtonDisableType::all, MarketCustomPathMode::placeOrder, {}},
        {PlaceOrderButtonDisableType::noClickAndHover, MarketCustomPathMode::placeOrder, {}},
        // The chart's buttons react whatever the type says.
        {PlaceOrderButtonDisableType::all, MarketCustomPathMode::chart, {TradingType::sell, TradingType::buy}},
    };
    controlstest::Environment env;
    for (const Case &c : cases) {
        // A new host per row, so the list of clicks starts empty.
        PairHost host(c.type, c.mode);
        host.clickBoth();
        EXPECT_EQ(host.clicks, c.clicks) << int(c.type);
    }
}

TEST(PlaceOrdersViewWidget, PricesDrawnAndDisabledSideAtThirtyPercent)
{
    controlstest::Environment env;
    PairHost open(PlaceOrderButtonDisableType::na);
    PairHost blocked(PlaceOrderButtonDisableType::left);
    // Both pairs unhovered: a disabled button still highlights (faintly) under the pointer.
    for (PairHost *host : {&open, &blocked}) {
        for (QWidget *button : {static_cast<QWidget *>(host->pair->leftButton()),
                                static_cast<QWidget *>(host->pair->rightButton())}) {
            // The window may open under the mouse pointer, and the highlight would then be counted
            // as ink.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
    }
    const QImage a = open.window.grab().toImage();
    const QImage b = blocked.window.grab().toImage();
    controlstest::saveShot(a, QStringLiteral("price_buttons"));
    controlstest::saveShot(b, QStringLiteral("price_buttons_left_disabled"));

    // The text of the left button differs from the background more when it is enabled.
    const QColor background = a.pixelColor(2, 2);
    // Adds up how far each pixel's lightness is from the background, as an absolute value, so
    // light text on dark counts like dark text on light. Only the left button is measured: in a
    // window 360 wide the columns stop at 150, 30 short of the middle.
    auto inkOf = [&](const QImage &image) {
        double ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 2 - 30; ++x) {
                const QColor c = image.pixelColor(x, y);
                ink += std::abs(c.lightnessF() - background.lightnessF());
            }
        return ink;
    };
    const double openInk = inkOf(a);
    EXPECT_GT(openInk, 10);  // the label and price are painted
    // Drawn at thirty percent the text keeps about 0.3 of its ink; the bound of 0.5 leaves room
    // for smoothing and for parts that do not fade.
    EXPECT_LT(inkOf(b), openInk * 0.5);
    // With the left side blocked, the right one is the side to trade and takes the selection fill.
    EXPECT_EQ(blocked.pair->rightButton()->setting().backgroundColor, PlaceOrdersViewWidget::colors().selection);
}

TEST(PlaceOrdersViewWidget, SellStaysLeftInRightToLeft)
{
    controlstest::Environment env;
    // Set before the pair is built, so its first placement already happens under right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    PairHost host(PlaceOrderButtonDisableType::na);
    EXPECT_LT(host.pair->leftButton()->x(), host.pair->rightButton()->x());
    QTest::mouseClick(host.pair->leftButton(), Qt::LeftButton, {}, QPoint(20, 60));
    EXPECT_EQ(host.clicks, QList<TradingType>{TradingType::sell});
    // The left button must also keep the bid price; with the two prices swapped it would read
    // "1.23466".
    EXPECT_EQ(host.pair->leftButton()->priceText(), QStringLiteral("1.23456"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(PlaceOrdersViewWidget, EachButtonStandsOnItsOwnBackground)
{
    controlstest::Environment env;
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const QColor card = cardColour();
    const QColor scaffold = QColor::fromRgba(theme.scaffoldBg);
    const QColor selection = PlaceOrdersViewWidget::colors().selection;
    // Comes from the host and not from the skin, so finding it in the picture proves that the
    // given background was used.
    const QColor own(0x20, 0x60, 0x40);
    struct Case {
        const char *name;
        PlaceOrderButtonDisableType type;
        MarketCustomPathMode mode;
        std::optional<QColor> background;
        QColor left, right;  // at the bottom corner of each button, away from the text
    } cases[] = {
        // No fill of their own: the host's colour shows through.
        {"open", PlaceOrderButtonDisableType::na, MarketCustomPathMode::trade, std::nullopt, card, card},
        // The one side left to trade is filled with the selection colour.
        {"rightBlocked", PlaceOrderButtonDisableType::right, MarketCustomPathMode::trade, std::nullopt, selection, card},
        // Prices only, with a colour from the host: the pair stands on it.
        {"showOnly", PlaceOrderButtonDisableType::noClickAndHover, MarketCustomPathMode::trade, own, own, own},
        // The chart's buttons sit on the scaffold colour.
        {"chart", PlaceOrderButtonDisableType::na, MarketCustomPathMode::chart, std::nullopt, scaffold, scaffold},
    };
    for (const Case &c : cases) {
        PairHost host(c.type, c.mode, c.background);
        for (QWidget *button : {static_cast<QWidget *>(host.pair->leftButton()),
                                static_cast<QWidget *>(host.pair->rightButton())}) {
            // A hover highlight would tint the corner pixels read below.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
        const QImage shot = host.window.grab().toImage();
        controlstest::saveShot(shot, QStringLiteral("price_buttons_") + QString::fromLatin1(c.name));
        // Allows small rounding from blending: the channel differences are added and may reach 12,
        // so 4, 2 and 4 pass as 10.
        const auto close = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
        };
        // The fourth column from the outer edge on either side, near the bottom, where neither the
        // notch nor the text reaches.
        const QColor left = shot.pixelColor(3, shot.height() - 3);
        const QColor right = shot.pixelColor(shot.width() - 4, shot.height() - 3);
        EXPECT_TRUE(close(left, c.left)) << c.name << " left " << qPrintable(left.name());
        EXPECT_TRUE(close(right, c.right)) << c.name << " right " << qPrintable(right.name());

        // The price figures stand out from what they are drawn on.
        const QColor text = QColor::fromRgba(theme.tokens[ThemeColor::primaryText]);
        const double contrast = std::abs(text.lightnessF() - right.lightnessF());
        // Left out for the prices-only row because its background is the host's arbitrary colour,
        // which owes the skin's text no contrast.
        if (c.type != PlaceOrderButtonDisableType::noClickAndHover)
            EXPECT_GT(contrast, 0.35) << c.name;
    }
}

TEST(PlaceOrdersViewWidget, PricesDrawnFromKeptGlyphsLookAsShapedEachTime)
{
    // The label and price parts are measured and drawn through the text cache; a pair made
    // with the cache off measures and draws every text by shaping it. Fractional scales put the
    // baselines between pixels.
    controlstest::Environment env;
    // Different lengths, separators and the placeholder, so the parts vary in number and width and
    // the baselines and starting points fall in different places.
    const QString prices[] = {QStringLiteral("1.23456"), QStringLiteral("12345.678901"), QStringLiteral("9.9"),
                              QStringLiteral("--"),      QStringLiteral("1,234.56"),     QStringLiteral("0.00001")};
    const auto shots = [&](MarketCustomPathMode mode, PlaceOrderButtonDisableType type) {
        // The last argument makes the pair follow the scale setting; without it the three scales
        // would draw the same picture. Each call builds a new pair, which therefore measures its
        // text with the cache as it is switched at that time.
        PairHost host(type, mode, std::nullopt, true);
        std::vector<QImage> images;
        for (const QString &price : prices) {
            // Written straight into the shown text while the pair stays the same, so each picture
            // also tests the change from one price to the next.
            host.row.bidPrice.priceText.set(price);
            // The added 7 gives the two buttons different texts in every picture.
            host.row.askPrice.priceText.set(price + QStringLiteral("7"));
            images.push_back(host.window.grab().toImage());
        }
        return images;
    };
    LocalSettingsGuard guard;
    for (const double scale : {1.0, 1.25, 0.9}) {
        // Must come before shots(), which builds its pair under the current scale.
        guard.settings().setScale(scale);
        for (const auto mode : {MarketCustomPathMode::trade, MarketCustomPathMode::chart})
            for (const auto type : {PlaceOrderButtonDisableType::na, PlaceOrderButtonDisableType::left}) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << " mode " << int(mode) << " type " << int(type));
                const std::vector<QImage> kept = shots(mode, type);
                // Off just for the second set of pictures and on again before the comparison, so
                // the next combination starts with the cache working.
                ShapedTextCache::setEnabled(false);
                const std::vector<QImage> shaped = shots(mode, type);
                ShapedTextCache::setEnabled(true);
                // Compared pixel for pixel with no tolerance: a glyph shifted by a fraction of a
                // pixel already fails. Three scales, two modes and two types with six prices each
                // make 72 comparisons.
                for (std::size_t i = 0; i < kept.size(); ++i)
                    EXPECT_EQ(kept[i], shaped[i]) << prices[i].toStdString();
            }
    }
}
