#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch_controls/quote_flash.h"
#include "ui/frame_clock.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

#include <memory>
#include <vector>

// The rows of one market watch list: section headers and symbols as the view model hands them
// over. A quote of a listed symbol marks its row; the marked rows are told to the view at most
// once per frame (one dataChanged per run of neighbouring rows), together with the flash of
// every price that moved. The texts painted are the ones taken at that frame, so a row never
// shows a half-applied quote. While a flash fades the same frame also asks for the fading
// repaint, so that new rows and fading cells share one paint instead of two timers painting
// out of step. UI thread.
class MarketWatchRowModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    // The list takes its frames from the frame clock, in the models' stage: the views beside it
    // repaint in the same frame, after it.
    static constexpr int kFrameMs = int(FrameClock::kFrameMs);

    enum Role {
        SymbolRole = Qt::UserRole + 1,  // SymbolModel * (as void *)
        SectionRole,                     // TradeListModelAbstract * (as void *)
        IsSectionRole,
        IsExpandedRole,
        // Told alone when a frame changed a row's prices and flashes, never its height.
        ShownRole,
    };

    // The parts of a row a frame changed, so that the view repaints only those.
    enum Part : quint8 {
        BidPart = 1,
        AskPart = 2,
        ChangePart = 4,  // the change text and the trend colour, which the sparkline shares
        SparklinePart = 8,  // the sparkline's line alone
        WholeRow = 0xff,
    };

    // What a row showed at its last frame.
    struct Shown {
        QString bidText = QStringLiteral("--");
        QString askText = QStringLiteral("--");
        QString changeText;
        double bid = 0;
        double ask = 0;
        QuoteFlash bidFlash;
        QuoteFlash askFlash;
        PriceType trend = PriceType::none;
        bool removing = false;
        // What the last frame that took this row changed in it (Part bits).
        quint8 changed = WholeRow;
    };

    explicit MarketWatchRowModel(QuoteFlashClock *clock, QObject *parent = nullptr);
    ~MarketWatchRowModel() override;

    // The new rows; when they are the same objects in the same order the rows stay and are
    // only repainted, so a rebuild of the lists keeps the scroll position and the flashes.
    void setItems(std::vector<std::shared_ptr<TradeSymbolInterface>> items);
    const std::vector<std::shared_ptr<TradeSymbolInterface>> &items() const { return _items; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    SymbolModel *symbolAt(int row) const
    {
        return row < 0 || row >= int(_symbols.size()) ? nullptr : _symbols[std::size_t(row)];
    }
    TradeListModelAbstract *sectionAt(int row) const;
    SymbolModelPtr symbolPtrAt(int row) const;
    // -1 when the symbol is not listed.
    int rowOf(const SymbolModel *symbol) const { return _rowOf.value(symbol, -1); }
    const Shown &shown(int row) const { return _shown.at(std::size_t(row)); }
    // The symbol names listed, in order.
    QStringList symbolNames() const;

    // The frames that told the view about changed rows, and the rows told in all.
    int flushes() const { return _flushes; }
    qint64 rowsTold() const { return _rowsTold; }
    // Applies the marked rows now (tests and benchmarks skip the frame wait with it).
    void flush();
    // The symbol's sparkline has a new line: the next frame repaints it with the prices, so
    // the list never paints between its frames.
    void markSparkline(const SymbolModel *symbol);

signals:
    // A price flash started; it fades until endMs.
    void flashStarted(qint64 endMs);
    // A frame while a flash fades (and one after the last ends, which clears it): the view
    // repaints its flashing cells.
    void flashFrame();
    // A frame has told every row it changed (after their dataChanged) and its fading: the view
    // asks for the frame's repaint at once.
    void frameTold();

private:
    static void markRow(void *model, int row);
    void markDirty(int row, quint8 parts = 0);
    void frame();
    // Takes and tells the marked rows; false when none was marked.
    bool tellRows();
    void armFrame();
    void take(int row, bool flash);
    void unwatchAll();

    QPointer<QuoteFlashClock> _clock;
    std::vector<std::shared_ptr<TradeSymbolInterface>> _items;
    std::vector<Shown> _shown;
    // Per row: its symbol (null for a section), and the next row of the same symbol (-1: none).
    std::vector<SymbolModel *> _symbols;
    std::vector<int> _nextRow;
    // Whether any symbol has a second row.
    bool _listedTwice = false;
    QHash<const SymbolModel *, int> _rowOf;
    // The observables a symbol's first row follows; never resized while linked.
    std::vector<ObservableWatch> _watches;
    std::vector<int> _dirty;
    // Kept between frames for their capacity.
    std::vector<int> _spareDirty;
    std::vector<int> _spareTold;
    std::vector<char> _isDirty;
    // Parts a frame repaints beyond what it finds changed in the prices, per symbol's first row.
    std::vector<quint8> _markedParts;
    FrameClock::Subscriber _frame{FrameClock::Stage::Models, [this] { frame(); }};
    int _flushes = 0;
    qint64 _rowsTold = 0;
    qint64 _flashUntilMs = -1;  // -1: no flash fading
};
