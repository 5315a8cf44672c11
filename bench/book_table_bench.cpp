#include <benchmark/benchmark.h>

#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/data_table_standard_header.h"
#include "support/paint_counter.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;
using T = BookTableTitleType;

constexpr int kRows = 5000;
constexpr int kVisible = 40;
// The positions book's columns.
const std::vector<T> kColumns{T::side,   T::symbol,    T::position,  T::price,           T::quote, T::valueTitle,
                              T::openPL, T::closePL,   T::qtyTraded, T::todayCommission, T::pl};

QString cellText(T type, int row, int tick)
{
    switch (type) {
    case T::side: return row % 2 ? QStringLiteral("Buy") : QStringLiteral("Sell");
    case T::symbol: return QStringLiteral("SYM%1").arg(row % 300);
    default: return QString::number(1.0 + row * 0.001 + tick * 0.0001, 'f', 5);
    }
}

BookTableRow makeRow(int row, int tick)
{
    BookTableRow r;
    for (T type : kColumns) {
        DataCellTypeObj cell;
        cell.type = type;
        cell.text = cellText(type, row, tick);
        if (type == T::pl || type == T::openPL)
            cell.color = (row + tick) % 2 ? 0xff26a69au : 0xffef5350u;
        r.cells.push_back(std::move(cell));
    }
    return r;
}

// A shown table of 5,000 positions rows, 40 of them in view; with reuse, the action items of
// rows scrolled out are bound to the rows scrolling in, else made for them.
struct Table {
    BookTableModel model;
    std::unique_ptr<DataTableStandardHeader> frame;

    explicit Table(bool reuse = true)
    {
        model.setColumns(kColumns);
        std::vector<BookTableRow> rows;
        rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r)
            rows.push_back(makeRow(r, 0));
        model.setRows(std::move(rows));
        DataTableStandardHeader::Options options;
        options.columns = [] {
            std::vector<ColumnSortModel> columns;
            for (T type : kColumns)
                columns.push_back({type, ColumnSortType::none});
            return columns;
        };
        options.model = &model;
        DataTableStandardHeader::ActionColumn actions;
        actions.width = 72;
        actions.itemBuilder = [](int, QWidget *parent) {
            auto *item = new QWidget(parent);
            item->setFixedSize(40, 24);
            return item;
        };
        if (reuse)
            actions.itemBinder = [](QWidget *, int) {};
        options.actions = actions;
        frame = std::make_unique<DataTableStandardHeader>(std::move(options));
        frame->resize(1400, 35 + kVisible * 45);
        frame->show();
        QApplication::processEvents();
    }
    ~Table()
    {
        frame.reset();
        QApplication::processEvents();
    }
};

// One frame of a book whose 40 rows in view all changed: the rows handed over, the frame that
// tells them, and the repaint. Counters: cells_asked per frame (data() calls: the 40 rows in
// view, 11 cells each, and no other row), rows_asked_outside_view (0).
void BM_BookTableLiveFrame(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    Table table;
    BookTableView *body = table.frame->body();
    int tick = 0;
    qint64 asked = 0;
    qint64 outside = 0;
    for (auto _ : state) {
        ++tick;
        table.model.resetAsked();
        const auto [first, last] = body->visibleRows();
        for (int r = first; r <= last; ++r)
            table.model.setRow(r, makeRow(r, tick));
        table.model.flush();
        body->viewport()->repaint();
        asked += table.model.dataCalls();
        if (table.model.dataCalls() > 0
            && (table.model.lowestRowAsked() < first || table.model.highestRowAsked() > last))
            ++outside;
    }
    state.counters["cells_asked"] = benchmark::Counter(double(asked) / double(state.iterations()));
    state.counters["rows_asked_outside_view"] = benchmark::Counter(double(outside));
}
BENCHMARK(BM_BookTableLiveFrame)->Unit(benchmark::kMillisecond);

// The same change in a plain QTableView over a QStandardItemModel of the same rows (the
// baseline): the 40 rows' items set anew, then the repaint.
void BM_BookTableLiveFramePlainTableView(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    QStandardItemModel model(kRows, int(kColumns.size()));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < int(kColumns.size()); ++c)
            model.setItem(r, c, new QStandardItem(cellText(kColumns[std::size_t(c)], r, 0)));
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(45);
    view.resize(1400, 35 + kVisible * 45);
    view.show();
    QApplication::processEvents();
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        const int first = view.rowAt(0);
        const int last = view.rowAt(view.viewport()->height() - 1);
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < int(kColumns.size()); ++c)
                model.item(r, c)->setText(cellText(kColumns[std::size_t(c)], r, tick));
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_BookTableLiveFramePlainTableView)->Unit(benchmark::kMillisecond);

// Scrolling a page (40 rows) per frame, the action column following: the scroll and the repaint.
// Argument: 1 when the action items are reused for the rows scrolling in, 0 when they are made
// anew. Counter: items_made per frame.
void BM_BookTableScrollPage(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    Table table(state.range(0) != 0);
    BookTableView *body = table.frame->body();
    QScrollBar *bar = body->verticalScrollBar();
    const int page = kVisible * body->rowSlot();
    int offset = 0;
    for (auto _ : state) {
        offset = offset + page > bar->maximum() ? 0 : offset + page;
        bar->setValue(offset);
        // The rows and the action column over them, in one paint pass as a frame paints them.
        table.frame->repaint(body->geometry());
        // The items dropped from view go as a frame's event pass would take them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["items_made"] = benchmark::Counter(double(table.frame->actionList()->builds()) /
                                                      double(std::max<qint64>(1, state.iterations())));
}
BENCHMARK(BM_BookTableScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BookTableScrollPagePlainTableView(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    QStandardItemModel model(kRows, int(kColumns.size()));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < int(kColumns.size()); ++c)
            model.setItem(r, c, new QStandardItem(cellText(kColumns[std::size_t(c)], r, 0)));
    QTableView view;
    view.setModel(&model);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(45);
    view.resize(1400, 35 + kVisible * 45);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    int offset = 0;
    for (auto _ : state) {
        offset = offset + kVisible * 45 > bar->maximum() ? 0 : offset + kVisible * 45;
        bar->setValue(offset);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_BookTableScrollPagePlainTableView)->Unit(benchmark::kMillisecond);

// One second on the terminal's clock: the 40 rows in view change 33 times (every 30 ms) while
// the frame clock ticks. Counters: flushes, the frames that told the view (at most 60), paints
// of the body, and frame_ms, the median time of the frames that repainted.
void BM_BookTableQuoteSecond(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("needs a QApplication");
        return;
    }
    mds::ManualClock clock;
    clock.install();
    {
        Table table;
        BookTableView *body = table.frame->body();
        testsupport::PaintCounter paints;
        body->viewport()->installEventFilter(&paints);
        int tick = 0;
        qint64 flushes = 0;
        qint64 paintCount = 0;
        std::vector<double> frameMs;
        for (auto _ : state) {
            const int flushesBefore = table.model.flushes();
            const int paintsBefore = paints.paints;
            for (int ms = 0; ms < 1000; ++ms) {
                if (ms % 30 == 0) {
                    ++tick;
                    const auto [first, last] = body->visibleRows();
                    for (int r = first; r <= last; ++r)
                        table.model.setRow(r, makeRow(r, tick));
                }
                const auto start = std::chrono::steady_clock::now();
                const int before = paints.paints;
                clock.advance(1);
                QApplication::processEvents();
                if (paints.paints != before)
                    frameMs.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            flushes += table.model.flushes() - flushesBefore;
            paintCount += paints.paints - paintsBefore;
        }
        std::sort(frameMs.begin(), frameMs.end());
        const double seconds = double(state.iterations());
        state.counters["flushes"] = benchmark::Counter(double(flushes) / seconds);
        state.counters["paints"] = benchmark::Counter(double(paintCount) / seconds);
        state.counters["frame_ms"] = benchmark::Counter(frameMs.empty() ? 0 : frameMs[frameMs.size() / 2]);
        if (flushes / std::max<qint64>(1, state.iterations()) > 60)
            state.SkipWithError("the rows were told more often than 60 times a second");
    }
}
BENCHMARK(BM_BookTableQuoteSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
