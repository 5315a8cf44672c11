/*
 * Lays out and scrolls the row of tab titles, with one index running over the main titles first
 * and the positioned ones after them. Changes of count or language go through remeasure(), which
 * updates the widths and asks for a frame; relayout() then places everything from those widths,
 * while a resize or show calls it directly. Two scrolls are nested: the strip's content moves by
 * the controller's offset, and the whole content widget moves by _barOffset when the bar is too
 * narrow. Both offsets run from the start edge, so the placing methods mirror them for right to
 * left.
 */
#include "business/book_views/book_panel_tab_bar.h"

#include "business/book_views/book_panel_tab_item.h"
#include "business/book_views/common_scroll_indicator.h"
#include "business/book_views/horizontal_scroll_controller.h"
#include "business/books/book_panel_tab_count.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/settings_data_manager.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/event_buses.h>

#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kStartScrollMs = 300;

bool rightToLeft()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

} // namespace

BookPanelTabBar::BookPanelTabBar(Options options, QWidget *parent)
    : QWidget(parent),
      _options(std::move(options)),
      _currentIndex(_options.initialIndex),
      _allTitles(_options.titles + _options.positionedTitles),
      _tabCounts(_options.counts),
      _content(new QWidget(this)),
      _strip(new QWidget(_content)),
      _stripContent(new QWidget(_strip)),
      _positioned(new QWidget(_content)),
      _frame(FrameClock::Stage::Views, [this] { relayout(); })
{
    setObjectName(QStringLiteral("bookPanelTabBar"));
    _content->setObjectName(QStringLiteral("bookPanelTabBarContent"));
    // Wheel events are caught by filters on the nested widgets, and eventFilter tells from the
    // watched one which scroll is meant.
    _content->installEventFilter(this);
    _positioned->installEventFilter(this);
    _strip->setObjectName(QStringLiteral("bookPanelTitleStrip"));
    _strip->installEventFilter(this);
    _positioned->setObjectName(QStringLiteral("bookPanelPositionedTitles"));
    for (int i = 0; i < _allTitles.size(); ++i) {
        // Main titles live in the scrolling strip and the rest in the fixed row, but _items keeps
        // the order of _allTitles, so an index means the same tab in both.
        QWidget *owner = i < _options.titles.size() ? _stripContent : _positioned;
        auto *item = new BookPanelTabItem(_allTitles.at(i), [this, i] { tap(i); }, owner);
        item->installEventFilter(this);  // the wheel over a title scrolls its strip or the bar
        item->setSelected(i == _currentIndex);
        _items.push_back(item);
    }
    // Without the indicator there is no controller either, and the strip's content then stays at
    // offset 0.
    if (_options.showScrollIndicator) {
        _controller = new HorizontalScrollController(this);
        connect(_controller, &HorizontalScrollController::changed, this, [this] { placeStripContent(); });
        _indicator = new CommonScrollIndicator(_controller, 0, 0, _content);
        _indicator->hide();
    }
    _settingsEvents = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &change) {
        if (change == QLatin1String("language"))
            remeasure();
    });
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] { remeasure(); });
    _countEvents = mds::businessEventBus().subscribe<Json>(this, [this](const Json &event) { onCountEvent(event); });
    // The widths are needed by sizeHint before the bar is shown; the layout itself waits for
    // showEvent.
    remeasure();
}

BookPanelTabBar::~BookPanelTabBar() = default;

BookPanelTabItem *BookPanelTabBar::item(int index) const
{
    return index >= 0 && index < int(_items.size()) ? _items[std::size_t(index)] : nullptr;
}

void BookPanelTabBar::tap(int index)
{
    if (index < 0 || index >= _allTitles.size())
        return;
    _currentIndex = index;
    for (std::size_t i = 0; i < _items.size(); ++i)
        _items[i]->setSelected(int(i) == index);
    if (_options.onTap)
        _options.onTap(index);
}

void BookPanelTabBar::onCountEvent(const Json &event)
{
    // The event is merged into a copy, so the old counts remain to compare with. An event that is
    // not taken up or changes nothing costs no measuring or layout.
    std::map<QString, int> counts = _tabCounts;
    if (!mergeBookPanelTabCounts(event, counts) || counts == _tabCounts)
        return;
    _tabCounts = std::move(counts);
    remeasure();
}

void BookPanelTabBar::remeasure()
{
    // The style goes first because the measuring below has to use the current language and scale.
    _measure.setStyle(MessageTables::instance().locale(), ScaleNum::scale(1));
    _measure.measure(_options.titles, _options.positionedTitles, _tabCounts);
    scheduleLayout();
}

void BookPanelTabBar::scheduleLayout()
{
    // A hidden bar keeps what changed and lays it out when shown.
    if (isVisible())
        _frame.request();
}

void BookPanelTabBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A language or scale changed while hidden.
    if (_measure.language() != MessageTables::instance().locale() || _measure.scale() != ScaleNum::scale(1))
        remeasure();
    // remeasure() may just have asked for a frame; laying out now cancels that request, so the bar
    // is not laid out twice.
    relayout();
}

void BookPanelTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

QSize BookPanelTabBar::sizeHint() const
{
    return QSize(int(std::ceil(_measure.titlesWidth() + _measure.positionedWidth())), int(std::lround(ScaleNum::scale(50))));
}

void BookPanelTabBar::relayout()
{
    // Drops a pending request, as this layout already covers what it was for.
    _frame.cancel();
    ++_layouts;
    const bool rtl = rightToLeft();
    const double available = width();
    const double positionedWidth = _measure.positionedWidth();
    // With 300 available and positioned titles of 250, the bar becomes 350 wide and can scroll by
    // 50.
    const double barWidth = std::max(available, positionedWidth + 100);
    // With 600 available, 200 for the positioned titles and main titles of 420, only 400 is left
    // and they overflow. Arrows 40 wide then cut the strip to 360.
    _overflowing = _measure.titlesWidth() > std::max(0.0, available - positionedWidth);
    const bool arrows = _indicator && _overflowing;
    const int indicatorWidth = arrows ? _indicator->sizeHint().width() : 0;
    const int h = height();
    const int stripWidth = std::max(0, int(std::floor(barWidth - positionedWidth)) - indicatorWidth);
    _barExtent = std::max(0.0, barWidth - available);
    // The extent may have shrunk since the last layout, so the old offset is brought back into
    // range before placeContent() uses it.
    _barOffset = std::clamp(_barOffset, 0.0, _barExtent);
    _content->resize(int(std::ceil(barWidth)), h);
    placeContent();
    // Turns a distance from the start edge into a left coordinate: in a content 600 wide, a strip
    // of 360 at start 0 sits at x 240 right to left.
    const auto mirrored = [&](int x, int w) { return rtl ? _content->width() - x - w : x; };

    const std::vector<double> &widths = _measure.itemWidths();
    for (std::size_t i = 0; i < _items.size(); ++i) {
        // A title with no entry gets 0, which also clears a badge it had before.
        _items[i]->setCount([&] {
            const auto it = _tabCounts.find(_allTitles.at(int(i)));
            return it == _tabCounts.end() ? 0 : it->second;
        }());
    }

    _strip->setGeometry(mirrored(0, stripWidth), 0, stripWidth, h);
    // The main titles in their strip.
    const int mainCount = int(_options.titles.size());
    // Sums the rounded widths, the same ones the items get, so the scroll range matches where the
    // last item really ends.
    int contentWidth = 0;
    for (int i = 0; i < mainCount; ++i)
        contentWidth += int(std::lround(widths[std::size_t(i)]));
    // At least as wide as the strip, so titles that do not fill it still begin at the start edge
    // right to left.
    _stripContent->resize(std::max(contentWidth, stripWidth), h);
    int x = 0;
    for (int i = 0; i < mainCount; ++i) {
        const int w = int(std::lround(widths[std::size_t(i)]));
        _items[std::size_t(i)]->setGeometry(rtl ? _stripContent->width() - x - w : x, 0, w, h);
        x += w;
    }
    if (_controller) {
        _controller->setMaxScrollExtent(contentWidth - stripWidth);
        // One step is the average width of a main title; the check avoids dividing by zero when
        // there are none.
        _indicator->setScrollStep(mainCount > 0 ? _measure.titlesWidth() / mainCount : 0);
        _indicator->setVisible(arrows);
        if (arrows)
            _indicator->setGeometry(mirrored(stripWidth, indicatorWidth), 0, indicatorWidth, h);
    }
    // Comes after the resizing above, because right to left the position depends on both widths.
    placeStripContent();

    // The positioned titles at the end, in a row at least positionedWidth wide.
    const int positionedStart = int(std::floor(barWidth - positionedWidth));
    _positioned->setGeometry(mirrored(positionedStart, int(std::ceil(positionedWidth))), 0,
                             int(std::ceil(positionedWidth)), h);
    x = 0;
    for (int i = mainCount; i < int(_items.size()); ++i) {
        const int w = int(std::lround(widths[std::size_t(i)]));
        _items[std::size_t(i)]->setGeometry(rtl ? _positioned->width() - x - w : x, 0, w, h);
        x += w;
    }

    // At the first layout the strip scrolls to show the initial tab.
    if (!_startScrolled && _controller && width() > 0) {
        // Set even when the first tab is the initial one, so later layouts leave the user's scroll
        // position alone. A layout at width 0 does not count as the first.
        _startScrolled = true;
        if (_options.initialIndex > 0)
            _controller->animateTo(_measure.startOffset(_options.initialIndex), kStartScrollMs, true);
    }
    update();
}

void BookPanelTabBar::scrollBarTo(double offset)
{
    const double clamped = std::clamp(offset, 0.0, _barExtent);
    if (clamped == _barOffset)
        return;
    _barOffset = clamped;
    placeContent();
}

void BookPanelTabBar::placeContent()
{
    // Offset 0 shows the bar's start: its left edge, or its right edge right to left.
    const int shift = int(std::lround(_barOffset));
    // For a bar 300 wide and content of 350, right to left gives x -50 at offset 0 and x 0 at
    // offset 50; left to right gives 0 and then -50.
    if (rightToLeft())
        _content->move(width() - _content->width() + shift, 0);
    else
        _content->move(-shift, 0);
}

void BookPanelTabBar::placeStripContent()
{
    const double offset = _controller ? _controller->offset() : 0;
    const int shift = int(std::lround(offset));
    if (rightToLeft())
        _stripContent->move(_strip->width() - _stripContent->width() + shift, 0);
    else
        _stripContent->move(-shift, 0);
}

bool BookPanelTabBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() != QEvent::Wheel || !widget || !(widget == _content || _content->isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
    // A horizontal movement wins over a vertical one. A usual wheel notch of 120 scrolls by 30
    // pixels, since both branches below divide by 4.
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    if (_controller && (widget == _strip || _strip->isAncestorOf(widget))) {
        // A strip that cannot scroll further that way leaves the wheel to the whole bar.
        const double before = _controller->offset();
        _controller->jumpTo(before - steps / 4.0);
        // The offset is compared after the jump to learn whether the strip moved. If the bar
        // cannot scroll either, the wheel is still consumed here.
        if (_controller->offset() != before || _barExtent <= 0)
            return true;
    }
    if (_barExtent > 0) {
        // The wheel is consumed even at the end of the range, where scrollBarTo() changes nothing.
        scrollBarTo(_barOffset - steps / 4.0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
