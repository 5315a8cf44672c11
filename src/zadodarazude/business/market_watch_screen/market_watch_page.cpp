/*
 * Builds and paints the market watch column: a tab bar over a stack of two pages, inside a scroll
 * area that the user cannot move. A release on the bar finds its tab and calls back into
 * selectTab, which sets both the bar and the stack; the bar does not change its own selection.
 * Painting and hit test share tabRect, so what is drawn is what can be tapped. Sizes are
 * multiplied by ScaleNum, and the colours are read from the current skin at each paint.
 */
#include "business/market_watch_screen/market_watch_page.h"

#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

// The page's address in hexadecimal pairs the creation line in the log with the disposal line of
// the same page.
QString lifecycleLine(const QObject *page, const char *what)
{
    return QStringLiteral("MarketWatchPage--%1MarketWatch%2")
        .arg(QLatin1String(what), QString::number(quintptr(page), 16));
}

} // namespace

// --- tab bar ---

MarketWatchTabBar::MarketWatchTabBar(QStringList titles, int selected, std::function<void(int)> onSelect,
                                     QWidget *parent)
    : QWidget(parent), _titles(std::move(titles)), _selected(selected), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("marketWatchTabBar"));
    setFixedHeight(54);
    setCursor(Qt::PointingHandCursor);
}

// Repaints without calling _onSelect, so selectTab can call it from inside that callback without a
// loop.
void MarketWatchTabBar::setSelected(int index)
{
    if (_selected == index)
        return;
    _selected = index;
    update();
}

QRect MarketWatchTabBar::tabRect(int index) const
{
    // At least 1, so that an empty title list does not divide by zero. Two tabs in a width of 378
    // get 189 each; tab 0 starts at x 0, or at 378 - 189 = 189 in a right-to-left layout.
    const int count = std::max<qsizetype>(1, _titles.size());
    const int w = width() / count;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? width() - (index + 1) * w : index * w;
    return QRect(x, 0, w, height());
}

void MarketWatchTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < _titles.size(); ++i)
        if (tabRect(i).contains(event->position().toPoint())) {
            if (_onSelect)
                _onSelect(i);
            return;
        }
}

void MarketWatchTabBar::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double s = ScaleNum::scale(1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), qc(theme.scaffoldBg));
    const QColor brand = qc(theme.tokens[ThemeColor::brandPrimary]);
    p.fillRect(QRect(0, height() - 2, width(), 2), brand);
    for (int i = 0; i < _titles.size(); ++i) {
        const QRect r = tabRect(i);
        const bool selected = i == _selected;
        QFont font = p.font();
        font.setPixelSize(int(std::round((selected ? 14 : 13) * s)));
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(qc(selected ? theme.tokens[ThemeColor::primaryText] : theme.tokens[ThemeColor::secondaryText]));
        p.drawText(r, Qt::AlignCenter, translate(_titles.at(i)).toUpper());
        // The mark covers the bottom 6 pixels, over the 2 pixel line drawn before: in a height of
        // 54, y 48 to 53.
        if (selected)
            p.fillRect(QRect(r.left(), r.bottom() - 5, r.width(), 6), brand);
        if (i + 1 < _titles.size()) {
            const int divider = int(std::round(22 * s));
            // On the side of the next tab, which lies to the left in a right-to-left layout.
            const int x = layoutDirection() == Qt::RightToLeft ? r.left() : r.right();
            p.fillRect(QRect(x, (height() - divider) / 2, 1, divider), qc(theme.dividerColor));
        }
    }
}

// --- page ---

MarketWatchPage::MarketWatchPage(TradeViewModelDesktop *viewModel, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("marketWatchPage"));
    Log::i(lifecycleLine(this, "initState "));
    // Without the window's view model (a frame shown on its own) the pages show an empty one.
    if (!viewModel) {
        // Made before the pages, since their constructors read from it; the page owns it as its
        // parent.
        _ownViewModel = new TradeViewModelDesktop;
        _ownViewModel->setParent(this);
        viewModel = _ownViewModel;
    }
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The user cannot scroll it: the content keeps its width and is cut instead.
    _scroll->horizontalScrollBar()->setEnabled(false);
    _scroll->setWidgetResizable(false);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("marketWatchContent"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The titles are message keys, translated while painting. Their order must match the order of
    // the pages in the stack, as selectTab uses one index for both.
    _tabs = new MarketWatchTabBar({QStringLiteral("market_watch_trade_title"), QStringLiteral("market_watch_favorite_title")},
                                  0, [this](int index) { selectTab(index); }, _content);
    column->addWidget(_tabs);
    _pages = new QStackedWidget(_content);
    _list = new MarketWatchListPage(viewModel, _pages);
    _favorites = new MarketWatchFavoritePage(viewModel, _pages);
    _pages->addWidget(_list);
    _pages->addWidget(_favorites);
    column->addWidget(_pages, 1);
    _scroll->setWidget(_content);
}

MarketWatchPage::~MarketWatchPage()
{
    Log::i(lifecycleLine(this, "dispose "));
}

// Switching the stack hides one page and shows the other, and their hide and show events release
// and take up the sparkline series.
void MarketWatchPage::selectTab(int index)
{
    // At once, without a slide; the other page stays alive with its scroll position.
    _selected = index;
    _tabs->setSelected(index);
    _pages->setCurrentIndex(index);
}

void MarketWatchPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int margin = 5;
    // One pixel inside the border that paintEvent draws. A column 390 wide leaves 390 - 10 - 2 =
    // 378, just the content's width at scale 1.
    _scroll->setGeometry(margin + 1, 1, std::max(0, width() - 2 * margin - 2), std::max(0, height() - 2));
    _content->resize(int(std::round(kContentWidth * ScaleNum::scale(1.0))), std::max(0, height() - 2));
}

void MarketWatchPage::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    QPainter p(this);
    const QRect box(5, 0, std::max(0, width() - 10), height());
    p.fillRect(box, qc(theme.marketWatch.rowBg));
    p.setPen(qc(theme.dividerColor));
    // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk to stay in the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
}
