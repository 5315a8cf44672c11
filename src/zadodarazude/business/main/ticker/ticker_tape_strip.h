#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "foundation/utils/observable.h"
#include "ui/frame_clock.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;

// The ticker tape: the market watch's symbols scrolling sideways without end, each with its bid
// and, when asked, its daily change coloured by direction. It moves 36 scaled pixels a second
// in steps of one 25 ms tick, each taken at the frame clock's first frame from its time (so it
// repaints in the frame the market watch repaints in, and wakes on its own only at its steps),
// asked for only while it may move: not while the pointer is over it or focus is inside it, not
// while the window is minimised or the application hidden, not while animations are off, not
// without symbols. After a stall it catches up at most three steps. A
// tap on a symbol reports it; the close button (visible only under the pointer or focus) hides
// the tape. Only the visible items are measured and painted. UI thread.
class TickerTapeStrip final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStepMs = 25;
    static constexpr double kPixelsPerSecond = 36;
    static constexpr int kMaxCatchUp = 3;
    static constexpr int kHeight = 30;

    TickerTapeStrip(std::vector<SymbolModelPtr> symbols, bool showChange,
                    std::function<void(const SymbolModelPtr &)> onTapSymbol, std::function<void()> onHide,
                    QWidget *parent = nullptr);
    ~TickerTapeStrip() override;

    // New parameters from the wrapper; the scroll position stays.
    void setSymbols(std::vector<SymbolModelPtr> symbols, bool showChange);
    const std::vector<SymbolModelPtr> &symbols() const { return _symbols; }
    bool showChange() const { return _showChange; }

    bool _shouldRun() const;
    void _syncScrolling();
    // One timer step for the timer's tick count.
    void _step(qint64 tick);
    void _setHovering(bool value);
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    bool running() const { return _running; }
    double position() const { return _position; }
    bool isHovering() const { return _isHovering; }
    bool hasFocusInside() const { return _hasFocus; }
    void setAnimationsDisabled(bool disabled);
    QToolButton *closeButton() const { return _close; }
    // The symbols painted from left to right in the strip as it stands, for the tests.
    QStringList visibleNames() const;
    // The symbol under a point of the strip, or none.
    SymbolModelPtr symbolAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What of an item a change made stale: its texts and widths (the low bits), and the same
    // parts as drawn in the tile (shifted by drawnShift), which only a tile draw clears.
    enum Part : unsigned char { namePart = 1, bidPart = 2, changePart = 4, allParts = 7 };
    static constexpr int drawnShift = 3;
    // The name keeps its shaping between paints: a step redraws it without laying it out.
    // Measured side by side (BM_TickerTapeMarketWatch/mode:1, callgrind, one second of the
    // paused market): 47 M instructions drawing plain strings, 19.5 M drawing static texts.
    // The bid and the change, written in figures, change with every quote; a static text would
    // lay each new one out twice (its width, its glyphs). They are measured and drawn from glyphs
    // shaped once per font (ShapedTextCache), in the pixels a static text has. Measured side by
    // side (BM_TickerTapeMarketWatch, callgrind, instructions in the measured second, 22.5 M of
    // them the quotes themselves): busy market scrolling 61.3 M with static texts, 43.6 M from
    // the kept glyphs; standing still 56.9 M, 40.1 M; paused market 2.5 M either way.
    struct Item {
        double width = 0;
        double nameWidth = 0;
        double bidWidth = 0;
        double changeWidth = 0;
        QStaticText name;
        QString bid;
        QString change;
        PriceType direction = PriceType::none;
    };
    static void bidChanged(void *strip, int index);
    static void changeChanged(void *strip, int index);
    void itemChanged(std::size_t index, unsigned char parts);
    // The item of a symbol, its stale parts made again.
    const Item &itemAt(std::size_t index) const;
    double textWidth(const QString &text) const;
    // The width of a bid or change as ShapedTextCache draws it.
    double figuresWidth(const QString &text) const;
    // Calls visit(index, x, item) for the items across the list's width plus 50 ahead.
    void forVisible(const std::function<void(std::size_t, double, const Item &)> &visit) const;
    bool shownAtLastPaint(std::size_t index) const;
    // What the texts are drawn with.
    struct Look {
        QColor text;
        QColor up;
        QColor down;
        QColor background;
        double padding = 0;
        double gap = 0;
        double top = 0;  // of a text
        double height = 0;  // of the tile
    };
    // An item as drawn in the tile.
    struct Placed {
        std::size_t index = 0;
        double x = 0;
        double width = 0;
        double nameWidth = 0;
        double bidWidth = 0;
    };
    Look look() const;
    void renderTile(const Look &look);
    // Draws again the texts of the tile's items that changed since they were drawn.
    void refreshTile(const Look &look);
    // Draws into the tile the items from index, the first at x, until x reaches end; they join
    // the shown run. Returns where the last ends.
    double drawRun(QPainter &painter, const Look &look, std::size_t index, double x, double end);
    // Draws the given parts of an item standing at x.
    void drawParts(QPainter &painter, const Look &look, const Item &item, double x, unsigned char parts) const;
    void startTilePainter(QPainter &painter) const;
    void followSymbols(std::vector<SymbolModelPtr> symbols);
    void unwatchSymbols();
    void restyle();
    void refreshClose();
    double listWidth() const;
    QRect listRect() const;

    std::vector<SymbolModelPtr> _symbols;
    bool _showChange;
    std::function<void(const SymbolModelPtr &)> _onTapSymbol;
    std::function<void()> _onHide;
    void onFrame();

    bool _running = false;
    // Its steps while it runs; while it stands still, a repaint for changes at most once a step.
    FrameClock::Subscriber _frame{FrameClock::Stage::Views, [this] { onFrame(); }};
    qint64 _timerStartMs = 0;
    qint64 lastTick = 0;
    double _position = 0;
    bool _isHovering = false;
    bool _hasFocus = false;
    bool _tickerEnabled = true;
    bool _animationsDisabled = false;
    Qt::ApplicationState _lifecycleState;
    bool _minimised = false;
    QPointer<QWidget> _watchedWindow;
    QToolButton *_close;
    // Read when the theme changes, not at every step: a theme lookup resolves the skin anew.
    QColor _background;
    QColor _divider;
    QFont _font;
    mutable QHash<QString, double> _widths;
    // Measures prices in the strip's font where no paint is under way. The painter stays open
    // until the font changes: opening one per price cost more than measuring it. Measured side
    // by side (BM_TickerTapeMarketWatch, callgrind, instructions in the measured second): busy
    // market scrolling 34.9 M opening a painter per price, 33.5 M keeping it; standing still
    // 35.0 M, 33.6 M.
    mutable QImage _measureDevice{1, 1, QImage::Format_RGB32};
    mutable std::unique_ptr<QPainter> _measurer;
    // The items of one turn of the list. A change marks its item's parts stale; they are made
    // again when the item is next walked over, so an item out of view costs nothing.
    mutable std::vector<Item> _items;
    mutable std::vector<unsigned char> _staleParts;
    // Where the scrolled list stands: the item at its start and how far it has moved out.
    std::size_t _first = 0;
    double _into = 0;
    // The run of items the last paint showed: from the first, so many (modulo the count).
    std::size_t _shownFirst = 0;
    std::size_t _shownCount = 0;
    // The shown run drawn once (renderTile), moved by the steps in whole pixels; a changed text
    // is drawn again in its place (refreshTile), the items after it too when its width changed.
    // Drawn afresh when the run's first item left, or the look or size changed.
    QPixmap _tile;
    bool _tileValid = false;
    bool _tileDirty = false;
    double _tileReach = 0;
    std::vector<Placed> _placed;
    // One per followed observable of every symbol; each knows its symbol's index.
    std::vector<ObservableWatch> _watches;
};
