#include "business/main/ticker/ticker_tape_strip.h"

#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <cmath>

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
      _symbols(std::move(symbols)),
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
    followSymbols();
}

TickerTapeStrip::~TickerTapeStrip()
{
    _stepTimer.reset();
}

void TickerTapeStrip::setSymbols(std::vector<SymbolModelPtr> symbols, bool showChange)
{
    _symbols = std::move(symbols);
    _showChange = showChange;
    followSymbols();
    update();
    _syncScrolling();
}

void TickerTapeStrip::followSymbols()
{
    for (const QMetaObject::Connection &connection : _symbolConnections)
        disconnect(connection);
    _symbolConnections.clear();
    // While the strip stands still, a new price repaints it; while it runs the next step does.
    _itemsDirty = true;
    auto repaint = [this] {
        _itemsDirty = true;
        if (!_stepTimer)
            update();
    };
    for (const SymbolModelPtr &symbol : _symbols) {
        _symbolConnections.push_back(connect(&symbol->bidPrice.priceText, &ObservableBase::changed, this, repaint));
        if (_showChange)
            _symbolConnections.push_back(connect(&symbol->rateModel.priceText, &ObservableBase::changed, this, repaint));
    }
}

void TickerTapeStrip::restyle()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    _font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::displaySmall)].value_or(TextStyle{})).toFont();
    _font.setWeight(QFont::Normal);
    _widths.clear();
    _itemsDirty = true;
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
    if (hiddenState(_lifecycleState) || _minimised)
        return false;
    return _tickerEnabled && !_animationsDisabled && !_isHovering && !_hasFocus && !_symbols.empty();
}

void TickerTapeStrip::_syncScrolling()
{
    if (_shouldRun()) {
        if (_stepTimer)
            return;
        lastTick = 0;
        mds::Clock &clock = mds::Clock::instance();
        _timerStartMs = clock.nowMs();
        _stepTimer = clock.createTimer(
            [this] { _step((mds::Clock::instance().nowMs() - _timerStartMs) / kStepMs); }, false);
        _stepTimer->start(kStepMs);
    } else {
        _stepTimer.reset();
    }
}

void TickerTapeStrip::_step(qint64 tick)
{
    const qint64 delta = std::clamp<qint64>(tick - lastTick, 0, kMaxCatchUp);
    lastTick = tick;
    if (delta == 0)
        return;
    _position += double(delta) * kStepMs / 1000.0 * ScaleNum::scale(kPixelsPerSecond);
    update(QRect(0, 0, int(std::ceil(listWidth())), height()));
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

TickerTapeStrip::Item TickerTapeStrip::itemFor(const SymbolModel &symbol) const
{
    Item item;
    item.name = mds::displayNameOf(symbol.symbolName.value_or(QString()));
    item.bid = symbol.bidPrice.priceText();
    item.nameWidth = textWidth(item.name);
    item.bidWidth = textWidth(item.bid);
    item.width = 2 * ScaleNum::scale(kItemPadding) + item.nameWidth + ScaleNum::scale(kInnerGap) + item.bidWidth;
    if (_showChange) {
        item.change = symbol.rateModel.priceText();
        item.direction = symbol.rateModel.priceType;
        item.width += ScaleNum::scale(kInnerGap) + textWidth(item.change);
    }
    return item;
}

void TickerTapeStrip::forVisible(const std::function<void(std::size_t, double, const Item &)> &visit) const
{
    if (_symbols.empty())
        return;
    const double end = listWidth() + kBuildAhead;
    // The list is endless: item i is symbol i modulo the count. Walk from the item under the
    // position; a full turn's width tells where in the turn the position lies.
    if (_itemsDirty) {
        _items.clear();
        _items.reserve(_symbols.size());
        _turn = 0;
        for (const SymbolModelPtr &symbol : _symbols) {
            _items.push_back(itemFor(*symbol));
            _turn += _items.back().width;
        }
        _itemsDirty = false;
    }
    const std::vector<Item> &items = _items;
    if (_turn <= 0)
        return;
    double into = std::fmod(_position, _turn);
    std::size_t index = 0;
    while (into >= items[index].width) {
        into -= items[index].width;
        index = (index + 1) % items.size();
    }
    double x = -into;
    while (x < end) {
        visit(index, x, items[index]);
        x += items[index].width;
        index = (index + 1) % items.size();
    }
}

void TickerTapeStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const DesktopTheme &theme = QtTheme::instance().theme();
    const Argb background = theme.pair(theme.scheme.tertiaryContainer, theme.cardColor);
    painter.fillRect(rect(), QtTheme::qColor(background));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QtTheme::qColor(theme.dividerColor));
    painter.setClipRect(QRectF(0, 0, listWidth(), height()));
    painter.setFont(_font);
    const QColor text = QtTheme::qColor(theme.tokens[ThemeColor::primaryText]);
    const QColor up = QtTheme::qColor(theme.tokens[ThemeColor::trendUp]);
    const QColor down = QtTheme::qColor(theme.tokens[ThemeColor::trendDown]);
    const double gapWidth = ScaleNum::scale(kInnerGap);
    const double padding = ScaleNum::scale(kItemPadding);
    const QFontMetricsF metrics(_font);
    const double baseline = (height() - 1 + metrics.ascent() - metrics.descent()) / 2.0;
    forVisible([&](std::size_t, double x, const Item &item) {
        double cursor = x + padding;
        painter.setPen(text);
        painter.drawText(QPointF(cursor, baseline), item.name);
        cursor += item.nameWidth + gapWidth;
        painter.drawText(QPointF(cursor, baseline), item.bid);
        if (_showChange) {
            cursor += item.bidWidth + gapWidth;
            painter.setPen(item.direction == PriceType::up ? up : item.direction == PriceType::down ? down : text);
            painter.drawText(QPointF(cursor, baseline), item.change);
        }
    });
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
