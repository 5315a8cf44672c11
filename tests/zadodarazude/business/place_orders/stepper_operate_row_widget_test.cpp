#include "ticket_controls_support.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "ui/desktop_controls.h"

#include "support/spin.h"

#include <ravlen_mds/business/event_buses.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using ticketcontrols::Desk;
using Row = StepperOperateRowWidget;

namespace {

struct RowHost
{
    RowHost(Desk &desk, PlaceOrdersItemType type, bool radio = false, std::optional<QString> content = std::nullopt,
            QString symbolName = Desk::kSymbol)
        : item(type)
    {
        item.content = std::move(content);
        Row::Options options;
        options.title = QStringLiteral("Price");
        options.symbolName = std::move(symbolName);
        options.itemModel = &item;
        options.isRadio = radio;
        options.onItemChanged = [this](PlaceOrdersItemModel &changed) { changes << changed.content.value_or("none"); };
        auto *column = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        column->addWidget(other);
        row = new Row(std::move(options), &desk, &window);
        column->addWidget(row);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        testsupport::drainEvents();
    }
    QLineEdit *field() const { return row->stepper()->field(); }
    void retype(const QString &keys)
    {
        field()->setFocus(Qt::MouseFocusReason);
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), keys);
        other->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }
    void tap(bool plus)
    {
        QWidget *button = plus ? static_cast<QWidget *>(row->stepper()->plusButton()) : row->stepper()->minusButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void tick() { QTest::mouseClick(row->checkBox(), Qt::LeftButton, {}, row->checkBox()->rect().center()); }

    PlaceOrdersItemModel item;
    QWidget window;
    QLineEdit *other = nullptr;
    Row *row = nullptr;
    QStringList changes;
};

} // namespace

// The field's decimals, step and origin come from the symbol's row and the item's kind; an
// empty field's first tap lands one step beyond the origin.
TEST(StepperOperateRowWidget, FirstTapOnAnEmptyPriceStartsFromTheMarket)
{
    struct Case {
        const char *name;
        PlaceOrdersItemType type;
        bool plus;
        const char *shown;
    };
    const Case cases[] = {
        {"stop loss: ask + step", PlaceOrdersItemType::sl, true, "1.1004"},
        {"take profit: bid + step", PlaceOrdersItemType::tp, true, "1.1002"},
        {"upper bound: ask + 2 steps", PlaceOrdersItemType::upperBound, true, "1.1006"},
        {"lower bound: bid - 2 steps", PlaceOrdersItemType::lowerBound, false, "1.0996"},
        {"limit price: bid + step", PlaceOrdersItemType::limitPrice, true, "1.1002"},
    };
    Desk desk;
    desk.increment = 2;  // 4 pip decimals and an increment of 2: a step of 0.0002
    for (const Case &c : cases) {
        RowHost host(desk, c.type);
        EXPECT_DOUBLE_EQ(host.row->stepper()->options().gapValue, 0.0002) << c.name;
        EXPECT_EQ(host.row->stepper()->options().decimal, 5) << c.name;
        desk.clock.advance(1000);
        host.tap(c.plus);
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.shown)) << c.name;
        EXPECT_EQ(host.item.content, QString::fromLatin1(c.shown)) << c.name;
    }
}

// Before the market watch knows the symbol: 6 decimals, a step of the increment's pips of
// 1 (pip decimals 0) and no origin, so a tap counts from 0.
TEST(StepperOperateRowWidget, SymbolWithoutRowFallsBackToSixDecimalsAndNoOrigin)
{
    Desk desk;
    desk.increment = 3;
    RowHost host(desk, PlaceOrdersItemType::sl, false, std::nullopt, QStringLiteral("NEW/SYM"));
    const StepperOperateWidgetDesktop::Options &options = host.row->stepper()->options();
    EXPECT_EQ(options.decimal, 6);
    EXPECT_DOUBLE_EQ(options.gapValue, 3);
    EXPECT_FALSE(options.originPrice.has_value());
    host.tap(true);
    EXPECT_EQ(host.field()->text(), QStringLiteral("3"));
    EXPECT_EQ(host.item.content, QStringLiteral("3.0"));
}

// What is typed reaches the item as the shortest number text; a minus to 0 leaves a value the
// command reads as unset.
TEST(StepperOperateRowWidget, WritesTheNumberIntoItsItem)
{
    Desk desk;
    RowHost host(desk, PlaceOrdersItemType::limitPrice);
    host.retype(QStringLiteral("1234.5"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1,234.5"));
    EXPECT_EQ(host.item.content, QStringLiteral("1234.5"));
    EXPECT_DOUBLE_EQ(host.item.doubleValue(), 1234.5);
    host.retype(QStringLiteral("2"));
    EXPECT_EQ(host.item.content, QStringLiteral("2.0"));
    host.retype(QStringLiteral("0.0001"));
    desk.clock.advance(1000);
    host.tap(false);
    EXPECT_EQ(host.field()->text(), QString());
    EXPECT_EQ(host.item.doubleValue(), 0);
    EXPECT_EQ(host.changes.last(), QStringLiteral("0.0"));
}

// Check-box mode: unticked the item holds nothing but the row remembers the value, ticking
// again restores it, and a symbol change of the ticket forgets it.
TEST(StepperOperateRowWidget, CheckBoxRemembersTheValueUntilTheSymbolChanges)
{
    Desk desk;
    RowHost host(desk, PlaceOrdersItemType::sl, true);
    EXPECT_FALSE(host.row->isSelected());
    EXPECT_EQ(host.row->innerStyleType(), StepperOperateStyleType::normal);
    EXPECT_FALSE(host.field()->isEnabled());

    host.tick();
    EXPECT_TRUE(host.row->isSelected());
    EXPECT_TRUE(host.field()->isEnabled());
    host.retype(QStringLiteral("1.099"));
    EXPECT_EQ(host.item.content, QStringLiteral("1.099"));

    host.tick();
    EXPECT_FALSE(host.item.content.has_value());
    EXPECT_EQ(host.item.doubleValue(), 0);
    EXPECT_EQ(host.field()->text(), QStringLiteral("1.099"));
    EXPECT_FALSE(host.field()->isEnabled());

    host.tick();
    EXPECT_EQ(host.item.content, QStringLiteral("1.099"));

    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    testsupport::drainEvents();
    EXPECT_FALSE(host.row->isSelected());
    EXPECT_FALSE(host.item.content.has_value());
    EXPECT_EQ(host.field()->text(), QString());
    host.tick();
    EXPECT_FALSE(host.item.content.has_value());
}

// A row ticked by its item's content starts ticked and enabled; "0" is no value.
TEST(StepperOperateRowWidget, ItemContentDecidesTheStartingTick)
{
    Desk desk;
    RowHost set(desk, PlaceOrdersItemType::tp, true, QStringLiteral("1,101.5"));
    EXPECT_TRUE(set.row->isSelected());
    EXPECT_EQ(set.field()->text(), QStringLiteral("1,101.5"));
    RowHost zero(desk, PlaceOrdersItemType::tp, true, QStringLiteral("0"));
    EXPECT_FALSE(zero.row->isSelected());
    EXPECT_EQ(zero.field()->text(), QString());
}

// After a symbol change a price row outside check-box mode shows its initial content again,
// "0" when it has none, and its item takes that content.
TEST(StepperOperateRowWidget, SymbolChangeReappliesTheInitialContent)
{
    Desk desk;
    RowHost host(desk, PlaceOrdersItemType::limitPrice);
    host.retype(QStringLiteral("1.2"));
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    testsupport::drainEvents();
    host.row->setSymbol(Desk::kSymbol, std::nullopt);
    EXPECT_EQ(host.field()->text(), QStringLiteral("0"));
    EXPECT_FALSE(host.item.content.has_value());

    host.retype(QStringLiteral("1.3"));
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    testsupport::drainEvents();
    host.row->setSymbol(Desk::kSymbol, QStringLiteral("1.25"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1.25"));
    EXPECT_EQ(host.item.content, QStringLiteral("1.25"));
}

// A saved change of the price increment rebuilds open rows with the new step; other settings
// changes and an equal increment leave them.
TEST(StepperOperateRowWidget, PriceIncrementChangeRebuildsWithTheNewStep)
{
    Desk desk;
    RowHost host(desk, PlaceOrdersItemType::tp);
    EXPECT_DOUBLE_EQ(host.row->stepper()->options().gapValue, 0.0001);
    desk.increment = 5;
    settingsChangedEventBus().fire(QStringLiteral("settingsTimeZoneChanged"));
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(host.row->stepper()->options().gapValue, 0.0001);
    settingsChangedEventBus().fire(QStringLiteral("settingsOrderEntryValueChanged"));
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(host.row->stepper()->options().gapValue, 0.0005);
    host.tap(true);
    EXPECT_EQ(host.field()->text(), QStringLiteral("1.1005"));
}

// The three styles as drawn: enable and normal on the control background, disable on the
// window's; the value strong in enable and in the label colour otherwise.
TEST(StepperOperateRowWidget, StylesDrawTheirBackgroundAndText)
{
    Desk desk;
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QColor control = QColor::fromRgba(theme.controls[ControlColor::fieldBg]);
    const QColor window = QColor::fromRgba(theme.tokens[ThemeColor::scaffoldBg]);
    ASSERT_NE(control, window) << "the theme must tell the two backgrounds apart";
    struct Case {
        StepperOperateStyleType style;
        QColor background;
        ThemeColor text;
        const char *shot;
    };
    const Case cases[] = {
        {StepperOperateStyleType::enable, control, ThemeColor::primaryText, "stepper_enable"},
        {StepperOperateStyleType::normal, control, ThemeColor::secondaryText, "stepper_normal"},
        {StepperOperateStyleType::disable, window, ThemeColor::secondaryText, "stepper_disable"},
    };
    for (const Case &c : cases) {
        PlaceOrdersItemModel item(PlaceOrdersItemType::openPrice);
        item.content = QStringLiteral("8888.8");
        Row::Options options;
        options.title = QStringLiteral("Open price");
        options.symbolName = Desk::kSymbol;
        options.itemModel = &item;
        options.styleType = c.style;
        Row row(std::move(options), &desk);
        row.show();
        testsupport::drainEvents();
        const QImage image = row.stepper()->grab().toImage();
        ticketcontrols::saveShot(image, QString::fromLatin1(c.shot));
        // Inside the border, between the buttons and the text.
        EXPECT_EQ(image.pixelColor(34, 6).rgb(), c.background.rgb()) << c.shot;
        // The value's strokes: some pixel of the text's colour in the field's middle band.
        const QColor text = QColor::fromRgba(theme.tokens[c.text]);
        const QRect band = row.stepper()->field()->geometry().adjusted(0, 8, 0, -8);
        int near = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - text.red()) + std::abs(p.green() - text.green())
                        + std::abs(p.blue() - text.blue()) < 24)
                    ++near;
            }
        EXPECT_GT(near, 10) << c.shot;
    }
}
