// The book table: its column vocabulary, the one width rule of strip and rows, the shared
// horizontal offset, a 5,000-row body that asks for and paints only the rows in view and tells
// them to its book, the pinned action column and what a gesture acts on across a reset of the
// rows, the row colours, sort arrows and fading bar by pixels, and the title strip's taps and
// regenerations.
#include "business/book_views/book_action_list_widget.h"
#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_row_delegate.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/book_table_widths.h"
#include "business/book_views/data_column_widget.h"
#include "business/book_views/data_table_standard_header.h"
#include "business/book_views/overlay_vertical_scrollbar.h"
#include "business/books/book_table_title_type.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "state/app_configs.h"
#include "state/settings_data_manager.h"
#include "support/spin.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/frame_clock.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using testsupport::drainEvents;

namespace {

using T = BookTableTitleType;

// ---------------------------------------------------------------------------------------------
// Columns

TEST(BookTableTitleTypeTest, EveryColumnHasItsKeyWidthAndNameInIndexOrder)
{
    struct Case {
        T type;
        const char *key;
        double width;
        const char *name;
    };
    // The rows follow the enum's order, because the loop compares each type's integer value with
    // its index here. A title added, removed or moved in the enum needs the same change in this
    // list, or all the rows after it fail.
    const Case cases[] = {
        {T::ticket, "ticket", 65, "ticket"},
        {T::orderId, "order_id", 65, "orderId"},
        {T::side, "order_side", 60, "side"},
        {T::symbol, "symbol", 80, "symbol"},
        {T::size, "size", 95, "size"},
        {T::type, "type", 60, "type"},
        {T::price, "price", 110, "price"},
        {T::quote, "quote", 85, "quote"},
        {T::slTp, "sl_tp", 140, "slTp"},
        {T::status, "document_upload_history_status", 60, "status"},
        {T::date, "date", 90, "date"},
        {T::time, "order_time_menu_time", 75, "time"},
        {T::qty, "qty", 95, "qty"},
        {T::quantity, "quantity", 95, "quantity"},
        {T::openPL, "order_open_profit", 85, "openPL"},
        {T::closePrice, "close_price", 85, "closePrice"},
        {T::closeQty, "close_qty", 90, "closeQty"},
        {T::closePL, "close_pl", 100, "closePL"},
        {T::pl, "order_profit", 85, "pl"},
        {T::swap, "swap", 80, "swap"},
        {T::commission, "commission", 90, "commission"},
        {T::position, "open_position", 100, "position"},
        {T::valueTitle, "order_value", 80, "valueTitle"},
        {T::close, "close_table", 50, "close"},
        {T::lots, "lots_table", 95, "lots"},
        {T::openPrice, "open_price", 85, "openPrice"},
        {T::openTime, "open_time", 140, "openTime"},
        {T::closeTime, "close_time", 140, "closeTime"},
        {T::convRate, "order_convert_rate_tip", 80, "convRate"},
        {T::realizedPL, "realized_pl", 100, "realizedPL"},
        {T::comment, "comment", 100, "comment"},
        {T::action, "action", 100, "action"},
        {T::event, "event", 110, "event"},
        {T::message, "trade_message_title", 100, "message"},
        {T::account, "account_title", 120, "account"},
        {T::orderAction, "", 72, "orderAction"},
        {T::ticketAction, "", 90, "ticketAction"},
        {T::qtyTraded, "traded_title", 120, "qtyTraded"},
        {T::todayCommission, "today_commission", 120, "todayCommission"},
    };
    // Fatal, because the loop below reads the array by enum position. A list of another length
    // would only give a string of misleading index failures.
    ASSERT_EQ(std::size(cases), std::size_t(kBookTableTitleTypeCount));
    // Every title reads in every shipped language, the Taiwan commission texts included.
    std::vector<MessageTable> tables;
    // The tables are pushed in the order of MultiLanguage::values(), since the loop below uses one
    // index both to pick a table and to name its language when a key is absent.
    for (const MultiLanguage language : MultiLanguage::values())
        tables.push_back(language.loadLocalization());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(int(c.type), int(i));
        EXPECT_EQ(bookTableTitleKey(c.type), QString::fromLatin1(c.key));
        EXPECT_EQ(bookTableTitleWidth(c.type), c.width);
        EXPECT_EQ(bookTableTitleTypeName(c.type), QStringLiteral("BookTableTitleType.") + QLatin1String(c.name));
        // orderAction and ticketAction have an empty key and so no text to look up. Their name and
        // width are still checked above.
        if (*c.key == 0)
            continue;
        for (std::size_t l = 0; l < tables.size(); ++l) {
            EXPECT_TRUE(tables[l].contains(QLatin1String(c.key))) << MultiLanguage::values()[l].code().toStdString();
            // These two titles need a second entry with "_tw" appended, commission_tw and
            // today_commission_tw, beside the plain key. It is asked of every language, not just
            // the Chinese ones.
            if (c.type == T::commission || c.type == T::todayCommission) {
                EXPECT_TRUE(tables[l].contains(QLatin1String(c.key) + QStringLiteral("_tw")));
            }
        }
    }
}

TEST(BookTableTitleTypeTest, ThePositionsColumnsAddUpTo1025)
{
    // With the widths listed in the test above: 60 + 80 + 100 + 110 + 85 + 80 + 85 + 100 + 120 +
    // 120 + 85 = 1025. They are whole numbers, which a double adds exactly, so the sum is compared
    // without a tolerance.
    double sum = 0;
    for (T type : {T::side, T::symbol, T::position, T::price, T::quote, T::valueTitle, T::openPL, T::closePL,
                   T::qtyTraded, T::todayCommission, T::pl})
        sum += bookTableTitleWidth(type);
    EXPECT_EQ(sum, 1025);
}

// The language in use and the edition's region for one test, with the shipped table loaded.
class LanguageSetting
{
public:
    // The region lives in a singleton shared by the whole test program, so its value is remembered
    // before the first use() and put back at the end. Otherwise a Taiwan case would leak into
    // later tests.
    LanguageSetting() : _region(AppConfigs::instance().clientRegion) {}
    // The message tables are emptied as well as the region restored, so that a later test does not
    // read the texts of the last language loaded here. This body runs while _settings still
    // exists.
    ~LanguageSetting()
    {
        AppConfigs::instance().clientRegion = _region;
        MessageTables::instance().reset();
    }
    // Puts one language and region in force. The tables are reset before the new ones are added,
    // so a text can't be found in a table left by the previous case, and the locale is chosen
    // last, when its table is there. The default language's table is loaded under en_US beside it.
    void use(MultiLanguage language, ClientRegion region)
    {
        AppConfigs::instance().clientRegion = region;
        _settings.settings().setLanguageUsed(language);
        MessageTables::instance().reset();
        MessageTables::instance().add(language.code(), language.loadLocalization());
        MessageTables::instance().add(QStringLiteral("en_US"), MultiLanguage().loadLocalization());
        MessageTables::instance().setLocale(language.code());
    }

private:
    ClientRegion _region;
    LocalSettingsGuard _settings;
};

TEST(BookTableTitleTypeTest, TitlesAreCapitalisedOrRegionalByLanguage)
{
    struct Case {
        MultiLanguage::Value language;
        ClientRegion region;
        T type;
        const char *title;
    };
    // English, Spanish and Portuguese titles are expected in capitals, accents included, while
    // German and French keep the case of their texts. The regional commission text needs both
    // conditions at once: Hong Kong Chinese in the Hong Kong region and simplified Chinese in the
    // Taiwan region both give the ordinary word.
    const Case cases[] = {
        {MultiLanguage::enUS, ClientRegion::na, T::symbol, "SYMBOL"},
        {MultiLanguage::enUS, ClientRegion::tw, T::commission, "COMMISSION"},
        {MultiLanguage::esES, ClientRegion::na, T::position, "POSICIÓN"},
        {MultiLanguage::ptPT, ClientRegion::na, T::position, "POSIÇÃO"},
        {MultiLanguage::deDE, ClientRegion::na, T::commission, "Provision"},
        {MultiLanguage::frFR, ClientRegion::na, T::openPrice, "Prix d'ouverture"},
        // Hong Kong Chinese in the Taiwan region: the commission texts of the "_tw" keys only.
        {MultiLanguage::zhHK, ClientRegion::tw, T::commission, "手續費"},
        {MultiLanguage::zhHK, ClientRegion::tw, T::todayCommission, "今日手續費"},
        {MultiLanguage::zhHK, ClientRegion::tw, T::ticket, "單號"},
        {MultiLanguage::zhHK, ClientRegion::hk, T::commission, "佣金"},
        {MultiLanguage::zhCN, ClientRegion::tw, T::commission, "佣金"},
        {MultiLanguage::enUS, ClientRegion::na, T::orderAction, ""},
        {MultiLanguage::zhHK, ClientRegion::tw, T::ticketAction, ""},
    };
    // One object serves all the cases: each use() replaces the settings of the one before, and the
    // region goes back only when the test ends.
    LanguageSetting setting;
    for (const Case &c : cases) {
        SCOPED_TRACE(bookTableTitleTypeName(c.type).toStdString() + " " + MultiLanguage(c.language).code().toStdString());
        setting.use(MultiLanguage(c.language), c.region);
        EXPECT_EQ(bookTableTitleValue(c.type), QString::fromUtf8(c.title));
    }
}

// ---------------------------------------------------------------------------------------------
// Widths

TEST(BookTableWidthsTest, StretchesNarrowTablesAndKeepsWideOnes)
{
    // The default widths of these three are 65 + 60 + 80 = 205, the table width expected wherever
    // no usable list of widths is given.
    const std::vector<T> three{T::ticket, T::side, T::symbol};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first four values after the name are the input, the rest the expected result. The table
    // is the sum of the columns, expand is what the strip needs besides them, and stretch is the
    // factor put on each cell.
    struct Case {
        const char *name;
        std::optional<std::vector<double>> widths;
        double leading;
        double parent;
        double scale;
        double table;
        double expand;
        double strip;
        double stretch;
        std::vector<double> cells;
    };
    // The stretch for a parent of 1000: the leading 25 and a fixed 16 leave 1000 - 41 = 959 for
    // columns that need 205, so each grows by 959 / 205, about 4.68.
    const double s = 959.0 / 205.0;
    // Cells stretch only when the parent is wider than table plus expand; at exactly 246 the
    // factor is still 1, and below that the strip keeps 246. One NaN or negative entry discards
    // the whole list of widths, not just that entry. The scale multiplies the columns but not the
    // expand: 205 * 1.25 = 256.25, and 256.25 + 41 = 297.25.
    const Case cases[] = {
        {"stretched", std::nullopt, 25, 1000, 1, 205, 41, 1000, s, {65 * s, 60 * s, 80 * s}},
        {"wide", std::nullopt, 25, 200, 1, 205, 41, 246, 1, {65, 60, 80}},
        {"exactlyFilling", std::nullopt, 25, 246, 1, 205, 41, 246, 1, {65, 60, 80}},
        {"wrongLengthIgnored", std::vector<double>{10, 20}, 25, 1000, 1, 205, 41, 1000, s, {65 * s, 60 * s, 80 * s}},
        {"givenWidths", std::vector<double>{100, 100, 100}, 0, 200, 1, 300, 16, 316, 1, {100, 100, 100}},
        {"nanWidthIgnored", std::vector<double>{100, nan, 100}, 25, 200, 1, 205, 41, 246, 1, {65, 60, 80}},
        {"negativeWidthIgnored", std::vector<double>{100, -1, 100}, 25, 200, 1, 205, 41, 246, 1, {65, 60, 80}},
        {"nanParentIsZero", std::nullopt, 25, nan, 1, 205, 41, 246, 1, {65, 60, 80}},
        {"scaled", std::nullopt, 25, 200, 1.25, 256.25, 41, 297.25, 1, {81.25, 75, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BookTableWidths w = BookTableWidths::compute(three, c.widths, c.leading, c.parent, c.scale);
        EXPECT_DOUBLE_EQ(w.tableWidth, c.table);
        EXPECT_DOUBLE_EQ(w.expandWidth, c.expand);
        EXPECT_DOUBLE_EQ(w.stripWidth, c.strip);
        EXPECT_DOUBLE_EQ(w.stretch, c.stretch);
        ASSERT_EQ(w.cellWidths.size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_NEAR(w.cellWidths[i], c.cells[i], 1e-9) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Widgets

std::vector<BookTableRow> makeRows(int count, const std::vector<T> &columns)
{
    // A negative count is raised to zero before the cast, because as an unsigned size it would
    // become an enormous number.
    std::vector<BookTableRow> rows(std::size_t(std::max(0, count)));
    for (int r = 0; r < count; ++r)
        for (T type : columns) {
            DataCellTypeObj cell;
            cell.type = type;
            // Each text carries its row number, so that a result can be traced to its row: row 4
            // has SYM4 in its symbol cell and 4 in the others. The texts are short, which the
            // pixel tests rely on for blank space in a cell.
            cell.text = type == T::symbol ? QStringLiteral("SYM%1").arg(r) : QStringLiteral("%1").arg(r);
            rows[std::size_t(r)].cells.push_back(cell);
        }
    return rows;
}

// Builds a real, shown table over a model the test can change, and records what the table reports.
// The callbacks capture this fixture and the options hold plain pointers to model and session, so
// the frame must not outlive any of them.
class BookTableWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before any table is built, so that the scroll bar's waiting and fading run on
        // time the test advances itself.
        clock.install();
        // The pixel numbers in the tests, such as a row slot of 45, hold at scale 1. The test that
        // needs another scale sets it before it builds.
        settings.settings().setScale(1.0);
    }
    void TearDown() override
    {
        // The frame goes first, while everything its callbacks write to is still alive. The
        // visible range, taps and clicks are declared after it and would be destroyed before it if
        // this were left to the destructor.
        frame.reset();
        drainEvents();
    }

    // By default the three columns need 205 + 16 = 221 pixels in a frame of 1000, so the table is
    // stretched and has no horizontal scrolling. A test that wants scrolling narrows the size
    // below that need.
    struct Setup {
        std::vector<T> columns{T::ticket, T::side, T::symbol};
        int rows = 0;
        double leadingWidth = 0;
        double fillerHeight = 0;
        // reuseItems has an effect only together with this, as build() looks at it inside the
        // actions branch.
        bool actions = false;
        // The action items are handed to the rows scrolling in, not made for them.
        bool reuseItems = false;
        bool headerOverlay = false;
        bool draggable = false;
        bool withSort = true;
        QSize size{1000, 400};
    };

    // Fills the model, collects the options and shows a new frame. A test that builds more than
    // once resets the frame beforehand, so that the old table is not attached to the model while
    // its columns and rows are replaced.
    void build(const Setup &setup)
    {
        // Only the sort records start afresh here. Taps, double taps and action clicks carry over
        // from one build to the next, so a test that compares them over several builds clears them
        // itself.
        sorts.clear();
        sortStates.clear();
        for (T type : setup.columns)
            sortStates.push_back({type, ColumnSortType::none});
        model.setColumns(setup.columns);
        model.setRows(makeRows(setup.rows, setup.columns));
        DataTableStandardHeader::Options options;
        // A function and not a list: each call returns the present sortStates, so a test changes a
        // sort or adds a column there and the table sees it when it next asks.
        options.columns = [this] { return sortStates; };
        options.leadingWidth = setup.leadingWidth;
        // Cleared first, so that a build without a leading view does not keep a pointer to the box
        // of an earlier frame. The overlay below is treated the same way.
        leadingBox = nullptr;
        if (setup.leadingWidth > 0) {
            leadingBox = new QWidget;
            leadingBox->setFixedSize(int(setup.leadingWidth), 20);
            options.leading.push_back(leadingBox);
        }
        headerOverlay = nullptr;
        if (setup.headerOverlay) {
            headerOverlay = new QWidget;
            headerOverlay->setFixedSize(30, 20);
            options.headerOverlays.push_back(headerOverlay);
        }
        options.fillerHeight = setup.fillerHeight;
        options.model = &model;
        // Null unless the test made a session before calling build(). The chart drag test depends
        // on that order.
        options.session = session.get();
        options.draggable = setup.draggable;
        // Without withSort the callback stays empty, which makes a table whose titles do not react
        // to a tap.
        if (setup.withSort)
            options.onSort = [this](int column) { sorts.push_back(column); };
        options.onTap = [this](int row) { taps.push_back(row); };
        options.onDoubleTap = [this](int row) { doubleTaps.push_back(row); };
        // Both ends are inclusive, and only the latest report is kept.
        options.onVisibleRows = [this](int first, int last) { visible = {first, last}; };
        if (setup.actions) {
            DataTableStandardHeader::ActionColumn column;
            column.width = 72;
            column.itemBuilder = [this](int index, QWidget *parent) {
                auto *button = new QPushButton(QStringLiteral("x"), parent);
                // Smaller than the column's 72 by a row's 45, so that there is room beside each
                // button where the pointer should fall through to the row beneath.
                button->setFixedSize(40, 24);
                // The row the item was made or last bound for; what a real item's action acts on.
                button->setProperty("row", index);
                // The row is read from the property at the moment of the click and not captured,
                // so a button handed to another row reports the new one. With the button as
                // context object the connection ends when the button is destroyed.
                QObject::connect(button, &QPushButton::clicked, button,
                                 [this, button] { actionClicks.push_back(button->property("row").toInt()); });
                return button;
            };
            if (setup.reuseItems)
                column.itemBinder = [](QWidget *item, int index) { item->setProperty("row", index); };
            options.actions = column;
        }
        frame = std::make_unique<DataTableStandardHeader>(std::move(options));
        frame->resize(setup.size);
        frame->show();
        // The tests send pointer events through windowHandle(), which is null until the frame has
        // a native window, and positions are settled only once it is laid out. So nothing may act
        // on the table before this point.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        drainEvents();
    }

    // Renders the frame with its child widgets into one fixed pixel format, so that two pictures
    // can be compared pixel by pixel or as wholes.
    QImage picture() const { return frame->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    QWindow *window() const { return frame->windowHandle(); }
    // The widget that takes a pointer event at a point of the frame.
    QWidget *under(QPoint framePos) const { return frame->childAt(framePos); }
    // The x is counted in the body's viewport, the result in the frame. The y is the middle of the
    // row at the present scroll position: with rows 45 high and no scrolling, row 3 gives 135 + 22
    // = 157 below the viewport's top. The row must be in view for the point to be of use.
    QPoint rowPoint(int row, int x) const
    {
        BookTableView *body = frame->body();
        const int y = body->rowViewportPosition(row) + body->rowHeight(row) / 2;
        return body->viewport()->mapTo(frame.get(), QPoint(x, y));
    }
    // A row without a live item, such as one scrolled out of view, gives (-1, -1), which a test
    // can check for before it clicks.
    QPoint actionPoint(int row) const
    {
        QWidget *item = frame->actionList()->item(row);
        return item ? item->mapTo(frame.get(), item->rect().center()) : QPoint(-1, -1);
    }
    // The scroll bar counts pixels, so row 40 at slots of 45 means the value 1800. The bar limits
    // the value to its maximum, so the last rows of a table cannot be brought to the top this way.
    void scrollToRow(int row)
    {
        frame->body()->verticalScrollBar()->setValue(row * frame->body()->rowSlot());
        drainEvents();
    }
    // Turns the direction through the language setting, with Arabic for right to left and US
    // English for left to right, and not by setting it on the widget. A live table therefore has
    // to follow the setting by itself.
    void useDirection(Qt::LayoutDirection direction)
    {
        // As the language switch turns it.
        settings.settings().setLanguageUsed(direction == Qt::RightToLeft ? MultiLanguage::arAE : MultiLanguage::enUS);
        drainEvents();
    }
    // The titles stand over their columns: the edge between columns i and i + 1 lies at the same
    // x in the strip and in the rows, whatever the direction and the horizontal offset.
    void expectTitlesOverCells() const
    {
        const bool rtl = frame->layoutDirection() == Qt::RightToLeft;
        const DataColumnWidget *strip = frame->strip();
        const BookTableView *body = frame->body();
        // Strip and viewport have different origins, so both edges are first brought into the
        // frame's coordinates.
        const int stripX = strip->mapTo(frame.get(), QPoint()).x();
        // The outer edge of the last column is left out, because there the two differ by design:
        // in a strip of 1000 the titles end at 33 + 959 = 992, while the row sections run on to
        // 1000.
        for (int i = 0; i + 1 < int(strip->cells().size()); ++i) {
            const QRectF title = strip->shownRect(i);
            const double titleEdge = stripX + (rtl ? title.left() : title.right());
            const int x = body->viewport()->mapTo(frame.get(), QPoint(body->columnViewportPosition(i), 0)).x();
            // Qt gives a column's left edge in either direction. From right to left the next
            // column lies to the left, so that edge is already the shared one; otherwise the width
            // is added.
            const double cellEdge = rtl ? x : x + body->columnWidth(i);
            // Titles have fractional widths and header sections whole pixels, so the two may
            // differ by up to a pixel.
            EXPECT_NEAR(titleEdge, cellEdge, 1.0) << "column " << i;
        }
    }

    mds::ManualClock clock{1'000'000};
    LocalSettingsGuard settings;
    BookTableModel model;
    std::unique_ptr<GlobalDataManager> session;
    std::vector<ColumnSortModel> sortStates;
    std::unique_ptr<DataTableStandardHeader> frame;
    QWidget *leadingBox = nullptr;
    QWidget *headerOverlay = nullptr;
    // -2 stands for nothing told yet. It differs from the -1 that rowAt() gives where there is no
    // row, so a report about an empty view can be told from no report.
    std::pair<int, int> visible{-2, -2};
    std::vector<int> sorts;
    std::vector<int> taps;
    std::vector<int> doubleTaps;
    std::vector<int> actionClicks;
};

TEST_F(BookTableWidgetTest, StripAndRowsShareTheWidthRuleAndTheBottomBarShowsWhenWide)
{
    Setup setup;
    setup.rows = 3;
    setup.leadingWidth = 25;
    build(setup);
    const double s = 959.0 / 205.0;
    EXPECT_EQ(frame->strip()->width(), 1000);
    ASSERT_EQ(frame->strip()->cells().size(), 3u);
    const double expected[] = {65 * s, 60 * s, 80 * s};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(frame->strip()->cells()[std::size_t(i)].rect.width(), expected[i], 1e-9);
    EXPECT_NEAR(frame->strip()->cells()[0].rect.left(), 33, 1e-9);  // leading 25 and the gap of 8
    QHeaderView *sections = frame->body()->horizontalHeader();
    EXPECT_EQ(sections->length(), 1000);  // the rows span the strip
    EXPECT_FALSE(frame->bottomBar()->isVisible());

    // The columns need 205 + 41 = 246, more than the 200 now given, so the stretch drops to 1 and
    // the strip becomes wider than the frame.
    frame->resize(200, 400);
    drainEvents();
    EXPECT_EQ(frame->strip()->width(), 246);
    EXPECT_EQ(sections->length(), 246);
    EXPECT_TRUE(frame->bottomBar()->isVisible());
    EXPECT_EQ(frame->bottomBar()->geometry(), QRect(0, 390, 200, 10));
    // The bar's range is the part that does not fit: 246 - 200 = 46.
    EXPECT_EQ(frame->bottomBar()->maximum(), 46);
    // A widths list of the wrong length leaves the defaults.
    frame->setWidths(std::vector<double>{300, 300});
    EXPECT_EQ(frame->strip()->width(), 246);
}

// Sends a drag of the left button from one point of a widget to another, in steps.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    // The events go straight to the widget, so the window's own search for the widget under the
    // pointer plays no part. Each carries a global position that agrees with the local one.
    const auto send = [widget](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A drag from x 20 to x 40 passes through 24, 28, 32 and 36, so that the widget sees a
    // movement and not a single jump.
    for (int i = 1; i <= 5; ++i)
        send(QEvent::MouseMove, from + (to - from) * i / 5, Qt::LeftButton);
    // A release lists the buttons still held afterwards, hence none, while the button that caused
    // it is still the left one.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    drainEvents();
}

TEST_F(BookTableWidgetTest, ScrollingTheBarTheBodyOrTheHeaderMovesAllThree)
{
    using Region = DataTableStandardHeader::Region;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        // The old frame goes before the language changes, so each pass starts with a table built
        // in its direction. Turning a shown table is tested separately further down.
        frame.reset();
        useDirection(direction);
        Setup setup;
        setup.rows = 20;
        setup.leadingWidth = 25;
        // The strip needs 246, so there are 46 pixels to scroll. In a frame wide enough for it no
        // offset could move at all.
        setup.size = QSize(200, 400);
        build(setup);
        const auto offsets = [this] {
            return std::array<double, 3>{frame->offset(Region::header), frame->offset(Region::body),
                                         frame->offset(Region::bar)};
        };
        // A point x pixels from a widget's start edge.
        const auto fromStart = [rtl](const QWidget *widget, int x, int y) {
            // Mirrors x for a right to left layout: 20 in a widget 200 wide becomes 200 - 1 - 20 =
            // 179. The cases can then speak of start and end without naming a side.
            return QPoint(rtl ? widget->width() - 1 - x : x, y);
        };
        struct Case {
            const char *name;
            std::function<void()> act;
        };
        // The bar is dragged towards the end edge and the header towards the start edge, yet both
        // must raise the offset: the bar moves the view, the header moves the content.
        const Case cases[] = {
            {"bar",
             [&] {
                 drag(frame->bottomBar(), fromStart(frame->bottomBar(), 20, 5), fromStart(frame->bottomBar(), 40, 5));
             }},
            {"body",
             [this] {
                 QWidget *viewport = frame->body()->viewport();
                 QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(-120, 0),
                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(viewport, &wheel);
                 drainEvents();
             }},
            // Dragged towards the start edge, as a finger pulls the end into view.
            {"header",
             [&] { drag(frame->strip(), fromStart(frame->strip(), 100, 10), fromStart(frame->strip(), 70, 10)); }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Every case starts from zero, set through the region call and the body's own scroll
            // bar, and the assertion below confirms it. Otherwise a region that did not react
            // could pass on the offset left by the case before.
            frame->regionScrolled(Region::body, 0);
            frame->body()->horizontalScrollBar()->setValue(0);
            drainEvents();
            ASSERT_EQ(offsets(), (std::array<double, 3>{0, 0, 0}));
            expectTitlesOverCells();
            const int firstEdge = frame->body()->columnViewportPosition(1);
            c.act();
            const auto moved = offsets();
            // How far each gesture scrolls is left open. What must hold is that something moved
            // and that all three regions agree on it.
            EXPECT_GT(moved[0], 0);
            EXPECT_EQ(moved[0], moved[1]);
            EXPECT_EQ(moved[1], moved[2]);
            // The content moved towards the start edge by the offset, titles and cells alike.
            EXPECT_EQ(frame->body()->columnViewportPosition(1) - firstEdge, rtl ? moved[1] : -moved[1]);
            expectTitlesOverCells();
        }
        // Offsets that are negative or not numbers are not passed on.
        const auto before = offsets();
        frame->regionScrolled(Region::bar, -5);
        frame->regionScrolled(Region::body, std::numeric_limits<double>::quiet_NaN());
        frame->scrollHeaderBy(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(offsets(), before);
    }
}

TEST_F(BookTableWidgetTest, AnEmptyWideTableKeepsItsFillerUnderTheTitles)
{
    Setup setup;
    setup.fillerHeight = 300;
    setup.size = QSize(200, 400);
    build(setup);
    EXPECT_TRUE(frame->filler()->isVisible());
    // 10 less than the 300 asked for, which is the height the bottom bar takes.
    EXPECT_EQ(frame->filler()->height(), 290);
    EXPECT_EQ(frame->filler()->y(), frame->strip()->height());
    // The titles take the height down to the bottom bar; there is no body.
    EXPECT_EQ(frame->headerRegion()->geometry(), QRect(0, 0, 200, 390));
    EXPECT_FALSE(frame->body()->isVisible());
    EXPECT_EQ(frame->bottomBar()->geometry(), QRect(0, 390, 200, 10));
    // Not wider than the frame: no filler and no bar.
    frame->resize(1000, 400);
    drainEvents();
    EXPECT_FALSE(frame->filler()->isVisible());
    EXPECT_FALSE(frame->bottomBar()->isVisible());
    EXPECT_EQ(frame->headerRegion()->height(), 400);
}

TEST_F(BookTableWidgetTest, FiveThousandRowsAskForAndPaintOnlyTheRowsInView)
{
    Setup setup;
    setup.rows = 5000;
    setup.actions = true;
    // Room for the title strip of 35 and exactly ten row slots of 45. At 800 wide the three
    // columns fit, so no bottom bar takes height from the rows.
    setup.size = QSize(800, 35 + 10 * 45);
    build(setup);
    BookTableView *body = frame->body();
    const auto paintAndCheck = [&](const char *when) {
        SCOPED_TRACE(when);
        // Both counters are cleared right before the repaint, which is synchronous, so the numbers
        // below belong to this one paint and not to the layout or scrolling before it.
        model.resetAsked();
        body->rowDelegate()->resetPainted();
        body->viewport()->repaint();
        const auto [first, last] = body->visibleRows();
        ASSERT_GE(first, 0);
        EXPECT_GT(model.dataCalls(), 0);
        EXPECT_GE(model.lowestRowAsked(), first);
        EXPECT_LE(model.highestRowAsked(), last);
        EXPECT_GE(body->rowDelegate()->lowestRowPainted(), first);
        EXPECT_LE(body->rowDelegate()->highestRowPainted(), last);
        // Three columns, so each visible cell may be painted once at most: with ten rows in view,
        // no more than 30 cells out of 15,000.
        EXPECT_LE(body->rowDelegate()->paintedCells(), qint64(last - first + 1) * 3);
        // The action column holds items for the rows in view only.
        EXPECT_LE(frame->actionList()->liveItems(), last - first + 1);
    };
    paintAndCheck("top");
    scrollToRow(40);
    paintAndCheck("row 40");
    // Every row re-valued: told in one run at the frame, painted only in view.
    model.resetAsked();
    // Each row is copied, changed and set back singly, as a stream of updates would do it. The
    // table should hear of them together at the next frame.
    for (int r = 0; r < 5000; ++r) {
        BookTableRow row = *model.rowAt(r);
        row.cells[0].text = QStringLiteral("new %1").arg(r);
        model.setRow(r, row);
    }
    // Read after the loop, so the difference is what the frame itself tells. The changed rows are
    // adjacent, 0 to 4999, and so make one run and not 5,000.
    const int runs = model.runsTold();
    FrameClock::instance().runFrame();
    EXPECT_EQ(model.runsTold(), runs + 1);
    drainEvents();
    // The change covers all the rows, but the table stands at row 40 and should ask again only for
    // what it shows.
    EXPECT_GE(model.lowestRowAsked(), 40);
    EXPECT_LE(model.highestRowAsked(), body->visibleRows().second);
}

TEST_F(BookTableWidgetTest, TheRowsInViewAreHandedOverOnScrollResizeAndReset)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        frame.reset();
        settings.settings().setScale(scale);
        Setup setup;
        setup.rows = 5000;
        setup.size = QSize(800, 400);
        build(setup);
        BookTableView *body = frame->body();
        const int slot = body->rowSlot();
        // The slot is a whole number of pixels: 45 at scale 1, and 45 * 1.25 = 56.25 rounded to 56
        // at scale 1.25. Every scroll position here is a multiple of it.
        EXPECT_EQ(slot, int(std::lround(45 * scale)));
        // What the viewport shows, row by row, is what the book is told.
        const auto truth = [body] {
            // Asks the view which rows lie under its first and last pixel line, which does not
            // depend on the table's own calculation. Both rows count as visible even when partly
            // cut off.
            return std::pair<int, int>{body->rowAt(0), body->rowAt(body->viewport()->height() - 1)};
        };
        struct Step {
            const char *name;
            std::function<void()> act;
        };
        // The steps build on one another. The resize comes while the table stands at its end,
        // where a taller view shortens the scroll range and so changes the first row too.
        const Step steps[] = {
            {"shown", [] {}},
            {"row 40", [&] { scrollToRow(40); }},
            {"end", [&] { body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum()); }},
            {"resized", [&] { frame->resize(800, 700); }},
            {"reset",
             [&] {
                 body->verticalScrollBar()->setValue(0);
                 // Overwritten with the untold value, so that the pair left by an earlier step
                 // cannot pass for a report about the new rows.
                 visible = {-2, -2};
                 model.setRows(makeRows(30, {T::ticket, T::side, T::symbol}));
             }},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            step.act();
            drainEvents();
            EXPECT_EQ(visible, truth());
            EXPECT_EQ(visible, body->visibleRows());
        }
        scrollToRow(0);
        // Row 40 at the top: the rows below it as far as the viewport reaches.
        model.setRows(makeRows(5000, {T::ticket, T::side, T::symbol}));
        drainEvents();
        scrollToRow(40);
        EXPECT_EQ(visible.first, 40);
        // The last row is the one under the viewport's last pixel line. With a viewport 665 high
        // and slots of 45, (665 - 1) / 45 = 14 in whole numbers, so the rows in view are 40 to 54.
        EXPECT_EQ(visible.second, 40 + (body->viewport()->height() - 1) / slot);
    }
}

TEST_F(BookTableWidgetTest, AClickOnRow40sActionItemReachesRow40)
{
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "items reused" : "items made per row");
        frame.reset();
        actionClicks.clear();
        taps.clear();
        Setup setup;
        setup.rows = 5000;
        setup.actions = true;
        setup.reuseItems = reuse;
        setup.size = QSize(800, 400);
        build(setup);
        scrollToRow(40);
        // Half a row further, so that the items are not where an unscrolled column would put them.
        frame->body()->verticalScrollBar()->setValue(40 * frame->body()->rowSlot() + 20);
        drainEvents();
        // Row 41 and not 40, which is now cut off at the top. At the scroll value 40 * 45 + 20 =
        // 1820, row 41 begins 1845 - 1820 = 25 pixels down the viewport and is whole.
        const QPoint point = actionPoint(41);
        ASSERT_NE(point, QPoint(-1, -1));
        EXPECT_EQ(frame->actionList()->item(41), under(point));
        // Sent to the window and not to the button, so that Qt itself finds the widget under the
        // pointer. An action column lying wrongly over the rows would show up here.
        QTest::mouseClick(window(), Qt::LeftButton, {}, point);
        drainEvents();
        EXPECT_EQ(actionClicks, std::vector<int>{41});
        // Beside the items, the pointer reaches the row beneath.
        const QPoint besideItem(frame->width() - 2, point.y());
        EXPECT_EQ(under(besideItem), frame->body()->viewport());
        QTest::mouseClick(window(), Qt::LeftButton, {}, besideItem);
        drainEvents();
        EXPECT_EQ(taps, std::vector<int>{41});
        // A page further: reused, the items of the rows gone now act on the rows come, and none
        // is made.
        const qint64 made = frame->actionList()->builds();
        // The frame is 400 high and holds fewer than ten rows of 45, so by row 60 none of the rows
        // shown around 40 is left and every item in view belongs to a new row.
        scrollToRow(60);
        const QPoint next = actionPoint(61);
        ASSERT_NE(next, QPoint(-1, -1));
        EXPECT_EQ(frame->actionList()->item(61), under(next));
        QTest::mouseClick(window(), Qt::LeftButton, {}, next);
        drainEvents();
        EXPECT_EQ(actionClicks, (std::vector<int>{41, 61}));
        if (reuse)
            EXPECT_EQ(frame->actionList()->builds(), made);
        else
            EXPECT_GT(frame->actionList()->builds(), made);
    }
}

TEST_F(BookTableWidgetTest, AGestureAcrossAResetOfTheRowsActsOnNoRow)
{
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "items reused" : "items made per row");
        frame.reset();
        Setup setup;
        setup.rows = 50;
        setup.actions = true;
        setup.reuseItems = reuse;
        setup.size = QSize(800, 400);
        build(setup);
        // The new rows have the same count and the same texts as the old. Row 3 exists before and
        // after, so a table that went by the index or the text alone would wrongly act on it.
        const std::function<void()> reset = [this] { model.setRows(makeRows(50, {T::ticket, T::side, T::symbol})); };
        // A page down: another row lies under the point, and (reused) maybe the same item.
        const std::function<void()> scroll = [this] { scrollToRow(10); };
        // Both points are taken once, with the table at the top, and mean row 3. Each case
        // therefore scrolls back to row 0 before it uses them.
        const QPoint onItem = actionPoint(3);
        const QPoint onRow = rowPoint(3, 30);
        ASSERT_NE(onItem, QPoint(-1, -1));
        struct Case {
            const char *name;
            QPoint point;
            bool doubleClick;
            std::function<void()> between;
            std::vector<int> clicks;
            std::vector<int> taps;
            std::vector<int> doubleTaps;
        };
        // An undisturbed double click gives an item two clicks, but a row one tap and one double
        // tap. With a reset or scroll between the clicks only the first counts: the second is
        // neither a tap nor a double tap, because it does not fall on the row the first one did.
        const Case cases[] = {
            {"itemClick", onItem, false, nullptr, {3}, {}, {}},
            {"itemPressResetRelease", onItem, false, reset, {}, {}, {}},
            {"itemPressScrollRelease", onItem, false, scroll, {}, {}, {}},
            {"itemDoubleClick", onItem, true, nullptr, {3, 3}, {}, {}},
            {"itemResetBetweenClicks", onItem, true, reset, {3}, {}, {}},
            {"itemScrollBetweenClicks", onItem, true, scroll, {3}, {}, {}},
            {"rowClick", onRow, false, nullptr, {}, {3}, {}},
            {"rowPressResetRelease", onRow, false, reset, {}, {}, {}},
            {"rowPressScrollRelease", onRow, false, scroll, {}, {}, {}},
            {"rowDoubleClick", onRow, true, nullptr, {}, {3}, {3}},
            {"rowResetBetweenClicks", onRow, true, reset, {}, {3}, {}},
            {"rowScrollBetweenClicks", onRow, true, scroll, {}, {3}, {}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            scrollToRow(0);
            actionClicks.clear();
            taps.clear();
            doubleTaps.clear();
            if (!c.doubleClick) {
                // The press and the release are sent separately, so that the rows can change while
                // the button is held. Such a gesture must not act on the old row or on the one now
                // under the pointer.
                QTest::mousePress(window(), Qt::LeftButton, {}, c.point);
                if (c.between)
                    c.between();
                QTest::mouseRelease(window(), Qt::LeftButton, {}, c.point);
            } else {
                // After a release QTest moves its mouse time on by the double-click interval, so
                // that separate clicks do not merge into a double click. The subtraction below
                // takes that back.
                QTest::mouseClick(window(), Qt::LeftButton, {}, c.point);
                // The second press follows within the double-click time.
                QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
                if (c.between)
                    c.between();
                QTest::mouseClick(window(), Qt::LeftButton, {}, c.point);
            }
            drainEvents();
            EXPECT_EQ(actionClicks, c.clicks);
            EXPECT_EQ(taps, c.taps);
            EXPECT_EQ(doubleTaps, c.doubleTaps);
        }
        // After all that, an item still acts on the row it shows.
        scrollToRow(10);
        // Shows that the discarded gestures left no state behind that would block or misdirect a
        // plain click.
        actionClicks.clear();
        QTest::mouseClick(window(), Qt::LeftButton, {}, actionPoint(12));
        drainEvents();
        EXPECT_EQ(actionClicks, std::vector<int>{12});
    }
}

TEST_F(BookTableWidgetTest, ARowDraggedOntoTheChartCarriesItsSymbol)
{
    // The session is made with the one maker this test needs, and before build(), which passes its
    // address to the table.
    GlobalDataManager::Makers makers;
    makers.chartAndBooksPanelModel = [] { return std::make_unique<ChartAndBooksPanelModel>(); };
    session = std::make_unique<GlobalDataManager>(std::move(makers));
    for (const bool draggable : {true, false}) {
        SCOPED_TRACE(draggable);
        frame.reset();
        Setup setup;
        setup.rows = 10;
        setup.draggable = draggable;
        build(setup);
        ChartAndBooksPanelModel *panel = session->chartAndBooksPanelModel();
        // With stretched columns x 100 lies in the first column, the ticket. The drag must still
        // carry SYM4, the text of row 4's symbol cell, so the symbol comes from the row and not
        // from the cell pressed.
        const QPoint from = rowPoint(4, 100);
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        // The press alone does not start a drag. The first move goes well away from the pressed
        // point and the second carries on, so that a draggable row has seen a movement before the
        // panel is asked.
        QTest::mouseMove(window(), from + QPoint(0, 40));
        QTest::mouseMove(window(), from + QPoint(0, 80));
        EXPECT_EQ(panel->symbolDragging(), draggable);
        EXPECT_EQ(panel->draggedSymbol(), draggable ? QStringLiteral("SYM4") : QString());
        QTest::mouseRelease(window(), Qt::LeftButton, {}, from + QPoint(0, 80));
        drainEvents();
        EXPECT_FALSE(panel->symbolDragging());
        panel->symbolDragCancel();
    }
    // The table holds a plain pointer to the session, so it has to go first.
    frame.reset();
    session.reset();
}

TEST(BookTableRowDelegateTest, ASymbolShowsItsNameCutWithAnEllipsisUnlessPadded)
{
    QFont font;
    // A size in pixels does not depend on the screen's resolution. At 14 pixels the name is far
    // wider than the 80 allowed, so each case has to decide what to do with the excess.
    font.setPixelSize(14);
    const QString longName = QStringLiteral("AVERYLONGSYMBOLNAME.EXTENDED.CONTRACT");
    struct Case {
        const char *name;
        T type;
        double padding;
        bool cut;
        int flags;
    };
    // Without padding a symbol stays on one line and is cut, while another column wraps its text.
    // Any padding above zero puts both on a single line with the whole text handed on.
    const Case cases[] = {
        {"symbolCut", T::symbol, 0, true, Qt::TextSingleLine},
        {"symbolPadded", T::symbol, 10, false, Qt::TextSingleLine},
        {"otherWraps", T::comment, 0, false, Qt::TextWordWrap},
        {"otherPadded", T::comment, 10, false, Qt::TextSingleLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataCellTypeObj cell;
        cell.type = c.type;
        cell.text = longName;
        const auto shown = BookTableRowDelegate::shownText(cell, font, 80, c.padding);
        EXPECT_EQ(shown.flags, c.flags);
        if (c.cut) {
            EXPECT_TRUE(shown.text.endsWith(QChar(0x2026))) << shown.text.toStdString();
            // Measured with the ellipsis included, in the same font, so the cut must leave room
            // for it.
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown.text), 80);
        } else {
            EXPECT_EQ(shown.text, longName);
        }
    }
}

// Compares two pixels as colours, alpha included.
bool near(QColor a, QColor b)
{
    // Red, green and blue may each differ by up to 2 of 255 steps, to absorb rounding when colours
    // are blended: 100 matches 102 but not 103.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

TEST_F(BookTableWidgetTest, RowColoursFollowSelectionAndEmphasisInLightAndDark)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        frame.reset();
        settings.settings().setIsDarkMode(dark);
        drainEvents();
        Setup setup;
        setup.rows = 4;
        build(setup);
        // Each pair is selected, then highlighted, so the four rows cover every combination. The
        // expected colours below stand in the same order.
        const bool flags[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
        for (int r = 0; r < 4; ++r) {
            BookTableRow row = *model.rowAt(r);
            row.selected = flags[r][0];
            row.highlighted = flags[r][1];
            model.setRow(r, row);
        }
        // Passes the changes on at once, without waiting for the next frame, so that the picture
        // below shows them.
        model.flush();
        drainEvents();
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        // A colour of zero in the scheme means that it is not given, and the related role then
        // takes its place.
        const auto role = [](Argb value, Argb fallback) { return QColor::fromRgba(value ? value : fallback); };
        const QColor both = role(theme.scheme.onSecondaryContainer, theme.scheme.onSecondary);
        const QColor one = role(theme.scheme.secondaryContainer, theme.scheme.secondary);
        const QColor neither = QColor::fromRgba(theme.scaffoldBg);
        // If a theme gave two of these states the same or nearly the same colour, the picture
        // could not tell them apart. Equal ones stop the test here.
        ASSERT_NE(both.rgb(), one.rgb());
        ASSERT_NE(one.rgb(), neither.rgb());
        const QImage image = picture();
        const QColor expected[4] = {both, one, one, neither};
        for (int r = 0; r < 4; ++r) {
            // A blank spot of the row: in its last cell, past its short text.
            const QPoint p = rowPoint(r, frame->width() - 20);
            EXPECT_TRUE(near(image.pixelColor(p), expected[r]))
                << r << " " << image.pixelColor(p).name().toStdString() << " " << expected[r].name().toStdString();
        }
    }
}

TEST_F(BookTableWidgetTest, OnlyTheSortedTitleShowsAnArrow)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        frame.reset();
        settings.settings().setIsDarkMode(dark);
        drainEvents();
        Setup setup;
        setup.rows = 2;
        build(setup);
        DataColumnWidget *strip = frame->strip();
        // Taken before any title is sorted, as the picture both sort directions are compared with.
        const QImage plain = strip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (const ColumnSortType sort : {ColumnSortType::descend, ColumnSortType::ascend}) {
            // Changed before the click, because the tap makes the titles anew from what the
            // columns function returns at that moment. The tap's own callback only records the
            // column.
            sortStates[1].sortType = sort;
            // The tap that changed the sort makes the titles anew.
            QTest::mouseClick(strip, Qt::LeftButton, {}, strip->cells()[1].rect.center().toPoint());
            drainEvents();
            EXPECT_EQ(strip->cells()[1].sort, sort);
            const QImage sorted = strip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(sorted.size(), plain.size());
            // Rounded outwards to whole pixels, so that a soft edge on a fractional border still
            // counts as inside the cell.
            const QRect sortedCell = strip->cells()[1].rect.toAlignedRect();
            const QColor tint = QColor::fromRgba(SkinService::instance().currentTheme().tokens.iconAccentTint());
            // Counts the pixels that differ from the unsorted picture, those of them outside the
            // sorted title, and those in the accent tint. The first and last need only a small
            // minimum, since the arrow's exact shape is free, but not one pixel may change
            // outside.
            int changed = 0;
            int outside = 0;
            int tinted = 0;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (plain.pixel(x, y) != sorted.pixel(x, y)) {
                        ++changed;
                        outside += sortedCell.contains(x, y) ? 0 : 1;
                        tinted += near(sorted.pixelColor(x, y), tint) ? 1 : 0;
                    }
            EXPECT_GT(changed, 10);
            EXPECT_EQ(outside, 0);
            EXPECT_GT(tinted, 5);
        }
    }
}

TEST_F(BookTableWidgetTest, TheOverlayBarShowsOnScrollAndFadesOnTheTestClock)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        frame.reset();
        settings.settings().setIsDarkMode(dark);
        drainEvents();
        Setup setup;
        setup.rows = 5000;
        setup.size = QSize(600, 400);
        build(setup);
        OverlayVerticalScrollbar *bar = frame->overlayScrollbar();
        const QColor row = QColor::fromRgba(SkinService::instance().currentTheme().scaffoldBg);
        // The thumb's middle, in the frame; the rows paint the plain row colour there.
        const auto thumbPixel = [&] {
            const QRectF thumb = bar->thumbRect();
            const QPoint p = bar->mapTo(frame.get(), thumb.center().toPoint());
            const QImage image = picture();
            // The height is limited to 5 pixels above the body's lower edge, so that the point
            // stays on the rows even when the thumb reaches the bottom.
            return image.pixelColor(p.x(), std::min(p.y(), frame->body()->geometry().bottom() - 5));
        };
        EXPECT_EQ(bar->opacity(), 0);
        EXPECT_TRUE(near(thumbPixel(), row));
        // Any scroll shows the bar. 2000 of the roughly 225,000 pixels of rows leaves the thumb
        // near the top.
        frame->body()->verticalScrollBar()->setValue(2000);
        drainEvents();
        EXPECT_EQ(bar->opacity(), 1);
        EXPECT_FALSE(near(thumbPixel(), row));
        // Still shown just before 1.2 s; half faded 150 ms into the fade; gone after it.
        clock.advance(1199);
        drainEvents();
        EXPECT_EQ(bar->opacity(), 1);
        // Steps of 17 ms stand for single frames. Nine of them add 153, so the time since the
        // scroll is 1199 + 153 = 1352 ms, about 150 past the start of the fade. The bounds around
        // one half leave room for the curve.
        for (int i = 0; i < 9; ++i)
            clock.advance(17);
        drainEvents();
        EXPECT_GT(bar->opacity(), 0.3);
        EXPECT_LT(bar->opacity(), 0.7);
        // Another 204 ms brings the total to 1556, some 356 after the fade began, when it must
        // have ended.
        for (int i = 0; i < 12; ++i)
            clock.advance(17);
        drainEvents();
        EXPECT_EQ(bar->opacity(), 0);
        EXPECT_TRUE(near(thumbPixel(), row));
    }
    // Content shorter than the view: never drawn, even when told of a scroll.
    frame.reset();
    Setup setup;
    setup.rows = 3;
    setup.size = QSize(600, 400);
    build(setup);
    const QImage before = picture();
    // Three rows cannot scroll, so the bar's value never changes by itself and the signal is sent
    // by hand. The opacity then rises, but the empty thumb leaves nothing to draw, and the picture
    // stays as it was.
    emit frame->body()->verticalScrollBar()->valueChanged(0);
    drainEvents();
    EXPECT_EQ(frame->overlayScrollbar()->opacity(), 1);
    EXPECT_TRUE(frame->overlayScrollbar()->thumbRect().isEmpty());
    EXPECT_EQ(picture(), before);
}

TEST_F(BookTableWidgetTest, ATitleTapSortsByItsColumn)
{
    for (const bool withSort : {true, false}) {
        SCOPED_TRACE(withSort);
        frame.reset();
        Setup setup;
        setup.rows = 2;
        setup.withSort = withSort;
        build(setup);
        DataColumnWidget *strip = frame->strip();
        for (int column = 0; column < 3; ++column) {
            // Counted around each click without running the event loop in between, so the titles
            // must be made anew within the tap itself, once, and not at all when there is no sort
            // callback.
            const int before = strip->regenerations();
            QTest::mouseClick(strip, Qt::LeftButton, {}, strip->cells()[std::size_t(column)].rect.center().toPoint());
            EXPECT_EQ(strip->regenerations(), before + (withSort ? 1 : 0));
        }
        EXPECT_EQ(sorts, withSort ? std::vector<int>({0, 1, 2}) : std::vector<int>());
        // A drag along the strip is a scroll, not a tap.
        drag(strip, QPoint(60, 10), QPoint(20, 10));
        EXPECT_EQ(sorts.size(), withSort ? 3u : 0u);
    }
}

TEST_F(BookTableWidgetTest, TitleCellsAreMadeAnewOnTheirTriggersOnly)
{
    Setup setup;
    setup.rows = 2;
    build(setup);
    DataColumnWidget *strip = frame->strip();
    struct Case {
        const char *name;
        std::function<void()> act;
        bool again;
    };
    // Each case says whether the titles must be made anew exactly once or not at all. A header
    // update alone is no trigger, but the same update after a column was added is, because the
    // count then differs. New widths alone are not watched.
    const Case cases[] = {
        {"sameBuild", [&] { strip->rebuild(); }, false},
        {"headerUpdate", [&] { model.update(BookTableModel::kHeader); }, false},
        {"rowsUpdate", [&] { model.update(BookTableModel::kRows); FrameClock::instance().runFrame(); }, false},
        {"otherSetting", [] { settingsChangedEventBus().fire(QStringLiteral("settingsTimeZoneChanged")); }, false},
        {"language", [] { settingsChangedEventBus().fire(QStringLiteral("language")); }, true},
        {"parentWidth", [&] { frame->resize(900, 400); }, true},
        {"unwatchedWidths", [&] { frame->setWidths(std::vector<double>{70, 70, 70}); }, false},
        {"theme", [&] { emit QtTheme::instance().themeChanged(); }, true},
        {"columnCount",
         [&] {
             sortStates.push_back({T::price, ColumnSortType::none});
             model.update(BookTableModel::kHeader);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events left over from the case before are run first, so that a late regeneration is not
        // charged to this one.
        drainEvents();
        const int before = strip->regenerations();
        c.act();
        drainEvents();
        EXPECT_EQ(strip->regenerations() - before, c.again ? 1 : 0);
    }
}

// The x span of the pixels of an area that differ from its background; left > right when none.
std::pair<int, int> inkSpan(const QImage &image, const QRect &area, QColor background)
{
    int left = std::numeric_limits<int>::max();
    int right = -1;
    // Clipped to the picture, so that no pixel outside it is read. When the area lies wholly
    // outside, or holds only background, the start values are returned.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!near(image.pixelColor(x, y), background)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST_F(BookTableWidgetTest, ARightToLeftLayoutMirrorsTheTableAndALiveSwitchTurnsIt)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        frame.reset();
        // A pass starts with a table built left to right, so that the right to left state is
        // reached only by turning a shown table.
        useDirection(Qt::LeftToRight);
        settings.settings().setIsDarkMode(dark);
        drainEvents();
        Setup setup;
        setup.rows = 5000;
        setup.leadingWidth = 25;
        setup.actions = true;
        setup.reuseItems = true;
        setup.headerOverlay = true;
        setup.size = QSize(600, 400);
        build(setup);
        const int w = frame->width();
        BookTableView *body = frame->body();
        const QColor rowColour = QColor::fromRgba(SkinService::instance().currentTheme().scaffoldBg);
        // The same shown table through the language switch and back.
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
            const bool rtl = direction == Qt::RightToLeft;
            SCOPED_TRACE(rtl ? "right to left" : "left to right");
            useDirection(direction);
            ASSERT_EQ(frame->layoutDirection(), direction);
            scrollToRow(0);

            // The first column at the start edge, its title over it; the leading view at the start
            // edge; the header overlay and the action column at the end edge.
            EXPECT_EQ(body->columnViewportPosition(0) > body->columnViewportPosition(1), rtl);
            expectTitlesOverCells();
            // QRect's right() is the last pixel inside, not the one after it. The box of 25 in a
            // frame of 600 thus spans 0 to 24 from left to right, and 575 to 599 mirrored.
            const QRect lead(leadingBox->mapTo(frame.get(), QPoint()), leadingBox->size());
            EXPECT_EQ(rtl ? lead.right() : lead.left(), rtl ? w - 1 : 0);
            const QRect overlay(headerOverlay->mapTo(frame.get(), QPoint()), headerOverlay->size());
            EXPECT_EQ(rtl ? overlay.left() : overlay.right(), rtl ? 0 : w - 1);
            const QRect actions = frame->actionList()->geometry();
            EXPECT_EQ(rtl ? actions.left() : actions.right(), rtl ? 0 : w - 1);

            // By pixels: a row's text and a title start at the start edge of their cells.
            scrollToRow(40);
            const QImage image = picture();
            const QRect cell =
                body->visualRect(model.index(41, 1)).translated(body->viewport()->mapTo(frame.get(), QPoint()));
            // The lowest two pixel lines are left out, so that anything drawn along the cell's
            // edge is not taken for text. The title below is treated alike.
            const auto [inkLeft, inkRight] = inkSpan(image, cell.adjusted(0, 0, 0, -2), rowColour);
            ASSERT_LE(inkLeft, inkRight);
            // The text is just 41 in a cell over 160 pixels wide, so it must lie entirely in the
            // half at the start edge. Text aligned to the wrong side falls in the other half and
            // fails.
            if (rtl)
                EXPECT_GT(inkLeft, cell.center().x());
            else
                EXPECT_LT(inkRight, cell.center().x());
            const QRect title =
                frame->strip()->shownRect(1).toAlignedRect().translated(frame->strip()->mapTo(frame.get(), QPoint()));
            // The background is taken from the picture, 2 pixels in from the end edge, where the
            // short title does not reach.
            const QColor stripColour = image.pixelColor(rtl ? title.left() + 2 : title.right() - 2, title.center().y());
            const auto [titleLeft, titleRight] = inkSpan(image, title.adjusted(0, 0, 0, -2), stripColour);
            ASSERT_LE(titleLeft, titleRight);
            if (rtl)
                EXPECT_GT(titleLeft, title.center().x());
            else
                EXPECT_LT(titleRight, title.center().x());

            // The action items follow the rows: half a row further, a click on row 41's item
            // reaches row 41, and beside it the row beneath.
            body->verticalScrollBar()->setValue(40 * body->rowSlot() + 20);
            drainEvents();
            actionClicks.clear();
            taps.clear();
            const QPoint point = actionPoint(41);
            ASSERT_NE(point, QPoint(-1, -1));
            EXPECT_EQ(frame->actionList()->item(41), under(point));
            QTest::mouseClick(window(), Qt::LeftButton, {}, point);
            drainEvents();
            EXPECT_EQ(actionClicks, std::vector<int>{41});
            const QPoint besideItem(rtl ? 1 : w - 2, point.y());
            EXPECT_EQ(under(besideItem), body->viewport());
            QTest::mouseClick(window(), Qt::LeftButton, {}, besideItem);
            drainEvents();
            EXPECT_EQ(taps, std::vector<int>{41});

            // The fading bar runs along the end edge: what appears when it shows again after
            // fading out.
            clock.advance(1200);
            // 25 steps of 17 ms are 425 ms after the wait of 1200, enough for the whole fade. The
            // scrolling above had shown the bar, and the comparison needs a picture without it.
            for (int i = 0; i < 25; ++i)
                clock.advance(17);
            drainEvents();
            ASSERT_EQ(frame->overlayScrollbar()->opacity(), 0);
            const QImage hidden = picture();
            // Repeats the present value, so the bar shows without the rows moving. The bar is then
            // all that differs between the two pictures.
            emit body->verticalScrollBar()->valueChanged(body->verticalScrollBar()->value());
            drainEvents();
            const QImage shown = picture();
            ASSERT_EQ(shown.size(), hidden.size());
            // The left bound starts at the far right and the right bound at -1, so that the first
            // differing pixel sets both.
            int barLeft = w;
            int barRight = -1;
            int barPixels = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixel(x, y) != hidden.pixel(x, y)) {
                        ++barPixels;
                        barLeft = std::min(barLeft, x);
                        barRight = std::max(barRight, x);
                    }
            // Makes sure that a bar was found at all. Without any differing pixel the bounds below
            // would hold by their start values alone.
            EXPECT_GT(barPixels, 100);
            EXPECT_GE(barLeft, rtl ? 0 : w - int(OverlayVerticalScrollbar::kWidth));
            EXPECT_LT(barRight, rtl ? int(OverlayVerticalScrollbar::kWidth) : w);
        }
    }
}

TEST_F(BookTableWidgetTest, ARowWithFewerCellsThanColumnsShowsTheRestEmpty)
{
    Setup setup;
    setup.columns = {T::ticket, T::side, T::symbol, T::orderAction};
    setup.rows = 3;
    build(setup);
    BookTableRow shortRow;
    shortRow.cells.push_back({100, T::ticket, QStringLiteral("7"), std::nullopt, std::nullopt});
    // build() gave each row four cells; this replaces the middle one with a row of a single cell,
    // while its neighbours stay complete.
    model.setRow(1, shortRow);
    model.flush();
    EXPECT_EQ(model.cellAt(1, 0)->text, QStringLiteral("7"));
    // A column past the end of the row's cells gives null, so a caller must check before it reads.
    // data() turns the same case into an empty text.
    EXPECT_EQ(model.cellAt(1, 1), nullptr);
    EXPECT_EQ(model.cellAt(1, 3), nullptr);
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QString());
    // Paints the short row along with the others: the row delegate has to manage without the three
    // absent cells.
    frame->body()->viewport()->repaint();
    EXPECT_EQ(model.cellAt(99, 0), nullptr);
    model.setRow(99, shortRow);  // outside the rows: ignored
    EXPECT_EQ(model.rowCount(), 3);
}

} // namespace
