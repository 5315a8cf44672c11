/*
 * Drives the lot and quantity size editors in real shown windows with synthetic keys, clicks and
 * focus changes, then checks the field text, the data model behind it, the hint bubble, the preset
 * list and the painted pixels. The bool given to Environment picks lots (true) or quantity
 * (false), and it is created before the model and the widgets, which start up in that mode. Typed
 * keys pass through the field into the model's inputValue and unit, while the callbacks of
 * EditorHost count commits and collect the reported texts. Focus decides the hint, the caret and
 * the commit, so the tests that need it wait for an active window and move focus to a second
 * field.
 */
#include "controls_support.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/chart_lots_editor_widget.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/market_lots_editor_widget.h"
#include "ui/hover_color_widget.h"
#include "state/app_configs.h"
#include "themes/skin_service.h"

#include "support/spin.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using controlstest::Environment;
using controlstest::makeSymbol;
using controlstest::SymbolLimits;

namespace {

// The editors stand on the card colour in the market row and on the chart bar.
void standOnCard(QWidget &window)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::cardBg]));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

// The differences of the three channels are added up, so the tolerance is one budget shared by
// them: with 12, a colour off by 4 in each channel still matches and one off by 5 in each does
// not. Alpha is ignored.
bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// A shown window with one size editor and a second field to move the focus to.
struct EditorHost
{
    // The model is built from the dereferenced symbol, so the symbol has to be initialised first;
    // the initialisers run in the order in which the members are declared.
    explicit EditorHost(LotsEditorMode mode = LotsEditorMode::market, SymbolLimits limits = {})
        : symbol(makeSymbol(limits)), model(*symbol)
    {
        standOnCard(window);
        auto *column = new QVBoxLayout(&window);
        // The 60 pixels above the editor leave room inside the window for the hint bubble, which
        // opens over the top edge of the editor.
        column->setContentsMargins(60, 60, 60, 20);
        LotsEditorCommonWidget::Options options;
        options.mode = mode;
        options.onCommitted = [this] { ++commits; };
        options.onChanged = [this](const QString &text) { changes << text; };
        editor = new LotsEditorCommonWidget(&model, symbol, options, &window);
        other = new QLineEdit(&window);
        column->addWidget(editor);
        column->addWidget(other);
        window.resize(240, 160);
        window.show();
        window.activateWindow();
        // Qt gives keyboard focus only inside the active window, so the wait comes before
        // setFocus. A fatal ASSERT cannot be used in a constructor, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field()->setFocus();
    }
    QLineEdit *field() const { return editor->field(); }
    // Replaces the whole text through key events, so the field's own input rules see each
    // character as if typed by hand. An empty string only clears the field.
    void retype(const QString &keys)
    {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), keys);
    }
    // Takes the focus away from the field, which is what commits it, and then runs the pending
    // events so that the checks see the settled state.
    void leave()
    {
        other->setFocus();
        testsupport::drainEvents();
    }

    // Members are destroyed in reverse order: the window goes before the model and the symbol, and
    // takes with it the editor, which holds pointers to both.
    mds::SymbolPtr symbol;
    LotsQtyEditorDataModel model;
    QWidget window;
    LotsEditorCommonWidget *editor = nullptr;
    QLineEdit *other = nullptr;
    int commits = 0;
    // The texts handed to onChanged, oldest first; tests look at the last one.
    QStringList changes;
};

} // namespace

// Quantity mode: one K or M may end the number, and digits go in front of it.
TEST(LotsEditorWidget, QuantitySuffixKeepsTheCaretBeforeIt)
{
    Environment env(false);
    EditorHost host;
    EXPECT_EQ(host.field()->text(), QStringLiteral("100K"));  // the default size

    host.retype(QStringLiteral("10k"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("10K"));
    // Position 2 lies between the 0 and the K, so the next digit extends the number instead of
    // landing behind the suffix.
    EXPECT_EQ(host.field()->cursorPosition(), 2);
    // The model keeps the number as written and the suffix apart: 10 and K, not 10000.
    EXPECT_DOUBLE_EQ(*host.model.inputValue, 10);
    EXPECT_EQ(host.model.unit, QStringLiteral("K"));

    QTest::keyClick(host.field(), Qt::Key_5);
    EXPECT_EQ(host.field()->text(), QStringLiteral("105K"));
    // End puts the caret behind the K, where both the digit and a second suffix are refused.
    QTest::keyClick(host.field(), Qt::Key_End);
    QTest::keyClicks(host.field(), QStringLiteral("5m"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("105K"));  // nothing behind the suffix
    // 105 with the suffix K is 105 x 1000.
    EXPECT_DOUBLE_EQ(host.model.inputRealVolume(), 105000);
    EXPECT_EQ(host.changes.last(), QStringLiteral("105K"));
}

// Lots mode with the default symbol, which allows ten digits and two decimals.
TEST(LotsEditorWidget, GroupsLimitsLengthAndCompletesThePoint)
{
    Environment env(true);
    EditorHost host;
    EXPECT_EQ(host.field()->text(), QStringLiteral("1"));

    host.retype(QStringLiteral("12345678901"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1,234,567,890"));  // the 11th digit is refused
    // The separators exist only in the field; onChanged gets the bare digits.
    EXPECT_EQ(host.changes.last(), QStringLiteral("1234567890"));

    host.retype(QStringLiteral("."));
    EXPECT_EQ(host.field()->text(), QStringLiteral("0."));
    // The 1 and the 2 fill the two decimals, and the 5 is refused without disturbing them.
    QTest::keyClicks(host.field(), QStringLiteral("125"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("0.12"));  // two decimals at most
}

TEST(LotsEditorWidget, LeavingTheFieldDropsATrailingPoint)
{
    struct Case {
        const char *typed;
        // The text expected once focus has gone. It carries no separators, so 1234 stands there
        // and not 1,234.
        const char *left;
    } cases[] = {{"12.", "12"}, {"1234.", "1234"}, {"12.5", "12.5"}};
    Environment env(true);
    EditorHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.typed));
        // One host serves all rows and the count runs on, so it is read after the typing and just
        // before leaving; a departure must add exactly one commit.
        const int commits = host.commits;
        host.leave();
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.left)) << c.typed;
        EXPECT_EQ(host.commits, commits + 1);
    }
}

// Walks the editor modes to show that the bubble needs both the market mode and trading by lots,
// then follows it through typing in the one row that has it.
TEST(LotsEditorWidget, MinimumHintOnlyInTheMarketRowWithLots)
{
    struct Case {
        LotsEditorMode mode;
        bool byLots;
        bool hintWhenEmpty;
    } cases[] = {
        {LotsEditorMode::market, true, true},
        {LotsEditorMode::market, false, false},
        {LotsEditorMode::chart, true, false},
        {LotsEditorMode::order, true, false},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        EditorHost host(c.mode);
        host.retype(QString());
        EXPECT_EQ(host.editor->isMinHintVisible(), c.hintWhenEmpty);
        if (!c.hintWhenEmpty)
            continue;
        const QWidget *bubble = host.editor->minHintBubble();
        // The bubble may be null, so the test stops here rather than dereference it.
        ASSERT_TRUE(bubble);
        EXPECT_TRUE(bubble->isVisible());
        const QLabel *label = bubble->findChild<QLabel *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("Min. 0.01"));
        // Above the editor, not over it.
        EXPECT_LT(bubble->geometry().top(), host.editor->mapTo(&host.window, QPoint(0, 0)).y());
        controlstest::saveShot(host.window.grab().toImage(), QStringLiteral("lots_editor_min_hint"));

        // 0.00 is still below the minimum of 0.01, so the hint stays although the field is no
        // longer empty.
        QTest::keyClicks(host.field(), QStringLiteral("0.001"));  // the third decimal is refused: 0.00
        EXPECT_TRUE(host.editor->isMinHintVisible());
        // Backspace turns 0.00 into 0.0, and the 5 then makes 0.05, which is above the minimum and
        // hides the bubble.
        QTest::keyClick(host.field(), Qt::Key_Backspace);
        QTest::keyClicks(host.field(), QStringLiteral("5"));
        EXPECT_EQ(host.field()->text(), QStringLiteral("0.05"));
        EXPECT_FALSE(host.editor->isMinHintVisible());
        EXPECT_FALSE(bubble->isVisible());

        host.retype(QStringLiteral("0"));
        EXPECT_TRUE(host.editor->isMinHintVisible());
        // Losing focus hides the hint too, though no larger size was typed after the 0.
        host.leave();
        EXPECT_FALSE(host.editor->isMinHintVisible());
    }
}

// Two editors with their own models are open at once, and one notification has to update both.
TEST(LotsEditorWidget, LastTradedSizeReachesEveryOpenEditor)
{
    Environment env(true);
    EditorHost first;
    EditorHost second;
    second.retype(QString());  // an empty field follows too
    // The pair is the volume in units and the same size in lots; in lots mode the editors show the
    // second, 2.5. It is stored before the event fires, because the event carries only a name and
    // no size.
    LocalSettings::instance().setLastTradedSize(TradedSize{250000, 2.5});
    accountChangedEventBus().fire(QStringLiteral("lastTradedLotsChangedNotification"));
    testsupport::drainEvents();
    for (EditorHost *host : {&first, &second}) {
        EXPECT_EQ(host->field()->text(), QStringLiteral("2.5"));
        EXPECT_DOUBLE_EQ(*host->model.inputValue, 2.5);
        // The label is plural here because the size is not exactly 1.
        EXPECT_EQ(host->model.unitLabel(), QStringLiteral("lots"));
    }
}

// Goes from lots to quantity and back; the size must come back unchanged, which it would not if a
// switch converted it twice.
TEST(LotsEditorWidget, SwitchingUnitsConvertsTheSizeOnce)
{
    Environment env(true);
    EditorHost host;
    host.retype(QStringLiteral("0.5"));
    int unitChanges = 0;
    // The setting is changed first, since tradeByLotsChanged takes no argument and has to find the
    // new mode there.
    SettingsDataManager::instance().tradeByLot(false);
    host.editor->tradeByLotsChanged();
    // 0.5 lots of 100,000 units are 50,000, written with the suffix as 50K.
    EXPECT_EQ(host.field()->text(), QStringLiteral("50K"));
    EXPECT_DOUBLE_EQ(host.model.inputRealVolume(), 50000);

    SettingsDataManager::instance().tradeByLot(true);
    host.editor->tradeByLotsChanged();
    EXPECT_EQ(host.field()->text(), QStringLiteral("0.5"));
    // 50,000 / 100,000 gives back the 0.5 that was typed.
    EXPECT_DOUBLE_EQ(host.model.inputRealLots(), 0.5);
    Q_UNUSED(unitChanges);
}

// Opens the preset list with a click near the editor's right edge, picks a row and checks that the
// pick reaches both the field and the model.
TEST(LotsEditorWidget, PresetListPicksAndCloses)
{
    Environment env(false);
    auto symbol = makeSymbol({});
    LotsQtyEditorDataModel model(*symbol);
    SymbolModel *row = nullptr;
    QWidget window;
    // The host gets the window as parent and is deleted with it; the model is declared earlier and
    // so outlives it.
    auto *host = new MarketLotsEditorWidget(row, &model, &window);
    window.resize(200, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Q_UNUSED(symbol);

    QTest::mouseClick(host->editor(), Qt::LeftButton, {}, QPoint(host->editor()->width() - 5, 5));
    EXPECT_TRUE(host->lotListVisible());
    // Thirteen is the length of the forex quantity list, from 10K to 10M. The fatal check also
    // protects the index below.
    ASSERT_EQ(host->presetRows().size(), 13);
    controlstest::saveShot(window.grab().toImage(), QStringLiteral("lots_editor_presets"));
    // Counting from zero, row 8 follows 10K, 20K, 30K, 50K, 100K, 200K, 300K and 500K.
    HoverColorWidget *oneMillion = host->presetRows()[8];
    // The text is read as a Qt property, so the test need not know the type of the child widget.
    EXPECT_EQ(oneMillion->child()->property("text").toString(), QStringLiteral("1M"));
    QTest::mouseClick(oneMillion, Qt::LeftButton, {}, oneMillion->rect().center());
    EXPECT_FALSE(host->lotListVisible());
    EXPECT_EQ(host->editor()->text(), QStringLiteral("1M"));
    // The preset is stored as 1 with the unit M, not as 1,000,000.
    EXPECT_DOUBLE_EQ(*model.inputValue, 1);
    EXPECT_EQ(model.unit, QStringLiteral("M"));
}

// Checks the arrow's size and place in the market and the chart host, then counts tinted pixels to
// prove that it was really painted.
TEST(LotsEditorWidget, DropDownArrowDrawnInTheAccentTintInBothHosts)
{
    enum class Host { market, chart };
    struct Case {
        Host host;
        // Width and height of the square arrow, which differ between the two hosts.
        int side;
    } cases[] = {{Host::market, 25}, {Host::chart, 14}};
    Environment env(true);
    const QColor tint = QColor::fromRgba(SkinService::instance().currentTheme().tokens.iconAccentTint());
    // With a fully transparent tint the pixel count below would prove nothing.
    ASSERT_GT(tint.alpha(), 0);
    for (const Case &c : cases) {
        auto symbol = makeSymbol({});
        LotsQtyEditorDataModel model(*symbol);
        QWidget window;
        standOnCard(window);
        LotsPresetEditorHost *host = nullptr;
        if (c.host == Host::market)
            host = new MarketLotsEditorWidget(nullptr, &model, &window);
        else
            host = new ChartLotsEditorWidget(nullptr, &model, &window);
        // Moved away from the corner so that the pixel at (1, 1), sampled below as the card
        // colour, shows bare window.
        host->move(10, 10);
        window.resize(260, 260);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QWidget *arrow = host->editor()->findChild<QWidget *>(QStringLiteral("lotsEditorArrow"));
        ASSERT_TRUE(arrow);
        EXPECT_EQ(arrow->size(), QSize(c.side, c.side));
        EXPECT_EQ(arrow->y(), 5);  // 5 below the top of the box
        const QImage shot = window.grab().toImage();
        controlstest::saveShot(shot, c.host == Host::market ? QStringLiteral("lots_editor_market")
                                                            : QStringLiteral("lots_editor_chart"));
        // The arrow's rectangle is brought into window coordinates, because the picture is of the
        // whole window.
        const QRect area(arrow->mapTo(&window, QPoint(0, 0)), arrow->size());
        // The chevron's stroke is thin: count the pixels nearer the tint than the card.
        const QColor card = shot.pixelColor(1, 1);
        int inked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                const auto distance = [&](const QColor &q) {
                    return std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                           + std::abs(p.blue() - q.blue());
                };
                // Antialiased edge pixels are blends of both colours; each counts for the nearer
                // one, and a tie counts as card.
                inked += distance(tint) < distance(card) ? 1 : 0;
            }
        EXPECT_GE(inked, 4) << int(c.host);
    }
}

// Measures the caret in a picture of the field, once with focus and once without.
TEST(LotsEditorWidget, CaretIsFifteenHighInThePrimaryColour)
{
    Environment env(true);
    EditorHost host;
    host.retype(QStringLiteral("12"));
    const QColor primary = QColor::fromRgba(SkinService::instance().currentTheme().primaryColor);
    // Returns the longest unbroken vertical run of the primary colour over all columns. The caret
    // is a solid bar, so its run equals its height.
    const auto caretColumnHeight = [&](const QString &shot) {
        const QImage image = host.field()->grab().toImage();
        controlstest::saveShot(image, shot);
        int tallest = 0;
        for (int x = 0; x < image.width(); ++x) {
            int run = 0;
            for (int y = 0; y < image.height(); ++y) {
                // A pixel of another colour resets the run, so separate specks in one column do
                // not add up.
                run = near(image.pixelColor(x, y), primary, 12) ? run + 1 : 0;
                tallest = std::max(tallest, run);
            }
        }
        return tallest;
    };
    // The caret is painted only with focus; without this check a lost focus would look like a
    // wrong height.
    ASSERT_TRUE(host.field()->hasFocus());
    EXPECT_EQ(caretColumnHeight(QStringLiteral("lots_editor_caret")), 15);
    host.leave();
    // Without focus no caret: what is left in that colour is at most the figures, lower than 15.
    EXPECT_LT(caretColumnHeight(QStringLiteral("lots_editor_no_caret")), 15);
}

// Finds where the digit was painted from the average position of its pixels, in both text
// directions.
TEST(LotsEditorWidget, NumberStandsAtTheEndInTheInterfaceDirection)
{
    for (const bool rtl : {false, true}) {
        Environment env(true);
        // Set before the host is built, so that the editor starts up in this direction.
        AppConfigs::instance().textDirection = rtl ? DirectionMode::dRTL : DirectionMode::dLTR;
        EditorHost host;
        // A host that lays its row out left to right does not turn the number round.
        host.window.setLayoutDirection(Qt::LeftToRight);
        host.retype(QStringLiteral("7"));
        // Leaving the field removes the caret, whose pixels would otherwise count as ink.
        host.leave();
        EXPECT_EQ(host.field()->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // The field is cut out of a grab of the window, so its pixels include the card behind it.
        const QImage image = host.window.grab().toImage().copy(
            QRect(host.field()->mapTo(&host.window, QPoint(0, 0)), host.field()->size()));
        // Taken at the middle of the top edge, away from a lone digit that stands at either end.
        const QColor background = image.pixelColor(image.width() / 2, 1);
        double inkX = 0;
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!near(image.pixelColor(x, y), background, 60)) {
                    inkX += x;
                    ++ink;
                }
        ASSERT_GT(ink, 0);
        // The mean x of all inked pixels. In a field 90 wide it must lie below 30 for right to
        // left and above 60 for left to right.
        const double centre = inkX / ink;
        if (rtl)
            EXPECT_LT(centre, image.width() / 3.0);
        else
            EXPECT_GT(centre, image.width() * 2 / 3.0);
        // The direction is shared application state, so it is put back for the tests that follow.
        AppConfigs::instance().textDirection = DirectionMode::dLTR;
    }
}

TEST(LotsEditorWidget, ARepaintOfPartOfTheFieldOrItsUnitShowsWhatAWholeRepaintShows)
{
    // The field and the unit word paint nothing of their own where a repaint misses their text
    // (the price button's arrow turning under them): strips repainted across each, against the
    // window painted whole, in either direction, short and long numbers.
    for (const bool rtl : {false, true}) {
        Environment env(true);
        AppConfigs::instance().textDirection = rtl ? DirectionMode::dRTL : DirectionMode::dLTR;
        EditorHost host;
        auto *unit = host.editor->findChild<QLabel *>();
        ASSERT_TRUE(unit);
        for (const QString &typed : {QStringLiteral("7"), QStringLiteral("1234.5")}) {
            host.retype(typed);
            // The field is left so that no blinking caret can make the two pictures differ.
            host.leave();
            for (QWidget *part : {static_cast<QWidget *>(host.field()), static_cast<QWidget *>(unit)}) {
                const QRect at(part->mapTo(&host.window, QPoint(0, 0)), part->size());
                // Three-pixel strips step across the whole width, so partial repaints start
                // before, inside and after the text.
                for (int x = 0; x < part->width(); x += 3) {
                    SCOPED_TRACE(testing::Message() << (rtl ? "rtl " : "ltr ") << typed.toStdString() << " "
                                                    << part->metaObject()->className() << " x " << x);
                    // Only this strip is marked dirty; draining the events carries out the
                    // repaint, and the rest of the backing store keeps its earlier pixels.
                    part->update(QRect(x, 0, 3, part->height()));
                    testsupport::drainEvents();
                    // The pixels can be read directly only where the platform backs the window
                    // with a QImage; elsewhere the cast gives null and the test stops.
                    auto *store = dynamic_cast<QImage *>(host.window.backingStore()->paintDevice());
                    ASSERT_TRUE(store);
                    // The store is measured in device pixels, so the widget's rectangle is scaled
                    // before copying.
                    const qreal ratio = store->devicePixelRatio();
                    const QImage shown = store->copy(QRect(at.topLeft() * ratio, at.size() * ratio))
                                             .convertToFormat(QImage::Format_RGB32);
                    // The grab paints the area afresh. Both pictures are brought to one format
                    // first, because QImage equality also compares formats.
                    EXPECT_EQ(shown, host.window.grab(at).toImage().convertToFormat(QImage::Format_RGB32));
                }
            }
        }
        AppConfigs::instance().textDirection = DirectionMode::dLTR;
    }
}

// Covers what is particular to the chart host: its fixed geometry, the suppressed bubble, and the
// list opening, closing and picking.
TEST(ChartLotsEditorWidget, SmallFieldStartListAndNoMinimumBubble)
{
    Environment env(true);
    auto symbol = makeSymbol({});
    LotsQtyEditorDataModel model(*symbol);
    QWidget window;
    standOnCard(window);
    ChartLotsEditorWidget *created = nullptr;
    auto *host = new ChartLotsEditorWidget(nullptr, &model, &window, [&](ChartLotsEditorWidget *h) { created = h; });
    // The callback has already received the new widget by the time the constructor returns.
    EXPECT_EQ(created, host);
    host->move(20, 20);
    auto *other = new QLineEdit(&window);
    other->move(20, 200);
    window.resize(200, 240);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(host->size(), QSize(70, 118));
    EXPECT_EQ(host->editor()->height(), 20);
    // The list starts at 18 and is 100 high, so it ends at the widget's full height of 118.
    EXPECT_EQ(host->presetList()->geometry(), QRect(10, 18, 55, 100));

    // Below the minimum: the market row would show its bubble, the chart bar never does.
    QLineEdit *field = host->editor()->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("0.001"));
    EXPECT_EQ(field->text(), QStringLiteral("0.00"));
    // The size does call for the hint, yet it is not visible: the chart mode suppresses it, not
    // the value.
    EXPECT_TRUE(host->editor()->showMinHint());
    EXPECT_FALSE(host->editor()->isMinHintVisible());
    // Either no bubble was ever created or it exists hidden; both are accepted.
    EXPECT_TRUE(!host->editor()->minHintBubble() || !host->editor()->minHintBubble()->isVisible());

    // A tap opens the list with its scroll bar shown; focusing the field closes it.
    QTest::mouseClick(host->editor(), Qt::LeftButton, {}, QPoint(host->editor()->width() - 3, 10));
    ASSERT_TRUE(host->lotListVisible());
    EXPECT_TRUE(host->presetScroll()->verticalScrollBar()->isVisible());
    controlstest::saveShot(window.grab().toImage(), QStringLiteral("lots_editor_chart_presets"));
    // The field still has the focus from the typing above, and focusing it again would send no
    // event; the detour through the other field produces a real focus change.
    other->setFocus();
    field->setFocus();
    testsupport::drainEvents();
    EXPECT_FALSE(host->lotListVisible());

    // A preset picked from the list.
    QTest::mouseClick(host->editor(), Qt::LeftButton, {}, QPoint(host->editor()->width() - 3, 10));
    ASSERT_TRUE(host->lotListVisible());
    HoverColorWidget *first = host->presetRows().first();
    // Scrolls the row into the visible part of the list before it is clicked.
    host->presetScroll()->ensureWidgetVisible(first);
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    EXPECT_FALSE(host->lotListVisible());
    EXPECT_EQ(field->text(), first->child()->property("text").toString());
    // The model must hold the value of the first selector entry, matching the row's label in the
    // field.
    EXPECT_DOUBLE_EQ(*model.inputValue, model.selectorList.front().second.value);
}
