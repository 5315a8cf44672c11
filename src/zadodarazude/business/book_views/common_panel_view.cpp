/*
 * Builds a tab bar and a stack of pages, then positions both by hand instead of through a layout.
 * Taps in the bar reach the stack through a callback set at construction. Geometry comes from
 * place(), which runs at the end of construction, on each resize and when the page height changes,
 * while paintEvent() draws the divider in the one-pixel row that place() leaves free.
 */
#include "business/book_views/common_panel_view.h"

#include "state/app_configs.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QPainter>
#include <QStackedWidget>

#include <cmath>

CommonPanelView::CommonPanelView(Options options, QWidget *parent)
    : QWidget(parent),
      _tabBarHeight(options.tabBarHeight),
      _pageHeight(std::max(0.0, options.pageHeight)),
      _pages(new QStackedWidget(this)),
      _decoration(options.decoration),
      _onTap(std::move(options.onTap))
{
    setObjectName(QStringLiteral("commonPanelView"));
    BookPanelTabBar::Options bar;
    bar.titles = options.titles;
    bar.positionedTitles = options.positionedTitles;
    bar.initialIndex = options.initialIndex;
    bar.showScrollIndicator = options.showScrollIndicator;
    bar.counts = options.counts;
    // The stack is created in the initializer list, before the bar, so this callback finds it
    // ready. The page is switched first, so a caller's handler that reads currentPage() gets the
    // new one.
    bar.onTap = [this](int index) {
        if (index < _pages->count())
            _pages->setCurrentIndex(index);
        if (_onTap)
            _onTap(index);
    };
    _tabBar = new BookPanelTabBar(std::move(bar), this);
    _pages->setObjectName(QStringLiteral("bookPanelPages"));
    // One page a tab; a page list shorter than the tabs gets empty pages.
    const qsizetype tabs = options.titles.size() + options.positionedTitles.size();
    // A null entry gets an empty page too, which keeps page indexes equal to tab indexes.
    for (qsizetype i = 0; i < tabs; ++i)
        _pages->addWidget(i < qsizetype(options.pages.size()) && options.pages[std::size_t(i)]
                              ? options.pages[std::size_t(i)]
                              : new QWidget(_pages));
    // An index outside the pages leaves the stack on its first page.
    if (options.initialIndex >= 0 && options.initialIndex < _pages->count())
        _pages->setCurrentIndex(options.initialIndex);
    if (_decoration) {
        _decoration->setParent(this);
        _decoration->raise();
    }
    place();
}

int CommonPanelView::currentPage() const
{
    return _pages->currentIndex();
}

void CommonPanelView::setPageHeight(double height)
{
    height = std::max(0.0, height);
    if (height == _pageHeight)
        return;
    _pageHeight = height;
    place();
}

QSize CommonPanelView::sizeHint() const
{
    return QSize(_tabBar->sizeHint().width(), int(std::lround(_tabBarHeight + 1 + _pageHeight)));
}

void CommonPanelView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// With a bar height of 50 the bar takes rows 0 to 49, the divider row 50, and the pages start at
// 51. sizeHint() and paintEvent() derive their numbers from the same heights, so they have to
// change together with this.
void CommonPanelView::place()
{
    const bool rtl = AppConfigs::instance().textDirection == DirectionMode::dRTL;
    const int barHeight = int(std::lround(_tabBarHeight));
    // The decoration lies over the end of the bar's row, which leaves it room.
    const int endPadding = _decoration ? int(std::lround(ScaleNum::scale(28))) : 0;
    _tabBar->setGeometry(rtl ? endPadding : 0, 0, std::max(0, width() - endPadding), barHeight);
    if (_decoration) {
        // A fixed-size decoration has no size hint of its own.
        const QSize size = _decoration->minimumSize().isEmpty() ? _decoration->sizeHint() : _decoration->minimumSize();
        // Right-to-left puts the decoration at x 0, in the space the bar gave up by starting at
        // endPadding.
        _decoration->setGeometry(rtl ? 0 : width() - size.width(), 0, size.width(), size.height());
        _decoration->raise();
    }
    _pages->setGeometry(0, barHeight + 1, width(), int(std::lround(_pageHeight)));
}

void CommonPanelView::paintEvent(QPaintEvent *)
{
    // The divider under the tab bar.
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    QPainter p(this);
    p.fillRect(QRect(0, int(std::lround(_tabBarHeight)), width(), 1), QColor::fromRgba(theme.scheme.outline));
}
