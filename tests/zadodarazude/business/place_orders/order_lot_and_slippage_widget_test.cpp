/*
 * Drives the lot and slippage block of an order form with real key presses and clicks, and checks
 * what ends up in the two order items. The rule behind most cases is that the quantity item holds
 * lots, while the editor may show units such as 150K. Form puts the block into an active window,
 * wires it to its own items and records the validity reports; the desk supplies the symbol, the
 * quotes and a clock that is moved by hand. Settings, message tables and the symbol map are shared
 * by the process, so small guard objects restore the settings. A desk has to be created before its
 * form and outlive it.
 */
#include "ticket_controls_support.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/order_input_expand_widget.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/ticket_popup_layer.h"
#include "state/local_settings.h"
#include "state/settings_data_manager.h"
#include "ui/overlay_host.h"

#include "support/spin.h"

#include <ravlen_mds/business/event_buses.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using ticketcontrols::Desk;

namespace {

// Sizes entered in quantity instead of lots for the life of the object.
struct TradeByQuantity
{
    // The previous mode is read in the initializer list, before the body overwrites it. Passing
    // false selects lots explicitly, which lets a table of cases switch in both directions.
    explicit TradeByQuantity(bool byQuantity = true) : _was(SettingsDataManager::instance().isTradeByLots())
    {
        SettingsDataManager::instance().tradeByLot(!byQuantity);
    }
    ~TradeByQuantity() { SettingsDataManager::instance().tradeByLot(_was); }

private:
    bool _was;
};

// A symbol of the demo market beside the desk's EUR/USD, in the market watch's map.
mds::SymbolPtr addSymbol(const QString &code, double lotSize, double minimumLot, int qtyDecimals,
                         mds::SecurityType type = mds::SecurityType::CFD)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = code;
    symbol->baseCcy = QStringLiteral("USD");
    symbol->termCcy = QStringLiteral("USD");
    symbol->secType = type;
    symbol->lotSize = lotSize;
    symbol->minimumLot = minimumLot;
    symbol->qtyDecimals = qtyDecimals;
    symbol->priceDecimals = 2;
    symbol->pip = 1;
    symbol->bid = 100;
    symbol->ask = 101;
    // The map's row is a separate object from the symbol and gets its own bid and ask, so both
    // carry the 100 and 101.
    SymbolModelPtr row = SymbolModel::fromSym(symbol);
    row->setBid(100);
    row->setAsk(101);
    // The block finds its symbol by name, so this has to happen before a form for that code is
    // built.
    symbolMap().set(code, row);
    return symbol;
}

// No last traded size for the life of the object: editors show their symbol's own default.
struct NoLastTradedSize
{
    // Without this, a size left in the local settings by an earlier trade could replace the
    // default that a test expects.
    NoLastTradedSize() : _was(LocalSettings::instance().lastTradedSize())
    {
        LocalSettings::instance().setLastTradedSize(std::nullopt);
    }
    ~NoLastTradedSize() { LocalSettings::instance().setLastTradedSize(_was); }

private:
    std::optional<TradedSize> _was;
};

// An order form around the block, in a window with an overlay host: its items and what the
// block told it.
struct Form
{
    Form(Desk &desk, const QString &stored, std::function<void(OrderLotAndSlippageWidget::Options &)> adjust = {},
         QString symbolName = Desk::kSymbol)
    {
        // The desk's table with the block's own texts: a language's table is added only once.
        MessageTable texts = MessageTables::instance().table(QStringLiteral("en_US"));
        texts.insert(QStringLiteral("at_market"), QStringLiteral("Market"));
        texts.insert(QStringLiteral("pips"), QStringLiteral("pips"));
        // The texts were copied above because the reset drops the existing table. Adding to it
        // without the reset would have no effect, as a language is taken only once.
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), texts);
        // A null text leaves the item unset, so the block has to supply a default. An empty but
        // non-null text would count as a stored value.
        if (!stored.isNull())
            quantity.content = stored;
        OrderLotAndSlippageWidget::Options options;
        options.symbolName = symbolName;
        // The block receives plain pointers into this form. The items are declared before the
        // window, so they are destroyed after it and the block never outlives them.
        options.quantityModel = &quantity;
        options.slippageModel = &slippage;
        options.behaviorType = BehaviorType::marketEnter;
        // Captures this form, which therefore must stay where it was constructed and cannot be
        // copied or moved.
        options.onLotValidChanged = [this](bool valid) { valids.push_back(valid); };
        // Runs last so that a test can override any of the values above, for instance by clearing
        // the slippage item.
        if (adjust)
            adjust(options);
        window.resize(600, 500);
        // Created ahead of the block, so that the dropdowns have a host in the window when they
        // are opened.
        host = new OverlayHost(&window);
        auto *column = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        column->addWidget(other);
        block = new OrderLotAndSlippageWidget(std::move(options), &desk, &window);
        column->addWidget(block);
        window.show();
        window.activateWindow();
        // Key presses and pastes depend on focus, and a field gets real focus only in an active
        // window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Lets the first frame pass, after which a usable size is reported; the tests rely on that
        // first entry in valids.
        testsupport::drainEvents();
    }

    // Usable only when the block has a size editor. Read-only forms and forms with an unknown
    // symbol have none, and this would dereference null.
    QLineEdit *field() const { return block->lotsEditor()->field(); }
    // Replaces the size text as a user does: select all, then type.
    void typeSize(const QString &text)
    {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        // An empty text types nothing, so calling this with an empty string leaves the field
        // cleared.
        QTest::keyClicks(field(), text);
        testsupport::drainEvents();
    }
    // Null both when no list is open and when the open layer holds something else, so callers have
    // to check it.
    BookExpandListWidget *presetList() const
    {
        return block->openDropdown() ? qobject_cast<BookExpandListWidget *>(block->openDropdown()->content()) : nullptr;
    }
    void pickPreset(const QString &label)
    {
        BookExpandListWidget *list = presetList();
        ASSERT_NE(list, nullptr);
        // The row is looked up by the label shown, in the unit of the editor, and serves the lot
        // list and the slippage list alike. A failed assertion leaves only this helper; the
        // calling test goes on.
        const int at = int(list->shownItems().indexOf(label));
        ASSERT_GE(at, 0) << label.toStdString();
        QWidget *row = list->rowFor(at);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        testsupport::drainEvents();
    }

    // Declared first so that the stored size is already cleared when the constructor body builds
    // the block, and comes back only after the window is gone.
    NoLastTradedSize noLastTraded;
    PlaceOrdersItemModel quantity{PlaceOrdersItemType::quantity};
    PlaceOrdersItemModel slippage{PlaceOrdersItemType::slippage};
    std::vector<bool> valids;
    QWidget window;
    OverlayHost *host = nullptr;
    QLineEdit *other = nullptr;
    OrderLotAndSlippageWidget *block = nullptr;
};

} // namespace

TEST(OrderLotAndSlippageWidget, StoredSizeShowsInTheEditorsUnitAndTheItemKeepsLots)
{
    struct Case {
        const char *name;
        bool byQuantity;
        const char *symbol;
        double lotSize;
        double minimumLot;
        int qtyDecimals;
        int serverKind;
        const char *stored;
        const char *editor;   // the editor's text
        double inputValue;    // the lots model's input before its unit
        const char *unit;
    };
    // In quantity mode the stored lots are multiplied by the lot size and then rounded: 1.5 ×
    // 100,000 is 150,000, shown as 150 with unit K, and 0.257 × 100 = 25.7 becomes 26. On a bridge
    // (server kind 1) rounding must not push a size below the minimum: 0.004 would round to 0.00,
    // under 0.01, and is left alone, while 0.0149 may become 0.01.
    const Case cases[] = {
        {"quantity mode, 1.5 lots of 100,000", true, "EUR/USD", 100000, 0, 0, 0, "1.5", "150K", 150, "K"},
        {"m 1: lots rounded to the lots decimals", false, "IDX1", 1, 0.01, 0, 0, "0.1234", "0.12", 0.12, ""},
        {"m 10: quantity rounded to one decimal", true, "IDX10", 10, 0, 1, 0, "1.23456", "12.3", 12.3, ""},
        {"m 100: whole quantity", true, "IDX100", 100, 0, 0, 0, "0.257", "26", 26, ""},
        {"bridge: rounding would fall below the minimum, so the size stays", false, "IDX1", 1, 0.01, 0, 1,
         "0.004", "0.004", 0.004, ""},
        {"own server: the same size is rounded", false, "IDX1", 1, 0.01, 0, 0, "0.004", "0", 0, ""},
        {"bridge: a rounding that stays above the minimum is kept", false, "IDX1", 1, 0.01, 0, 1, "0.0149", "0.01",
         0.01, ""},
        {"lot size 0 counts 1", true, "IDX0", 0, 0, 0, 0, "3", "3", 3, ""},
    };
    for (const Case &c : cases) {
        Desk desk;
        TradeByQuantity mode(c.byQuantity);
        const QString symbol = QString::fromLatin1(c.symbol);
        // The desk brings its own EUR/USD, so for that row the lot size in the table is only
        // informative.
        if (symbol != Desk::kSymbol)
            addSymbol(symbol, c.lotSize, c.minimumLot, c.qtyDecimals);
        Form form(desk, QString::fromLatin1(c.stored),
                  [&c](OrderLotAndSlippageWidget::Options &o) { o.serverKind = c.serverKind; }, symbol);
        ASSERT_NE(form.block->lotsEditor(), nullptr) << c.name;
        EXPECT_EQ(form.field()->text(), QString::fromLatin1(c.editor)) << c.name;
        // An unset input becomes -1, which no case expects, so it fails here instead of passing as
        // 0.
        EXPECT_DOUBLE_EQ(form.block->lotsModel()->inputValue.value_or(-1), c.inputValue) << c.name;
        EXPECT_EQ(form.block->lotsModel()->unit, QString::fromLatin1(c.unit)) << c.name;
        // Merely showing a size must not rewrite it, or opening a form would turn a stored 0.1234
        // into 0.12.
        EXPECT_EQ(form.quantity.content, QString::fromLatin1(c.stored)) << c.name << ": the item is left as stored";
    }
}

TEST(OrderLotAndSlippageWidget, NumberTextIsTheShortestRoundTripWithPointZero)
{
    struct Case {
        double value;
        const char *text;
    };
    // Very large and very small values are the delicate ones: they have to come out in plain
    // digits, not as 1e+21 or 1e-06, while 0.30000000000000004 keeps all the digits needed to read
    // back the same double.
    const Case cases[] = {{1, "1.0"},           {0.1, "0.1"},         {1000, "1000.0"}, {1.5, "1.5"},
                          {0.30000000000000004, "0.30000000000000004"}, {1e21, "1000000000000000000000.0"},
                          {0.000001, "0.000001"}, {0, "0.0"}};
    for (const Case &c : cases)
        EXPECT_EQ(OrderLotAndSlippageWidget::numberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(OrderLotAndSlippageWidget, EmptyItemTakesTheEditorsDefaultInLotsAndReportsItUsable)
{
    Desk desk;
    TradeByQuantity mode;
    Form form(desk, QString());
    // One default lot of 100,000 appears as 100K, whereas the item receives 1.0.
    EXPECT_EQ(form.field()->text(), QStringLiteral("100K"));
    EXPECT_EQ(form.quantity.content, QStringLiteral("1.0")) << "lots, whole numbers with \".0\"";
    // Compares the whole list, so a second report or an early false one would fail too.
    EXPECT_EQ(form.valids, std::vector<bool>({true})) << "a stored size is reported usable after the first frame";
}

TEST(OrderLotAndSlippageWidget, TypedSizesAndPresetsReachTheItemInLots)
{
    Desk desk;
    TradeByQuantity mode;
    Form form(desk, QStringLiteral("1.5"));
    // 25,000 units divided by the lot size of 100,000 give 0.25 lots.
    form.typeSize(QStringLiteral("25K"));
    EXPECT_EQ(form.quantity.content, QStringLiteral("0.25"));
    EXPECT_EQ(form.valids.back(), true);

    form.block->showLotExpandList();
    ASSERT_NE(form.presetList(), nullptr);
    EXPECT_EQ(form.presetList()->shownItems(), form.block->lotPresets());
    EXPECT_TRUE(form.block->lotPresets().contains(QStringLiteral("10K")));
    // Choosing a row goes the same way as typing: 10,000 / 100,000 = 0.1 lots, and validity is
    // reported again.
    form.pickPreset(QStringLiteral("10K"));
    EXPECT_EQ(form.field()->text(), QStringLiteral("10K"));
    EXPECT_EQ(form.quantity.content, QStringLiteral("0.1"));
    EXPECT_EQ(form.valids.back(), true);
    EXPECT_EQ(form.block->openDropdown(), nullptr) << "a choice closes the list";
}

TEST(OrderLotAndSlippageWidget, EmptyTooSmallAndTooLargeSizesAreReportedUnusable)
{
    Desk desk;
    // Set before the forms are built, because the minimum also decides how many decimals the lots
    // editor accepts.
    desk.symbol->minimumLot = 0.01;
    {
        // The inner scope ends this form before the next one is created, so only one window at a
        // time competes for the focus.
        Form form(desk, QStringLiteral("1"), [](OrderLotAndSlippageWidget::Options &o) { o.maxSize = 5; });
        form.typeSize(QStringLiteral("6"));
        EXPECT_EQ(form.valids.back(), false) << "above the maximum";
        EXPECT_TRUE(form.block->lotValueGreaterThanMax());
        form.typeSize(QStringLiteral("0.001"));  // the editor keeps two decimals: "0.00"
        EXPECT_EQ(form.valids.back(), false) << "below the minimum";
        form.typeSize(QString());
        EXPECT_EQ(form.field()->text(), QString());
        EXPECT_EQ(form.valids.back(), false) << "empty";
        // Empty and too small share one query, so a caller cannot tell them apart by it.
        EXPECT_TRUE(form.block->lotValueEmptyOrLessThanMin());
        EXPECT_FALSE(form.block->lotValueGreaterThanMax()) << "an empty size is never above the maximum";
        // The limit is inclusive: 5 is accepted with a maximum of 5, and 6 above was not.
        form.typeSize(QStringLiteral("5"));
        EXPECT_EQ(form.valids.back(), true) << "the maximum itself";
    }
    {
        Form form(desk, QStringLiteral("1"));
        // Twenty thousand times the maximum of the first form, accepted here because no maximum
        // was given.
        form.typeSize(QStringLiteral("100000"));
        EXPECT_EQ(form.valids.back(), true) << "no maximum: never too large";
        EXPECT_EQ(form.quantity.content, QStringLiteral("100000.0"));
    }
}

TEST(OrderLotAndSlippageWidget, BadPastesAreRefusedAndLeaveTheItemAlone)
{
    // The refusals cover a letter, a second point, an exponent, a third decimal, eleven digits, a
    // sign and a hexadecimal prefix. Several of these would pass a plain text-to-number
    // conversion, so the field has to check the form of the text as well.
    const char *pastes[] = {"1a", "1.2.3", "1e5", "0.123", "12345678901", "-1", "0x10"};
    Desk desk;
    desk.symbol->minimumLot = 0.01;  // two decimals in lots
    Form form(desk, QStringLiteral("1.5"));
    form.typeSize(QStringLiteral("1.5"));
    ASSERT_EQ(form.quantity.content, QStringLiteral("1.5"));
    for (const char *paste : pastes) {
        form.field()->setFocus();
        // With the whole text selected, an accepted paste would replace 1.5 completely, so an
        // unchanged field proves the refusal. The shortcut is pressed for real to go through the
        // same path as a user's paste.
        form.field()->selectAll();
        QApplication::clipboard()->setText(QString::fromLatin1(paste));
        QTest::keyClick(form.field(), Qt::Key_V, Qt::ControlModifier);
        testsupport::drainEvents();
        EXPECT_EQ(form.field()->text(), QStringLiteral("1.5")) << paste;
        EXPECT_EQ(form.quantity.content, QStringLiteral("1.5")) << paste;
    }
}

// A press of the order button straight after the symbol changed reads the quantity item: it
// must hold the new symbol's size then, not the old one's until the 500 ms rewrite.
TEST(OrderLotAndSlippageWidget, SymbolChangeWritesTheNewSymbolsSizeAtOnce)
{
    Desk desk;
    addSymbol(QStringLiteral("US30"), 1, 1, 0);
    Form form(desk, QStringLiteral("1.5"));
    const QStringList before = form.block->lotPresets();

    // The event comes before the new symbol is set, and starts the delayed rewrite that is
    // followed further down.
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    form.block->setSymbol(QStringLiteral("US30"));
    // Copied before any events are drained: if the new size were written only by a queued call,
    // this would still hold 1.5.
    const std::optional<QString> pressedAtOnce = form.quantity.content;  // what a press reads now
    EXPECT_EQ(pressedAtOnce, QStringLiteral("1.0")) << "US30's own default of one lot, not EUR/USD's 1.5";
    EXPECT_EQ(form.field()->text(), QStringLiteral("1"));
    EXPECT_EQ(form.valids.back(), true);

    testsupport::drainEvents();
    // The hand-moved clock stops one millisecond short of the delay and then completes it, so the
    // item is checked on both sides of the rewrite without waiting.
    desk.clock.advance(499);
    EXPECT_EQ(form.quantity.content, QStringLiteral("1.0"));
    desk.clock.advance(1);
    testsupport::drainEvents();
    EXPECT_EQ(form.quantity.content, QStringLiteral("1.0")) << "the delayed rewrite agrees";
    EXPECT_EQ(form.block->lotPresets().size(), form.block->lotsModel()->selectorList.size());
}

TEST(OrderLotAndSlippageWidget, DelayedRewriteFollowsAnEditorReloadedMeanwhile)
{
    Desk desk;
    Form form(desk, QStringLiteral("1.5"));
    // Fired without setting another symbol, so only the delayed rewrite can change the item in
    // this test.
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    testsupport::drainEvents();
    // The editor took another size meanwhile (the last traded size, say) without an edit.
    form.block->lotsModel()->inputValue = 2;
    // The result is 2.0 and not 1.5, which shows that the rewrite reads the lots model when the
    // delay ends and does not use a size remembered from when the event came.
    desk.clock.advance(500);
    testsupport::drainEvents();
    EXPECT_EQ(form.quantity.content, QStringLiteral("2.0"));
}

TEST(OrderLotAndSlippageWidget, SlippageTextsAndPresets)
{
    struct Case {
        const char *text;
        const char *item;
    };
    // Grouping commas are dropped, K multiplies by 1,000 and M by 1,000,000. Text that is no
    // number gives 0.0, the same as an empty field.
    const Case cases[] = {{"1,000", "1000.0"}, {"2", "2.0"}, {"", "0.0"}, {"0.5", "0.5"},
                          {"2K", "2000.0"}, {"2M", "2000000.0"}, {"abc", "0.0"}};
    for (const Case &c : cases)
        EXPECT_EQ(OrderLotAndSlippageWidget::slippageTransform(QString::fromLatin1(c.text)), QString::fromLatin1(c.item))
            << c.text;

    Desk desk;
    Form form(desk, QStringLiteral("1"));
    EXPECT_EQ(form.block->slippagePresets(),
              QStringList({QStringLiteral("Market"), QStringLiteral("0"), QStringLiteral("0.5"), QStringLiteral("1"),
                           QStringLiteral("2")}));
    QLineEdit *field = form.block->slippageInput()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("1000"));
    // No events are drained in between, so the item has to be written during the key press itself.
    EXPECT_EQ(form.slippage.content, QStringLiteral("1000.0"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(form.slippage.content, QStringLiteral("0.0")) << "an emptied field is no slippage at all: 0";

    form.block->showSlippageExpandList();
    form.pickPreset(QStringLiteral("0.5"));
    EXPECT_EQ(form.slippage.content, QStringLiteral("0.5"));
    EXPECT_EQ(field->text(), QStringLiteral("0.5"));
    form.block->showSlippageExpandList();
    form.pickPreset(QStringLiteral("Market"));
    // The Market choice and an emptied field look alike on screen but differ in the item: Market
    // stores an empty text, the emptied field stores 0.0. Code that treats both as zero would lose
    // that distinction.
    EXPECT_EQ(form.slippage.content, QString()) << "at market: the empty text, a market order";
    EXPECT_TRUE(form.slippage.content.has_value());
    EXPECT_EQ(field->text(), QString());
}

TEST(OrderLotAndSlippageWidget, DropdownOpensOnceClosesOnAnOutsideTapAndHangsFromTheStartEdge)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        Desk desk;
        Form form(desk, QStringLiteral("1"));
        // The direction changes after the block was built, so the side from which the list hangs
        // has to be worked out when it opens.
        form.window.setLayoutDirection(direction);
        testsupport::drainEvents();
        QWidget *arrow = form.block->lotsEditor();
        QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
        testsupport::drainEvents();
        TicketPopupLayer *first = form.block->openDropdown();
        ASSERT_NE(first, nullptr);
        QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
        testsupport::drainEvents();
        // Comparing pointers rules out a list that was closed and replaced by a new one, and the
        // count rules out a second one on top.
        EXPECT_EQ(form.block->openDropdown(), first) << "a second press while open does nothing";
        EXPECT_EQ(form.window.findChildren<TicketPopupLayer *>().size(), 1);

        // The editor's corner is mapped to the window so that it can be compared with the list's
        // position inside the popup layer.
        const QPoint corner = arrow->mapTo(&form.window, QPoint(0, 0));
        const QRect list = first->content()->geometry();
        EXPECT_EQ(list.width(), OrderLotAndSlippageWidget::kPresetListWidth);
        EXPECT_EQ(list.top(), corner.y() + OrderLotAndSlippageWidget::kLotListTop);
        // The start edge is the left one in left-to-right layouts and the right one otherwise.
        // QRect::right() gives the last pixel inside the rectangle, hence the + 1.
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(list.left(), corner.x());
        else
            EXPECT_EQ(list.right() + 1, corner.x() + arrow->width());

        // The click goes to the layer itself at its upper left corner, away from the list it
        // contains.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(2, 2));
        testsupport::drainEvents();
        EXPECT_EQ(form.block->openDropdown(), nullptr) << "a tap outside closes";
        EXPECT_EQ(form.quantity.content, QStringLiteral("1")) << "and applies nothing";
    }
}

TEST(OrderLotAndSlippageWidget, MarginTipFollowsQuotesAndIsAbsentOnBridgesAndAtZero)
{
    Desk desk;
    // A plain object serves as the source of the quote signal, because renaming it emits
    // objectNameChanged. It is declared outside the scopes and so outlives the block connected to
    // it.
    QObject quotes;
    {
        Form form(desk, QStringLiteral("1"));
        ASSERT_NE(form.block->marginTip(), nullptr);
        EXPECT_TRUE(form.block->marginTip()->isVisible());
        QObject::connect(&quotes, &QObject::objectNameChanged, form.block,
                         &OrderLotAndSlippageWidget::marketDataUpdated);
        const double before = form.block->marginTip()->figures().first.first;
        // Changes the desk's prices; the tip is recalculated once the signal below reaches the
        // block. The higher price then gives a larger figure for the same one lot.
        desk.quote(1.2000, 1.2002);
        quotes.setObjectName(QStringLiteral("quote"));  // the main window's quote signal
        EXPECT_GT(form.block->marginTip()->figures().first.first, before);
        form.typeSize(QStringLiteral("0"));
        EXPECT_FALSE(form.block->marginTip()->isVisible()) << "no tip for a size of 0";
    }
    {
        Form form(desk, QStringLiteral("1"), [](OrderLotAndSlippageWidget::Options &o) { o.serverKind = 1; });
        // Either form of absence is accepted here, whereas the limit order below must not have
        // created the tip at all.
        EXPECT_TRUE(!form.block->marginTip() || !form.block->marginTip()->isVisible()) << "no tip on a bridge";
    }
    {
        // Two conditions are tested at once: the behaviour type decides about the margin tip, and
        // the null slippage item about the slippage row.
        Form form(desk, QStringLiteral("1"), [](OrderLotAndSlippageWidget::Options &o) {
            o.behaviorType = BehaviorType::limitEnter;
            o.slippageModel = nullptr;
        });
        EXPECT_EQ(form.block->marginTip(), nullptr) << "only market orders and order changes";
        EXPECT_EQ(form.block->slippageRow(), nullptr) << "no slippage item, no slippage row";
    }
}

TEST(OrderLotAndSlippageWidget, WithoutASymbolOnlyTheTitleShowsAndPresetsApplyNothing)
{
    Desk desk;
    Form form(desk, QStringLiteral("1"), {}, QStringLiteral("NOPE"));
    EXPECT_EQ(form.block->lotsEditor(), nullptr);
    // Without a symbol there is no lots model to derive presets from, so three fixed sizes are
    // returned.
    EXPECT_EQ(form.block->lotPresets(),
              QStringList({QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.3")}));
    form.block->showLotExpandList();
    // Index 1 is a valid position in that list and stands for 0.2, yet the item has to stay at 1.
    form.block->chooseLotPreset(1);
    EXPECT_EQ(form.quantity.content, QStringLiteral("1"));
    EXPECT_EQ(form.block->openDropdown(), nullptr);
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
    testsupport::drainEvents();
    // Passes the full delay of the rewrite, which has to cope with the missing lots model.
    desk.clock.advance(500);
    EXPECT_EQ(form.quantity.content, QStringLiteral("1")) << "no refresh without a lots model";
}

TEST(OrderLotAndSlippageWidget, ReadOnlySizeIsPlainTextWithItsUnitWord)
{
    Desk desk;
    Form form(desk, QStringLiteral("1.5"), [](OrderLotAndSlippageWidget::Options &o) { o.readOnly = true; });
    // The value is a label here, so code that reaches for the editor has to allow for null in this
    // mode too.
    EXPECT_EQ(form.block->lotsEditor(), nullptr);
    ASSERT_NE(form.block->readOnlyValue(), nullptr);
    EXPECT_EQ(form.block->readOnlyValue()->text(), QStringLiteral("1.5"));
    form.block->showLotExpandList();
    EXPECT_EQ(form.block->openDropdown(), nullptr) << "the greyed arrow opens nothing";
}

TEST(OrderLotAndSlippageWidget, SwitchingToQuantityShowsTheSameSizeInUnits)
{
    Desk desk;
    Form form(desk, QStringLiteral("1.5"));
    EXPECT_EQ(form.field()->text(), QStringLiteral("1.5"));
    // Switched only after the form exists, unlike in the other tests, so that the block has to
    // convert a size it is already showing. The setting alone is not enough; the event below makes
    // it reload.
    TradeByQuantity mode;
    settingsChangedEventBus().fire(QStringLiteral("settingsOrderEntryValueChanged"));
    testsupport::drainEvents();
    // 1.5 lots × 100,000 = 150,000 units. Only the display and its title change, so switching the
    // unit cannot alter the size of the order.
    EXPECT_EQ(form.field()->text(), QStringLiteral("150K"));
    EXPECT_EQ(form.block->sizeTitle()->text(), translate(QStringLiteral("quantity")));
    EXPECT_EQ(form.quantity.content, QStringLiteral("1.5")) << "the item stays in lots";
}
