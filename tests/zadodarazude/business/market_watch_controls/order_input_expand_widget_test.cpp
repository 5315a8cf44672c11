/*
 * Drives a number entry box with synthetic keys, clicks, pastes and focus changes and checks what
 * it keeps and reports. InputHost puts the widget and its model into a shown window; the tests
 * type through its helpers and compare the field's text with the model's. Focus decides the form
 * of the text: a focused field shows a plain number, and leaving it groups the thousands, so
 * events are drained after each focus change. Further tests hand the parsed number to the lots
 * model and compare grabbed pixels of the box in both skins and both layout directions.
 */
#include "controls_support.h"

#include "business/market_watch_controls/lots_input_formatters.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/order_input_expand_model.h"
#include "business/market_watch_controls/widgets/order_input_expand_widget.h"
#include "foundation/languages/multi_language.h"
#include "themes/qt_theme.h"
#include "ui/custom_images.h"

#include "support/spin.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using controlstest::Environment;
using controlstest::makeSymbol;
using controlstest::SymbolLimits;

namespace {

// A shown window with one order input and another field to take the focus away.
struct InputHost
{
    InputHost()
    {
        model.label = QStringLiteral("pips");
        // Records what the widget reports as an edit. Text the caller sets on the model itself is
        // not reported, which a later test checks through this list.
        model.onChanged = [this](const QString &text) { changes << text; };
        model.onTap = [this] { ++taps; };
        model.onExpand = [this] { ++expands; };
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(10, 10, 10, 10);
        other = new QLineEdit(&window);
        column->addWidget(other);
        input = new OrderInputExpandWidget(&model, &window);
        column->addWidget(input);
        window.resize(200, 90);
        window.show();
        window.activateWindow();
        // A field gets real focus only in an active window, so the helpers would do nothing useful
        // before this. A constructor cannot use ASSERT, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        testsupport::drainEvents();
    }
    QLineEdit *field() const { return input->field(); }
    void enter()
    {
        field()->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }
    // Moves the focus to the other field as a user would, which triggers the grouping of
    // thousands.
    void leave()
    {
        other->setFocus(Qt::MouseFocusReason);
        testsupport::drainEvents();
    }
    // Replaces the whole text and leaves the field focused with the caret at the end. The keys are
    // sent one at a time, so the filter judges each against the text kept so far. An empty string
    // just clears the field.
    void retype(const QString &keys)
    {
        enter();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), keys);
    }

    // Declared before the window, so it is destroyed after it: the input is a child of the window
    // and points at this model until then.
    OrderInputExpandModel model;
    QWidget window;
    QLineEdit *other = nullptr;
    OrderInputExpandWidget *input = nullptr;
    // Reported texts in the order they came; the last entry is the current one.
    QStringList changes;
    int taps = 0;
    int expands = 0;
};

} // namespace

TEST(OrderInputExpandWidget, TypedKeysKeepANumberOfNineCharactersWithTwoDecimals)
{
    // Each key is accepted or refused on its own. With "12.345" the text grows to "12.34", then
    // the 5 would be a third decimal and is refused, so "12.349" ends the same and nothing is
    // rounded. With ".5" the point first becomes "0." and the 5 is added behind it. In "1.2.3" the
    // second point is refused and the 3 still follows, giving "1.23".
    struct Case {
        const char *keys;
        const char *text;
    } cases[] = {
        {"12.345", "12.34"},      // the third decimal refused, not rounded
        {"12.349", "12.34"},
        {".", "0."},
        {".5", "0.5"},
        {"1234567890", "123456789"},  // the tenth character cut
        {"12a3", "123"},          // letters dropped
        {"1,500", "1500"},        // so are separators
        {"2K", "2"},
        {"1.2.3", "1.23"},        // a second point refused
        {"-5", "5"},
        {"abc", ""},
    };
    InputHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.keys));
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.text)) << c.keys;
        // The model is checked as well as the field, since the filtered text has to reach it and
        // not the keys as typed.
        EXPECT_EQ(host.model.text(), QString::fromLatin1(c.text)) << c.keys;
    }
}

TEST(OrderInputExpandWidget, RefusedEditsKeepTheTextAndTheCaret)
{
    // The accepted row, a 5 typed after the 1 of "12.34", moves the caret from 1 to 2; in the
    // refused rows it stays. A full field of nine digits refuses a digit typed in the middle
    // instead of pushing the last one out.
    struct Case {
        const char *before;
        int caret;
        const char *typed;  // typed at the caret
        const char *after;
        int caretAfter;
    } cases[] = {
        {"12.34", 1, "x", "12.34", 1},
        {"12.34", 5, "5", "12.34", 5},
        {"12.34", 1, "5", "152.34", 2},
        {"123456789", 3, "1", "123456789", 3},
        {"12", 1, ",", "12", 1},
    };
    InputHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.before));
        // Typing has left the caret at the end, so it has to be placed after retype().
        host.field()->setCursorPosition(c.caret);
        QTest::keyClicks(host.field(), QString::fromLatin1(c.typed));
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.after)) << c.before << " + " << c.typed;
        EXPECT_EQ(host.field()->cursorPosition(), c.caretAfter) << c.before << " + " << c.typed;
    }
}

TEST(OrderInputExpandWidget, PastedTextIsFilteredOrRefusedQuietly)
{
    // Unusable characters are dropped from a paste, but too many decimals refuse it whole: "7"
    // with "2.345" would be "72.345", so "7" stays. Length is cut instead: "1" with ten more
    // digits keeps the first nine.
    struct Case {
        const char *before;
        const char *pasted;
        const char *after;
    } cases[] = {
        {"", "1,500", "1500"},
        {"", "3a4b", "34"},
        {"7", "2.345", "7"},       // too many decimals: the whole paste refused
        {"", "EUR/USD", ""},
        {"1", "2345678901", "123456789"},
    };
    InputHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.before));
        QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        // Goes in at the caret behind the text typed before, and arrives as one edit, unlike keys
        // typed one by one.
        QTest::keySequence(host.field(), QKeySequence::Paste);
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.after)) << c.pasted;
    }
}

TEST(OrderInputExpandWidget, LeavingGroupsThousandsAndEnteringShowsThePlainNumber)
{
    // Leaving formats the value, so "1234.50" becomes "1,234.5" and the dropped zero does not
    // return on entering. A value of zero is not formatted, which is why "0.00" keeps its
    // decimals.
    struct Case {
        const char *typed;
        const char *left;
        const char *entered;
    } cases[] = {
        {"1500", "1,500", "1500"},
        {"1234.50", "1,234.5", "1234.5"},
        {"12.", "12", "12"},
        {"0", "0", "0"},     // 0 leaves the text alone
        {"0.00", "0.00", "0.00"},
        {"", "", ""},
    };
    InputHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.typed));
        host.leave();
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.left)) << c.typed;
        // The model holds the grouped text too, so whoever reads a number from it has to cope with
        // separators.
        EXPECT_EQ(host.model.text(), QString::fromLatin1(c.left)) << c.typed;
        host.enter();
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.entered)) << c.typed;
    }
}

TEST(OrderInputExpandWidget, StartsWithoutFocusAndReportsTapsApart)
{
    InputHost host;
    // Has to be checked before the first click, which gives the field the focus.
    EXPECT_FALSE(host.field()->hasFocus());

    // Near the left edge of the field and halfway down, so the click lands in the text and not on
    // the arrow or the label.
    QTest::mouseClick(host.field(), Qt::LeftButton, {}, QPoint(5, host.field()->height() / 2));
    // Both counters keep running through the test: each click must raise one of them and leave the
    // other as it was.
    EXPECT_EQ(host.taps, 1);
    EXPECT_EQ(host.expands, 0);
    ASSERT_TRUE(host.field()->hasFocus());

    // The arrow opens the list also while the field has the focus; the label does too.
    QWidget *arrow = host.input->arrow();
    QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
    EXPECT_EQ(host.expands, 1);
    EXPECT_EQ(host.taps, 1);
    QTest::mouseClick(host.input->expandArea(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(host.expands, 2);
    host.leave();
    QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
    EXPECT_EQ(host.expands, 3);
    EXPECT_EQ(host.taps, 1);

    // Typing reports as it goes, so the finished text is the last entry of the list.
    host.retype(QStringLiteral("2.5"));
    EXPECT_EQ(host.changes.back(), QStringLiteral("2.5"));
}

// The model's callbacks are left unset. The click on the arrow, the click in the field and the
// typed key take the paths that would call onExpand, onTap and onChanged, and the text must still
// reach the model.
TEST(OrderInputExpandWidget, AbsentCallbacksAreNotCalled)
{
    OrderInputExpandModel model;
    QWidget window;
    auto *input = new OrderInputExpandWidget(&model, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(input->arrow(), Qt::LeftButton, {}, input->arrow()->rect().center());
    QTest::mouseClick(input->field(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(input->field(), QStringLiteral("3"));
    EXPECT_EQ(model.text(), QStringLiteral("3"));
}

TEST(OrderInputExpandWidget, EditPriceIsAPlainNumberOfTheText)
{
    // Commas are removed wherever they stand, so "1,2,3" is 123. One capital K or M at the end
    // multiplies: "1.5K" is 1.5 times 1,000, or 1500. A suffix without a number, in lower case,
    // doubled or followed by a digit makes the whole text unreadable, which gives 0 and not an
    // error.
    struct Case {
        const char *text;
        double price;
    } cases[] = {
        {"1,500", 1500}, {"2K", 2000},   {"1M", 1000000}, {"1.5K", 1500}, {"12.34", 12.34},
        {"", 0},         {"abc", 0},     {"1,2,3", 123},  {"0.", 0},      {"10K", 10000},
        {"K", 0},        {"1K5", 0},     {"2k", 0},       {"1KM", 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(OrderInputExpandWidget::readEditPrice(QString::fromLatin1(c.text)), c.price) << c.text;

    // The caller's text, with its separators, reads the same through the shown widget.
    InputHost host;
    // Set from the caller's side, so the text skips the filter for typed keys and its comma stays.
    host.model.text.set(QStringLiteral("1,500"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1,500"));
    EXPECT_DOUBLE_EQ(host.input->editPrice(), 1500);
    EXPECT_TRUE(host.changes.isEmpty());  // the caller's own text is no edit
}

// The input hands the form a plain number; what it means is the size section's business, through
// the lots model: the input never converts lots and quantity.
TEST(OrderInputExpandWidget, TheSizeSectionReadsTheNumberInItsOwnUnit)
{
    // One lot is 100,000 units in these rows. By quantity, 1,500 is the volume itself and 1,500 /
    // 100,000 = 0.015 lots; by lots, 2 stands for a volume of 200,000. The same typed 1,500 is
    // therefore a small order in one mode and one above the maximum in the other.
    struct Case {
        const char *what;
        bool byLots;
        const char *entry;   // a preset label, or a typed text read with editPrice
        bool preset;
        double editPrice;    // what the input hands over (presets: none)
        double lots;         // the quantity item
        double volume;
        bool refusedAsTooLarge;
    } cases[] = {
        {"quantity, forex preset 10K", false, "10K", true, 0, 0.1, 10000, false},
        {"quantity, forex preset 1M", false, "1M", true, 0, 10, 1000000, false},
        {"quantity, typed 1,500", false, "1,500", false, 1500, 0.015, 1500, false},
        {"lots, typed 2", true, "2", false, 2, 2, 200000, false},
        {"lots, caller's 1,500", true, "1,500", false, 1500, 1500, 150000000, true},
        {"lots, preset 20", true, "20", true, 0, 20, 2000000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the trading mode for this row, so it must exist before the symbol and the model are
        // made.
        Environment env(c.byLots);
        SymbolLimits limits;
        limits.maxQty = 100000000;  // 1,000 lots
        const mds::SymbolPtr symbol = makeSymbol(limits);
        LotsQtyEditorDataModel model(*symbol);
        model.updateLotsQtyEditor(*symbol);
        const QString entry = QString::fromLatin1(c.entry);
        if (c.preset) {
            const auto found = std::find_if(model.selectorList.begin(), model.selectorList.end(),
                                            [&](const auto &preset) { return preset.first == entry; });
            // Stops the test before found is read, should the list lack the label.
            ASSERT_NE(found, model.selectorList.end());
            model.inputValue = found->second.value;
            // A preset hands over its value together with its unit, so the model does the
            // multiplying; no text is parsed on this path.
            model.unit = found->second.unit;
        } else {
            const double price = OrderInputExpandWidget::readEditPrice(entry);
            EXPECT_DOUBLE_EQ(price, c.editPrice);
            model.inputValue = price;
            // The typed number is already complete, and a unit left over from a preset would
            // multiply it again.
            model.unit.clear();
        }
        EXPECT_DOUBLE_EQ(model.inputRealLots(), c.lots);
        EXPECT_DOUBLE_EQ(model.inputRealVolume(), c.volume);
        EXPECT_EQ(model.inputMoreThanMax(), c.refusedAsTooLarge);
        if (c.refusedAsTooLarge) {
            // The limit is worded in lots: 100,000,000 units divided by 100,000 per lot are 1,000.
            EXPECT_EQ(model.firstError(), QStringLiteral("The lots cannot be more than 1,000."));
        }
    }

    // Trading by lots, no preset carries a unit, and the size field drops a typed "K": "2K"
    // never reaches a lots size.
    Environment env(true);
    const mds::SymbolPtr symbol = makeSymbol({});
    LotsQtyEditorDataModel lots(*symbol);
    lots.updateLotsQtyEditor(*symbol);
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(lots.selectorList.empty());
    for (const auto &preset : lots.selectorList) {
        EXPECT_TRUE(preset.second.unit.isEmpty()) << preset.first.toStdString();
        EXPECT_FALSE(preset.first.contains(QLatin1Char('K')) || preset.first.contains(QLatin1Char('M')));
    }
    const LotsInputRules rules(true, lots.inputDecimals, lots.maxInputLength);
    // The rules get the text before and after the key. The K is dropped from "2K", so the size
    // stays 2 and does not become 2,000.
    EXPECT_EQ(rules.apply(TextEditValue::caretAtEnd(QStringLiteral("2")), TextEditValue::caretAtEnd(QStringLiteral("2K"))).text,
              QStringLiteral("2"));
}

TEST(OrderInputExpandWidget, PicturesInBothSkinsAndTheArrowMirroredRightToLeft)
{
    // Kept because the loop switches the skin for the whole process.
    const bool wasDark = QtTheme::instance().theme().isDark();
    // Index 0 holds the left-to-right arrow and index 1 the right-to-left one, both cut from the
    // light skin's picture.
    QImage arrows[2];
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const bool dark : {false, true}) {
            const std::string name = std::string(dark ? "dark" : "light") + (direction == Qt::RightToLeft ? "_rtl" : "_ltr");
            SCOPED_TRACE(name);
            QtTheme::instance().setDarkMode(dark);
            // Language and skin are set before the widget is built. Choosing Arabic is what turns
            // the layout right to left.
            MultiLanguage::updateBy(direction == Qt::RightToLeft ? MultiLanguage::arAE : MultiLanguage::enUS);
            OrderInputExpandModel model;
            model.label = QStringLiteral("pips");
            model.text.set(QStringLiteral("1,500"));
            QWidget window;
            window.setAutoFillBackground(true);
            QPalette palette = window.palette();
            // The window is filled with one known colour, which the search for ink below uses as
            // its reference.
            const QColor card = QColor::fromRgba(QtTheme::instance().theme().cardColor);
            palette.setColor(QPalette::Window, card);
            window.setPalette(palette);
            auto *input = new OrderInputExpandWidget(&model, &window);
            input->move(6, 6);
            // The input stands at 6, 6 without a layout, so 12 more in each direction leaves the
            // same margin all round.
            window.resize(input->width() + 12, input->height() + 12);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            testsupport::drainEvents();
            const QImage shot = window.grab().toImage();
            controlstest::saveShot(shot, QStringLiteral("order_input_expand_%1").arg(QString::fromStdString(name)));
            // The number stands at the field's end, the arrow at the box's end.
            const QRect field(input->field()->mapTo(&window, QPoint(0, 0)), input->field()->size());
            // Sum of the x positions of the inked pixels; divided by their count it gives the mean
            // position of the digits.
            double inkX = 0;
            int ink = 0;
            for (int y = field.top(); y <= field.bottom(); ++y)
                for (int x = field.left(); x <= field.right(); ++x) {
                    const QColor p = shot.pixelColor(x, y);
                    // Differences of the three channels are added, at most 765. Above 120 a pixel
                    // counts as part of a digit, so faint smoothing at the edges stays out of the
                    // mean.
                    if (std::abs(p.red() - card.red()) + std::abs(p.green() - card.green())
                            + std::abs(p.blue() - card.blue()) > 120) {
                        inkX += x;
                        ++ink;
                    }
                }
            // Guards the division below and also fails if the number was not drawn.
            ASSERT_GT(ink, 0);
            const double inkCentre = inkX / ink;
            // Mapped to the window because the picture was taken of the window, not of the input.
            const QRect arrow(input->arrow()->mapTo(&window, QPoint(0, 0)), input->arrow()->size());
            if (direction == Qt::LeftToRight) {
                EXPECT_GT(inkCentre, field.center().x());
                EXPECT_GT(arrow.left(), field.right());
            } else {
                EXPECT_LT(inkCentre, field.center().x());
                EXPECT_LT(arrow.right(), field.left());
            }
            EXPECT_TRUE(static_cast<CustomWlImage *>(input->arrow())->mirrorsInRightToLeft());
            if (!dark)
                arrows[direction == Qt::RightToLeft ? 1 : 0] = shot.copy(arrow);
        }
    }
    // Restored before the comparison, so a failed size check does not leave Arabic or the other
    // skin to later tests.
    MultiLanguage::updateBy(MultiLanguage::enUS);
    QtTheme::instance().setDarkMode(wasDark);
    // The chevron may be symmetric: what is checked is that right to left shows its mirror image
    // (within the smoothing of its edges).
    const QImage mirrored = arrows[0].mirrored(true, false);
    ASSERT_EQ(mirrored.size(), arrows[1].size());
    int differing = 0;
    for (int y = 0; y < mirrored.height(); ++y)
        for (int x = 0; x < mirrored.width(); ++x) {
            const QColor a = mirrored.pixelColor(x, y);
            const QColor b = arrows[1].pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                                 > 60
                             ? 1
                             : 0;
        }
    // Two pixels may differ by more than 60 summed over the channels; an arrow that was not
    // mirrored exceeds that unless its shape is symmetric.
    EXPECT_LE(differing, 2);
}
