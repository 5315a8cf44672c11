#include "business/main/ticker/ticker_tape_strip.h"

#include "business/market_watch_controls/shaped_text_cache.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kItemPadding = 16;
constexpr double kInnerGap = 8;
constexpr double kBuildAhead = 50;

bool hiddenState(Qt::ApplicationState state)
{
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

} // namespace

TickerTapeStrip::TickerTapeStrip(std::vector<SymbolModelPtr> symbols, bool showChange,
                                 std::function<void(const SymbolModelPtr &)> onTapSymbol, std::function<void()> onHide,
                                 QWidget *parent)
    : QWidget(parent),
      _showChange(showChange),
      _onTapSymbol(std::move(onTapSymbol)),
      _onHide(std::move(onHide)),
      _lifecycleState(QGuiApplication::applicationState()),
      _close(new QToolButton(this))
{
    setObjectName(QStringLiteral("tickerTapeStrip"));
    setFixedHeight(qRound(ScaleNum::scale(kHeight)));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    _close->setObjectName(QStringLiteral("tickerTapeHide"));
    _close->setAutoRaise(true);
    // Focus by click only: a window that activates never hands its first focus to the tape.
    _close->setFocusPolicy(Qt::ClickFocus);
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onHide) {
            const auto hide = _onHide;
            hide();
        }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        const bool inside = now && (now == this || isAncestorOf(now));
        if (inside == _hasFocus)
            return;
        _hasFocus = inside;
        refreshClose();
        _syncScrolling();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { restyle(); });
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this,
            [this] { _close->setToolTip(translate(QStringLiteral("ticker_tape_hide"))); });
    _close->setToolTip(translate(QStringLiteral("ticker_tape_hide")));
    restyle();
    followSymbols(std::move(symbols));
}

TickerTapeStrip::~TickerTapeStrip()
{
    _running = false;
    _frame.cancel();
    unwatchSymbols();
}

void TickerTapeStrip::setSymbols(std::vector<SymbolModelPtr> symbols, bool showChange)
{
    _showChange = showChange;
    followSymbols(std::move(symbols));
    update();
    _syncScrolling();
}

void TickerTapeStrip::unwatchSymbols()
{
    for (ObservableWatch &watch : _watches)
        ObservableBase::unwatch(watch);
    _watches.clear();
}

void TickerTapeStrip::followSymbols(std::vector<SymbolModelPtr> symbols)
{
    unwatchSymbols();
    _symbols = std::move(symbols);
    Item blank;
    blank.name.setTextFormat(Qt::PlainText);
    _items.assign(_symbols.size(), blank);
    _staleParts.assign(_symbols.size(), allParts | (allParts << drawnShift));
    _first = _symbols.empty() ? 0 : _first % _symbols.size();
    _shownCount = 0;
    _tileValid = false;
    // A price marks only its own item: a quote of one of hundreds of symbols costs the next
    // paint one item, not the whole turn. The direction's icon changes with the direction.
    // Measured side by side (BM_TickerTapeMarketWatch, callgrind, instructions in one second of
    // the busy market, 22 M of them the quotes themselves): 402 M rebuilding every item at each
    // paint, 323 M redoing the marked items alone.
    _watches.resize(_symbols.size() * (_showChange ? 3 : 1));
    std::size_t next = 0;
    for (std::size_t index = 0; index < _symbols.size(); ++index) {
        SymbolModel &symbol = *_symbols[index];
        auto follow = [&](ObservableBase &source, void (*changed)(void *, int)) {
            ObservableWatch &watch = _watches[next++];
            watch.changed = changed;
            watch.context = this;
            watch.key = int(index);
            source.watch(watch);
        };
        follow(symbol.bidPrice.priceText, &TickerTapeStrip::bidChanged);
        if (_showChange) {
            follow(symbol.rateModel.priceText, &TickerTapeStrip::changeChanged);
            follow(symbol.rateModel.iconName, &TickerTapeStrip::changeChanged);
        }
    }
}

void TickerTapeStrip::bidChanged(void *strip, int index)
{
    static_cast<TickerTapeStrip *>(strip)->itemChanged(std::size_t(index), bidPart);
}

void TickerTapeStrip::changeChanged(void *strip, int index)
{
    static_cast<TickerTapeStrip *>(strip)->itemChanged(std::size_t(index), changePart);
}

void TickerTapeStrip::itemChanged(std::size_t index, unsigned char parts)
{
    _staleParts[index] |= parts | (parts << drawnShift);
    if (shownAtLastPaint(index))
        _tileDirty = true;
    // While it runs the next step paints the change. Standing still, a change in view repaints
    // at the next step's time: a busy market repaints the tape 40 times a second, not once for
    // every read of the socket. Measured side by side (BM_TickerTapeMarketWatch/mode:2,
    // callgrind, one second): 820 M instructions and 320 paints repainting at each change,
    // 57 M and 33 paints with the repaint held to the step.
    if (_running || !isVisible() || !shownAtLastPaint(index))
        return;
    if (!_frame.requested())
        _frame.requestAt(mds::Clock::instance().nowMs() + kStepMs);
}

bool TickerTapeStrip::shownAtLastPaint(std::size_t index) const
{
    const std::size_t count = _symbols.size();
    return _shownCount >= count || (index + count - _shownFirst) % count < _shownCount;
}

void TickerTapeStrip::restyle()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    _background = QtTheme::qColor(theme.pair(theme.scheme.tertiaryContainer, theme.cardColor));
    _divider = QtTheme::qColor(theme.dividerColor);
    _font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::displaySmall)].value_or(TextStyle{})).toFont();
    _font.setWeight(QFont::Normal);
    _widths.clear();
    _measurer.reset();
    std::fill(_staleParts.begin(), _staleParts.end(), allParts | (allParts << drawnShift));
    _tileValid = false;
    refreshClose();
    update();
}

void TickerTapeStrip::refreshClose()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QColor colour = (_isHovering || _hasFocus) ? QtTheme::qColor(theme.tokens[ThemeColor::textMuted]) : QColor(Qt::transparent);
    QFont font = _font;
    font.setPixelSize(qRound(ScaleNum::scale(16)));
    _close->setFont(font);
    _close->setText(QStringLiteral("\u2715"));
    _close->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; padding: 0; }")
                              .arg(colour.name(QColor::HexArgb)));
}

bool TickerTapeStrip::_shouldRun() const
{
    // A strip not shown has nothing to move: one never shown (the tape hidden in the settings
    // from the start) got no hide event, and its steps woke the process 40 times a second.
    if (!isVisible() || hiddenState(_lifecycleState) || _minimised)
        return false;
    return _tickerEnabled && !_animationsDisabled && !_isHovering && !_hasFocus && !_symbols.empty();
}

void TickerTapeStrip::_syncScrolling()
{
    if (_shouldRun()) {
        if (_running)
            return;
        lastTick = 0;
        _running = true;
        _timerStartMs = mds::Clock::instance().nowMs();
        _frame.cancel();  // a waiting still repaint: the steps repaint
        _frame.requestAt(_timerStartMs + kStepMs);
    } else if (_running) {
        _running = false;
        _frame.cancel();
    }
}

void TickerTapeStrip::onFrame()
{
    if (!_running) {
        update(listRect());  // a change while standing still
        return;
    }
    const qint64 tick = (mds::Clock::instance().nowMs() - _timerStartMs) / kStepMs;
    _step(tick);
    _frame.requestAt(_timerStartMs + (tick + 1) * kStepMs);
}

void TickerTapeStrip::_step(qint64 tick)
{
    const qint64 delta = std::clamp<qint64>(tick - lastTick, 0, kMaxCatchUp);
    lastTick = tick;
    if (delta == 0)
        return;
    const double distance = double(delta) * kStepMs / 1000.0 * ScaleNum::scale(kPixelsPerSecond);
    _position += distance;
    const double drawnAt = std::round(_into);
    // The items that left the list on the left give their place to the next.
    _into += distance;
    while (!_symbols.empty() && _into >= itemAt(_first).width) {
        _into -= itemAt(_first).width;
        _first = (_first + 1) % _symbols.size();
        _tileValid = false;
    }
    // The run is drawn at whole pixels: a step of 0.9 pixels that leaves it where it was drawn,
    // with no changed text in it, would paint the same picture again.
    if (_tileValid && !_tileDirty && std::round(_into) == drawnAt)
        return;
    update(listRect());
}

void TickerTapeStrip::_setHovering(bool value)
{
    if (value == _isHovering)
        return;
    _isHovering = value;
    refreshClose();
    update();
    _syncScrolling();
}

void TickerTapeStrip::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    _lifecycleState = state;
    _syncScrolling();
}

void TickerTapeStrip::setAnimationsDisabled(bool disabled)
{
    _animationsDisabled = disabled;
    _syncScrolling();
}

double TickerTapeStrip::listWidth() const
{
    return std::max(0.0, width() - ScaleNum::scale(kHeight));
}

QRect TickerTapeStrip::listRect() const
{
    return QRect(0, 0, int(std::ceil(listWidth())), height());
}

double TickerTapeStrip::textWidth(const QString &text) const
{
    auto found = _widths.constFind(text);
    if (found != _widths.constEnd())
        return *found;
    if (_widths.size() > 4096)
        _widths.clear();
    const double width = QFontMetricsF(_font).horizontalAdvance(text);
    _widths.insert(text, width);
    return width;
}

double TickerTapeStrip::figuresWidth(const QString &text) const
{
    if (!_measurer) {
        _measurer = std::make_unique<QPainter>(&_measureDevice);
        startTilePainter(*_measurer);
    }
    return ShapedTextCache::advance(*_measurer, text);
}

const TickerTapeStrip::Item &TickerTapeStrip::itemAt(std::size_t index) const
{
    Item &item = _items[index];
    const unsigned char parts = _staleParts[index] & allParts;
    if (!parts)
        return item;
    _staleParts[index] &= ~allParts;
    const SymbolModel &symbol = *_symbols[index];
    if (parts & namePart) {
        const QString name = mds::displayNameOf(symbol.symbolName.value_or(QString()));
        item.name.setText(name);
        item.nameWidth = textWidth(name);
    }
    if (parts & bidPart) {
        item.bid = symbol.bidPrice.priceText();
        item.bidWidth = figuresWidth(item.bid);
    }
    if ((parts & changePart) && _showChange) {
        item.change = symbol.rateModel.priceText();
        item.changeWidth = figuresWidth(item.change);
        item.direction = symbol.rateModel.priceType;
    }
    const double gap = ScaleNum::scale(kInnerGap);
    item.width = 2 * ScaleNum::scale(kItemPadding) + item.nameWidth + gap + item.bidWidth;
    if (_showChange)
        item.width += gap + item.changeWidth;
    return item;
}

void TickerTapeStrip::forVisible(const std::function<void(std::size_t, double, const Item &)> &visit) const
{
    if (_symbols.empty())
        return;
    const double end = listWidth() + kBuildAhead;
    // The list is endless: item i is symbol i modulo the count. The walk starts at the item the
    // steps left at the start of the list, so only the items in view are ever measured, and a
    // change out of view moves nothing in it. Measured side by side (BM_TickerTapeMarketWatch,
    // callgrind, one second of the busy market): 323 M instructions finding the start from the
    // whole turn's width, which needs every changed price measured, 61 M walking from the start.
    std::size_t index = _first;
    double x = -_into;
    while (x < end) {
        const Item &item = itemAt(index);
        // The first item narrowed under the list's start since the last step.
        if (x + item.width > 0)
            visit(index, x, item);
        x += item.width;
        index = (index + 1) % _symbols.size();
    }
}

void TickerTapeStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_symbols.empty()) {
        painter.fillRect(rect(), _background);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), _divider);
        return;
    }
    // The tile, filled with the same background, covers the list above the divider: the strip's
    // background goes only where it does not reach, so a step is one copy of the tile, not a
    // fill and a copy. The column at the list's end, which the tile may reach by a part of a
    // pixel only, is filled as before. Measured side by side (BM_TerminalMarketWatchOverTlsEndToEnd,
    // callgrind, the paused market's four seconds with the tape moving, four runs each): a step
    // 32.2-35.0 k instructions filling the whole strip, 24.7-27.4 k filling around the tile.
    const int covered = std::max(0, int(std::floor(listWidth())) - 1);
    painter.fillRect(QRect(covered, 0, width() - covered, height()), _background);
    painter.fillRect(QRect(0, height() - 1, covered, 1), _background);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), _divider);
    painter.setClipRect(QRectF(0, 0, listWidth(), height()));
    if (_tileValid && (_tile.devicePixelRatio() != devicePixelRatioF() || listWidth() + _into > _tileReach))
        _tileValid = false;
    // A step moves the run drawn once and draws again only the texts that changed since: in a
    // busy market most bids in view, a few changes, no names. Measured side by side
    // (BM_TickerTapeMarketWatch, callgrind, instructions in the measured second): busy market
    // scrolling 43.6 M drawing the whole run straight onto the strip at every step, 34.9 M
    // moving the tile and drawing its changed texts; standing still 40.1 M, 35.0 M; paused
    // market 2.5 M either way.
    if (!_tileValid)
        renderTile(look());
    else if (_tileDirty)
        refreshTile(look());
    // Whole pixels: the tile's texts keep the crisp edges they were drawn with.
    painter.drawPixmap(QPointF(-std::round(_into), 0), _tile);
}

TickerTapeStrip::Look TickerTapeStrip::look() const
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    Look look;
    look.text = QtTheme::qColor(theme.tokens[ThemeColor::primaryText]);
    look.up = QtTheme::qColor(theme.tokens[ThemeColor::trendUp]);
    look.down = QtTheme::qColor(theme.tokens[ThemeColor::trendDown]);
    look.background = QtTheme::qColor(theme.pair(theme.scheme.tertiaryContainer, theme.cardColor));
    look.padding = ScaleNum::scale(kItemPadding);
    look.gap = ScaleNum::scale(kInnerGap);
    const QFontMetricsF metrics(_font);
    const double baseline = (height() - 1 + metrics.ascent() - metrics.descent()) / 2.0;
    // A laid-out text is placed by its top-left corner.
    look.top = baseline - metrics.ascent();
    look.height = height() - 1;
    return look;
}

void TickerTapeStrip::startTilePainter(QPainter &painter) const
{
    painter.setFont(_font);
    // Each text takes its direction from its own characters, as a static text does, whatever the
    // application's direction.
    painter.setLayoutDirection(Qt::LayoutDirectionAuto);
}

void TickerTapeStrip::renderTile(const Look &look)
{
    const double reach = listWidth() + itemAt(_first).width;
    double tileWidth = 0;
    for (std::size_t index = _first; tileWidth < reach; index = (index + 1) % _symbols.size())
        tileWidth += itemAt(index).width;
    const qreal ratio = devicePixelRatioF();
    const QSize needed(int(std::ceil(tileWidth * ratio)), int(std::ceil(look.height * ratio)));
    // Kept while wide enough: a run of other widths is drawn into the same pixels.
    if (_tile.devicePixelRatio() != ratio || _tile.height() != needed.height() || _tile.width() < needed.width()) {
        _tile = QPixmap(QSize((needed.width() + 255) / 256 * 256, needed.height()));
        _tile.setDevicePixelRatio(ratio);
    }
    _tile.fill(look.background);
    QPainter painter(&_tile);
    startTilePainter(painter);
    _placed.clear();
    _tileReach = drawRun(painter, look, _first, 0, reach);
    _tileValid = true;
    _tileDirty = false;
}

void TickerTapeStrip::refreshTile(const Look &look)
{
    const double reach = listWidth() + itemAt(_first).width;
    const double tileWidth = _tile.width() / _tile.devicePixelRatio();
    {
        QPainter painter(&_tile);
        startTilePainter(painter);
        // A text is cleared with half a gap around it: the ink of its neighbours stays.
        const double margin = look.gap / 2;
        auto clear = [&](double left, double right) {
            const int from = int(std::floor(left));
            painter.fillRect(QRect(from, 0, int(std::ceil(right)) - from, int(std::ceil(look.height))),
                             look.background);
        };
        for (std::size_t k = 0; k < _placed.size(); ++k) {
            const Placed placed = _placed[k];
            const unsigned char parts = (_staleParts[placed.index] >> drawnShift) & allParts;
            if (!parts)
                continue;
            const Item &item = itemAt(placed.index);
            if (item.width == placed.width && item.nameWidth == placed.nameWidth && item.bidWidth == placed.bidWidth) {
                const double name = placed.x + look.padding;
                const double bid = name + item.nameWidth + look.gap;
                const double change = bid + item.bidWidth + look.gap;
                if (parts & namePart)
                    clear(name - margin, name + item.nameWidth + margin);
                if (parts & bidPart)
                    clear(bid - margin, bid + item.bidWidth + margin);
                if ((parts & changePart) && _showChange)
                    clear(change - margin, change + item.changeWidth + margin);
                drawParts(painter, look, item, placed.x, parts);
                continue;
            }
            // The items after it move: the run is drawn again from it.
            clear(placed.x + look.padding / 2, tileWidth);
            _placed.resize(k);
            _tileReach = drawRun(painter, look, placed.index, placed.x, reach);
            break;
        }
    }
    for (const Placed &placed : _placed)
        _staleParts[placed.index] &= allParts;
    _tileDirty = false;
    if (_tileReach > tileWidth)
        renderTile(look);
}

double TickerTapeStrip::drawRun(QPainter &painter, const Look &look, std::size_t index, double x, double end)
{
    while (x < end) {
        const Item &item = itemAt(index);
        _placed.push_back({index, x, item.width, item.nameWidth, item.bidWidth});
        _staleParts[index] &= allParts;
        drawParts(painter, look, item, x, allParts);
        x += item.width;
        index = (index + 1) % _symbols.size();
    }
    _shownFirst = _placed.empty() ? 0 : _placed.front().index;
    _shownCount = _placed.size();
    return x;
}

void TickerTapeStrip::drawParts(QPainter &painter, const Look &look, const Item &item, double x,
                                unsigned char parts) const
{
    constexpr double kFar = 1 << 16;
    constexpr int kTopLeft = Qt::AlignLeft | Qt::AlignTop;
    double cursor = x + look.padding;
    painter.setPen(look.text);
    if (parts & namePart)
        painter.drawStaticText(QPointF(cursor, look.top), item.name);
    cursor += item.nameWidth + look.gap;
    if (parts & bidPart)
        ShapedTextCache::draw(painter, QRectF(cursor, look.top, kFar, kFar), kTopLeft, item.bid);
    if (_showChange && (parts & changePart)) {
        cursor += item.bidWidth + look.gap;
        painter.setPen(item.direction == PriceType::up     ? look.up
                       : item.direction == PriceType::down ? look.down
                                                           : look.text);
        ShapedTextCache::draw(painter, QRectF(cursor, look.top, kFar, kFar), kTopLeft, item.change);
    }
}

QStringList TickerTapeStrip::visibleNames() const
{
    QStringList names;
    forVisible([&](std::size_t index, double x, const Item &) {
        if (x < listWidth())
            names << _symbols[index]->name();
    });
    return names;
}

SymbolModelPtr TickerTapeStrip::symbolAt(QPointF point) const
{
    SymbolModelPtr found;
    if (point.x() >= listWidth())
        return found;
    forVisible([&](std::size_t index, double x, const Item &item) {
        if (!found && point.x() >= x && point.x() < x + item.width)
            found = _symbols[index];
    });
    return found;
}

void TickerTapeStrip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _setHovering(true);
}

void TickerTapeStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _setHovering(false);
}

void TickerTapeStrip::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(symbolAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TickerTapeStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (SymbolModelPtr symbol = symbolAt(event->position()); symbol && _onTapSymbol)
        _onTapSymbol(symbol);
}

void TickerTapeStrip::resizeEvent(QResizeEvent *)
{
    _tileValid = false;
    const int side = qRound(ScaleNum::scale(kHeight));
    _close->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(width() - side, 0, side, height())));
}

void TickerTapeStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _tickerEnabled = true;
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    _minimised = window()->isMinimized();
    _syncScrolling();
}

void TickerTapeStrip::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _tickerEnabled = false;
    _syncScrolling();
}

bool TickerTapeStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::WindowStateChange) {
        _minimised = _watchedWindow->isMinimized();
        _syncScrolling();
    }
    return QWidget::eventFilter(watched, event);
}
