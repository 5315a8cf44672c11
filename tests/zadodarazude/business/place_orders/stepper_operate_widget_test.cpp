#include "ticket_controls_support.h"

#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "ui/desktop_controls.h"

#include "support/spin.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using ticketcontrols::Desk;
using Options = StepperOperateWidgetDesktop::Options;

namespace {

// A shown window with steppers and another field to take the focus away.
struct StepperHost
{
    explicit StepperHost(Options options, int count = 1)
    {
        auto *column = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        column->addWidget(other);
        for (int i = 0; i < count; ++i) {
            Options own = options;
            own.onValueChanged = [this, i](double value) { reports.push_back({i, value}); };
            steppers.push_back(new StepperOperateWidgetDesktop(own, &window));
            column->addWidget(steppers.back());
        }
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        testsupport::drainEvents();
    }
    StepperOperateWidgetDesktop *stepper(int i = 0) const { return steppers[std::size_t(i)]; }
    QLineEdit *field(int i = 0) const { return stepper(i)->field(); }
    void enter(int i = 0)
    {
        field(i)->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }
    void leave()
    {
        other->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }
    void retype(const QString &keys, int i = 0)
    {
        enter(i);
        field(i)->selectAll();
        QTest::keyClick(field(i), Qt::Key_Backspace);
        QTest::keyClicks(field(i), keys);
    }
    void tap(bool plus, int i = 0)
    {
        QWidget *button = plus ? static_cast<QWidget *>(stepper(i)->plusButton()) : stepper(i)->minusButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    struct Report {
        int field;
        double value;
    };
    QWidget window;
    QLineEdit *other = nullptr;
    std::vector<StepperOperateWidgetDesktop *> steppers;
    std::vector<Report> reports;
};

Options priceOptions(int decimals, double gap = 0.0001, std::optional<double> origin = std::nullopt)
{
    Options options;
    options.decimal = decimals;
    options.gapValue = gap;
    options.originPrice = origin;
    return options;
}

} // namespace

// What typing leaves in the field: the filters of the field's decimals and its length.
TEST(StepperOperateWidgetDesktop, TypingKeepsOnlyNumbersOfItsDecimalsAndNineCharacters)
{
    struct Case {
        const char *name;
        int decimals;
        const char *keys;
        const char *shown;
    };
    const Case cases[] = {
        {"point alone becomes zero point", 2, ".", "0."},
        {"point then digits", 2, ".5", "0.5"},
        {"no decimals drop the point", 0, "12.5", "125"},
        {"third decimal keeps the old text", 2, "1.234", "1.23"},
        {"second point refused", 4, "1.2.3", "1.23"},
        {"letters and comma dropped", 4, "1a,2e3", "123"},
        {"minus and plus dropped", 4, "-1+2", "12"},
        {"nine characters at most", 5, "1234567890", "123456789"},
        {"nine characters with decimals", 5, "1234.567891", "1234.5678"},
    };
    Desk desk;
    for (const Case &c : cases) {
        StepperHost host(priceOptions(c.decimals));
        host.retype(QString::fromLatin1(c.keys));
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.shown)) << c.name;
    }
}

// A paste is one edit: anything that is not a plain number of the field's form is refused as a
// whole and the text stays.
TEST(StepperOperateWidgetDesktop, PastedTextThatIsNoPlainNumberIsRefused)
{
    Desk desk;
    StepperHost host(priceOptions(4));
    host.retype(QStringLiteral("1.5"));
    for (const char *pasted : {"1e5", "nan", "inf", "1.2.3", "12abc", "1,000", "0x10", "1234567890"}) {
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        host.field()->selectAll();
        host.field()->paste();
        EXPECT_EQ(host.field()->text(), QStringLiteral("1.5")) << pasted;
    }
    QApplication::clipboard()->setText(QStringLiteral("2.25"));
    host.field()->selectAll();
    host.field()->paste();
    EXPECT_EQ(host.field()->text(), QStringLiteral("2.25"));
    ASSERT_FALSE(host.reports.empty());
    EXPECT_DOUBLE_EQ(host.reports.back().value, 2.25);
}

// Thousands are grouped only while the field is left; the separators are never read back,
// and typing goes on from the plain text.
TEST(StepperOperateWidgetDesktop, GroupsThousandsOnlyWhileUnfocusedAndNeverReadsThem)
{
    Desk desk;
    StepperHost host(priceOptions(2));
    host.retype(QStringLiteral("1234.5"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1234.5"));
    host.leave();
    EXPECT_EQ(host.field()->text(), QStringLiteral("1,234.5"));
    EXPECT_DOUBLE_EQ(host.stepper()->editPrice(), 1234.5);
    host.enter();
    EXPECT_EQ(host.field()->text(), QStringLiteral("1234.5"));
    host.field()->end(false);
    QTest::keyClick(host.field(), Qt::Key_1);
    EXPECT_EQ(host.field()->text(), QStringLiteral("1234.51"));
    EXPECT_DOUBLE_EQ(host.reports.back().value, 1234.51);

    // A grouped value longer than the typing limit, set by code, is kept whole.
    host.leave();
    host.stepper()->toSetValue(123456789.25);
    EXPECT_EQ(host.field()->text(), QStringLiteral("123,456,789.25"));
    EXPECT_DOUBLE_EQ(host.stepper()->editPrice(), 123456789.25);
}

// Plus and minus count one step from the number shown, or from the origin while the field is
// empty; a minus at or below one step empties the field and reports 0.
TEST(StepperOperateWidgetDesktop, StepsFromTheNumberOrTheOriginAndNeverBelowZero)
{
    struct Case {
        const char *name;
        const char *typed;  // empty: the field starts empty
        std::optional<double> origin;
        bool plus;
        const char *shown;
        double reported;
    };
    const Case cases[] = {
        {"plus from the number", "1.1", 1.5, true, "1.1001", 1.1001},
        {"minus from the number", "1.1", 1.5, false, "1.0999", 1.0999},
        {"plus from the origin on an empty field", "", 1.1002, true, "1.1003", 1.1003},
        {"plus without origin counts from 0", "", std::nullopt, true, "0.0001", 0.0001},
        {"minus at one step empties", "0.0001", 1.5, false, "", 0},
        {"minus below one step empties", "0.00005", 1.5, false, "", 0},
        {"a typed 0 counts from the origin", "0", 2.0, true, "2.0001", 2.0001},
    };
    Desk desk;
    for (const Case &c : cases) {
        StepperHost host(priceOptions(5, 0.0001, c.origin));
        if (*c.typed)
            host.retype(QString::fromLatin1(c.typed));
        host.reports.clear();
        desk.clock.advance(1000);
        host.tap(c.plus);
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.shown)) << c.name;
        ASSERT_EQ(host.reports.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(host.reports[0].value, c.reported) << c.name;
        EXPECT_FALSE(host.field()->hasFocus()) << c.name;
    }
}

// Two taps of one field inside 200 ms change it once; taps on two fields do not share a window.
TEST(StepperOperateWidgetDesktop, TapsOnOneFieldWithin200MsCountOnce)
{
    Desk desk;
    StepperHost host(priceOptions(4, 0.0001, 1.1), 2);
    host.tap(true, 0);
    desk.clock.advance(150);
    host.tap(true, 0);
    EXPECT_EQ(host.field(0)->text(), QStringLiteral("1.1001"));
    host.tap(true, 1);
    EXPECT_EQ(host.field(1)->text(), QStringLiteral("1.1001"));
    desk.clock.advance(60);
    host.tap(true, 0);
    EXPECT_EQ(host.field(0)->text(), QStringLiteral("1.1002"));
    EXPECT_EQ(host.reports.size(), 3u);
}

// Only `enable` takes input; the other styles show their value and ignore keys and taps.
TEST(StepperOperateWidgetDesktop, OnlyTheEnableStyleTakesInput)
{
    Desk desk;
    for (const StepperOperateStyleType style : {StepperOperateStyleType::normal, StepperOperateStyleType::disable}) {
        Options options = priceOptions(4, 0.0001, 1.1);
        options.styleType = style;
        options.initialPrice = 1.5;
        StepperHost host(options);
        EXPECT_EQ(host.field()->text(), QStringLiteral("1.5"));
        QTest::keyClicks(host.field(), QStringLiteral("7"));
        host.tap(true);
        EXPECT_EQ(host.field()->text(), QStringLiteral("1.5"));
        EXPECT_TRUE(host.reports.empty());
    }
}
