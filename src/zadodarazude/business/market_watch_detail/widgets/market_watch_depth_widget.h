#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_detail/market_watch_depth_state.h"

#include <ravlen_mds/util/clock.h>

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class MarketController;
class QPainter;

// The colours, fonts and sizes the depth view draws with, read from the skin's depth theme
// with the global theme as fallback.
struct DepthViewStyle
{
    bool styled = false;  // the depth theme carries its own text colour
    double rowHeight = 26;
    double footerHeight = 30;
    double emptyHeight = 200;
    QColor text;
    QColor muted;
    QColor divider;
    QColor hover;
    QColor card;
    QColor bidTotal;
    QColor askTotal;
    QColor bidFill;
    QColor askFill;
    QColor bidStrong;
    QColor askStrong;
    QFont rowFont;
    QFont footerFont;

    static DepthViewStyle fromSkin();
};

// The bars of every level behind their price and size texts, in one painter. The texts of the
// rows shown are drawn into a cached layer; a book change draws again only the texts that
// changed (a moving price leaves the sizes alone) and repaints only their bands, and an
// animation frame repaints only the bars over the layer. Owned by MarketWatchDepthWidget; UI thread.
class DepthBarsCanvas final : public QWidget
{
    Q_OBJECT
public:
    DepthBarsCanvas(const MarketWatchDepthState &state, QWidget *parent = nullptr);

    // Asks for a repaint only when the book's texts, the bars or the binding changed (the texts
    // are laid out again only for the first or the last): a level-2 stream repeats an unchanged
    // book many times a second, and the canvas is transparent, so each of its repaints also
    // repaints the row and the list under it.
    void setBook(const Market *market, const DepthViewStyle *style);
    // Redraws the texts whatever the book (a new style or layout).
    void booksChanged() { _rowsDirty = true; update(); }
    // Repaints for a new book at these frames (null: at once).
    void setListFrames(ListFrames *frames);
    // Paints what lies under the canvas before the bars; while set, the canvas is opaque.
    void setBackdrop(std::function<void(QPainter &)> paint);
    // The bar lengths (fractions of the half width) of the last paint.
    const std::vector<double> &paintedRatios() const { return _ratios; }
    int paints() const { return _paints; }
    int rowLayerBuilds() const { return _rowLayerBuilds; }
    // The texts redrawn into the layer one by one since it was last cleared whole.
    int cellRedraws() const { return _cellRedraws; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Clears the text layer for a new book, style or size.
    void buildRowLayer();
    // Adds the texts of rows [from, to) not drawn yet to the layer.
    void drawRows(size_t from, size_t to);
    // Draws one text of the layer (takeRowTexts' order) and keeps where its pixels lie.
    void drawCell(QPainter &painter, size_t cell);
    // Where a cell's text may put pixels, whatever the text: its box widened by the glyphs'
    // overhang, over its row's own pixel lines.
    QRect cellBand(size_t cell) const;
    // Clears the stale cells' bands in the layer and draws again every text with pixels there.
    void redrawStaleCells();
    // Repaints the stale cells' bands (at the next frame when there are frames).
    void repaintStaleCells();
    // Takes the texts the row layer draws from market, marking the ones that differ from the
    // last taken stale; true when the number of levels changed.
    bool takeRowTexts(const Market *market);

    const MarketWatchDepthState &_state;
    const Market *_market = nullptr;
    const DepthViewStyle *_style = nullptr;
    QPointer<ListFrames> _frames;
    std::function<void(QPainter &)> _backdrop;
    std::vector<double> _ratios;
    QPixmap _rowLayer;
    bool _rowsDirty = true;
    // The rows the layer holds, one run [from, to).
    size_t _drawnFrom = 0;
    size_t _drawnTo = 0;
    bool _hasBook = false;
    quint64 _stateRevision = 0;
    // Our own copies (never shared with a level, whose texts are rewritten in place).
    std::vector<QString> _rowTexts;
    // Per text: its pixels in the layer differ from its kept text.
    std::vector<char> _staleCells;
    bool _anyStale = false;
    // Per text: the pixel box its last draw covered (empty: nothing drawn).
    std::vector<QRect> _cellInk;
    // The stale cells' bands waiting for the next frame.
    QRect _pendingRepaint;
    int _paints = 0;
    int _rowLayerBuilds = 0;
    int _cellRedraws = 0;
};

// The pop-up list of the two depth modes above the footer; Escape and a tap outside it and the
// toggle close it without change. Owned by MarketWatchDepthWidget; UI thread.
class DepthModeList final : public QFrame
{
    Q_OBJECT
public:
    DepthModeList(const DepthViewStyle &style, QWidget *parent = nullptr);

    // The current mode's entry is checked and takes the focus.
    void showFor(bool cumulative, QWidget *toggle);
    void dismiss();
    QWidget *entry(bool cumulative) const;

signals:
    void chosen(bool cumulative);
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const DepthViewStyle &_style;
    QWidget *_amount;
    QWidget *_cumulative;
    QPointer<QWidget> _toggle;
};

// The order book under the expanded market watch row: bid levels on the left half, ask levels
// on the right, each a price and size over a bar of its quantity, with the side totals and the
// amount or cumulative mode in the footer. It asks the desktop depth subscription for its row's
// symbol and draws that subscription's book only while the book belongs to that symbol. A book
// change is taken at the frame clock's next frame, and the bars animate at its frames, asked for
// only while an animation runs. UI thread.
class MarketWatchDepthWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kStaleSeconds = 10;

    explicit MarketWatchDepthWidget(SymbolModelPtr row = {}, QWidget *parent = nullptr);
    ~MarketWatchDepthWidget() override;

    // Shows another row's symbol (none: the empty box); subscribes its depth.
    void setSymbol(SymbolModelPtr row);
    const SymbolModelPtr &symbol() const { return _row; }
    qint64 subscriberToken() const { return _timeStamp; }

    const MarketWatchDepthState &state() const { return _state; }
    DepthBarsCanvas *canvas() const { return _canvas; }
    QWidget *modeToggle() const { return _toggle; }
    DepthModeList *modeList() const { return _modeList; }
    bool modeListOpen() const { return _modeListOpen; }
    bool frameTickerRunning() const { return _animating || _ticker.requested(); }
    // The frames to repaint at, for a new book and the bars' animation alike (null: a repaint
    // at each book, and the animation at the frame clock's frames on its own).
    void setListFrames(ListFrames *frames);
    QString modeLabel() const;
    QString totalsText(bool asks) const;
    // How the host paints itself under this view, in this view's coordinates, and whether that
    // covers everything under it. While it does, the bars and the footer paint it themselves and
    // are opaque: a see-through canvas made each bar frame repaint the row and the list under
    // it, at the depth stream's rate. Unset (or not covering), they stay see-through.
    void setBackdrop(std::function<void(QPainter &)> paint, std::function<bool()> covers);
    // Rebuilds at once from the depth subscription's current book: what a new symbol, scale,
    // mode, style or language runs. A book change only marks the view, and the book it leaves
    // is rebuilt at the frame clock's next frame (see markBook).
    void rebuild();
    // What the foreground listener does with the minutes spent in the background.
    void onReturnFromBackground(int minutes);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void subscribeMarketData(bool force = false);
    MarketController *currentMarketController() const;
    void listenTo(MarketController *controller);
    // A level-2 stream can change the book many times between two frames: each change asks for
    // the frame, and the book is rebuilt once in it (in the models' stage, so that the repaints
    // it asks for, at the list's frames too, join the same frame's views).
    void markBook();
    void chooseMode(bool cumulative);
    void setModeListOpen(bool open);
    void layoutParts();
    void onFrame();
    void restyle();
    void applyBackdrop();
    QString listenerId() const;

    SymbolModelPtr _row;
    qint64 _timeStamp = 0;
    MarketWatchDepthState _state;
    DepthViewStyle _style;
    std::function<void(QPainter &)> _backdrop;
    std::function<bool()> _backdropCovers;
    DepthBarsCanvas *_canvas;
    QWidget *_footer;
    QWidget *_toggle;
    DepthModeList *_modeList;
    bool _modeListOpen = false;
    QPointer<MarketController> _boundController;
    QPointer<MarketController> _listened;
    QString _boundSymbol;
    bool _bound = false;
    int _rows = -1;  // -1: not laid out yet
    FrameClock::Subscriber _bookFrame{FrameClock::Stage::Models, [this] { rebuild(); }};
    FrameClock::Subscriber _ticker{FrameClock::Stage::Views, [this] { onFrame(); }};
    QPointer<ListFrames> _frames;
    bool _animating = false;  // with frames: the animation asks for each next one
    QMetaObject::Connection _bookConnection;
    QMetaObject::Connection _destroyedConnection;
};
