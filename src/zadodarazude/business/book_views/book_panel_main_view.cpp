/*
 * Sets up the book panel in the session's state and keeps both in step as tabs are tapped. The
 * constructor first settles which tab is stored, then touches the managers, builds one page per
 * tab type and hands everything to a CommonPanelView. After that a tap goes through onTap, which
 * writes the session before it refreshes a manager and tells the view model. Geometry is kept
 * apart from this: place() sets it after a resize or a language switch, and paintEvent draws the
 * background and border that place() leaves room for.
 */
#include "business/book_views/book_panel_main_view.h"

#include "business/book_views/book_tab_stand_in.h"
#include "business/book_views/common_panel_view.h"
#include "business/book_views/message_page_view.h"
#include "business/main/global_data_manager.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "ui/custom_images.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

namespace {

// The pages' height is the panel's less the tab bar's row (50) and the divider and border.
constexpr double kBarRow = 52;
constexpr int kEndMargin = 6;

QString lifecycleLine(const QObject *panel, const char *what)
{
    return QStringLiteral("BookPanelMainView--%1BooksPanel%2").arg(QLatin1String(what), QString::number(quintptr(panel)));
}

} // namespace

double BookPanelMainView::pageHeightFor(double panelHeight)
{
    // With 52 left unscaled, a panel 300 high gives pages of 248, and one 40 high gives 0 rather
    // than -12.
    return std::max(0.0, panelHeight - ScaleNum::scale(kBarRow));
}

BookPanelMainView::BookPanelMainView(GlobalDataManager &session, double height, QWidget *parent)
    : QWidget(parent), _session(&session), _viewModel(session.accountFacts())
{
    setObjectName(QStringLiteral("bookPanelMainView"));
    const mds::ExecutionMode mode = session.accountFacts().executionMode;
    // With the flag set, the stored tab is kept as it is; otherwise the view model's choice
    // replaces it before anything reads it.
    if (!session.bigChartToggled) {
        const int initial = _viewModel.initialIndex(mode);
        session.bookPanelTabIndex = initial;
        // The empty check guards the lookup. initialIndex must give a valid index whenever there
        // are types, as the lookup itself has no range check.
        session.bookPanelTitleType = _viewModel.titleTypes.empty() ? BookPanelTitleType::order
                                                                   : _viewModel.titleTypes[std::size_t(initial)];
    }
    // A stored tab this panel does not have (another account's set) falls back to the first.
    if (session.bookPanelTabIndex < 0 || session.bookPanelTabIndex >= int(_viewModel.titleTypes.size())) {
        session.bookPanelTabIndex = 0;
        session.bookPanelTitleType = BookPanelTitleType::order;
    }
    // Only ticket mode sets this, and only then does the loop below remember a history page for
    // onTap to search.
    _historyKey = mode == mds::ExecutionMode::ticket;
    // The books listen before their tabs are shown.
    session.positionManager();
    session.orderManager();
    session.priceAlertViewModel();

    std::vector<QWidget *> pages;
    // One page is made per type, in the order of titleTypes, because page() and onTap() use the
    // same index for the type and its page.
    for (BookPanelTitleType type : _viewModel.titleTypes) {
        if (type == BookPanelTitleType::message) {
            pages.push_back(new MessagePageView(session));
            continue;
        }
        auto *page = new BookTabStandIn(bookPanelTitleValue(type));
        if (type == BookPanelTitleType::history && _historyKey)
            _historyPage = page;
        pages.push_back(page);
    }
    CommonPanelView::Options options;
    // Read from the session only now, after the range check above has corrected it.
    options.initialIndex = session.bookPanelTabIndex;
    options.tabBarHeight = ScaleNum::scale(50);
    options.pageHeight = pageHeightFor(height);
    options.titles = _viewModel.titleValues;
    options.positionedTitles = _viewModel.positionedTitleValues;
    options.pages = std::move(pages);
    options.decoration = makeDecoration();
    options.showScrollIndicator = true;
    options.counts = session.bookPanelTabCounts;
    options.onTap = [this](int index) { onTap(index); };
    _panel = new CommonPanelView(std::move(options), this);
    // A skin, brightness or language switch shows at once in the open panel.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] {
        // The image holds its tint, so a new one has to be pushed to it. The panel's own colours
        // are read in paintEvent and need just the repaint.
        if (_decorationImage)
            _decorationImage->setTint(SkinService::instance().currentTheme().tokens.iconAccentTint());
        update();
    });
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { place(); }); });
    Log::d(lifecycleLine(this, "initState "));
}

BookPanelMainView::~BookPanelMainView()
{
    // Child widgets are deleted later, by the QWidget destructor, so the tab panel and its pages
    // still exist while the view model is cleared.
    _viewModel.clear();
    Log::d(lifecycleLine(this, "dispose "));
}

QWidget *BookPanelMainView::page(BookPanelTitleType type) const
{
    const int index = _viewModel.indexOf(type);
    return index < 0 ? nullptr : _panel->pages()->widget(index);
}

QWidget *BookPanelMainView::makeDecoration()
{
    // 15 x 15 with a top and end margin of 10; its tap opens the developer menu once that exists.
    const int size = int(std::lround(ScaleNum::scale(15)));
    const int margin = int(std::lround(ScaleNum::scale(10)));
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("bookPanelDecoration"));
    // The image's own size plus one margin each way: 15 and 10 make a box of 25 x 25, with the
    // image at x 0 left to right and at x 10 right to left, and at y 10 in both.
    box->setFixedSize(size + margin, size + margin);
    auto *image = new CustomWlImage(DesktopImages::bookPanelDecoration(), QSize(size, size), box);
    image->followTheme([] { return DesktopImages::bookPanelDecoration(); });
    image->setTint(SkinService::instance().currentTheme().tokens.iconAccentTint());
    image->setMirrorInRightToLeft(true);
    const bool rtl = AppConfigs::instance().textDirection == DirectionMode::dRTL;
    image->setGeometry(rtl ? margin : 0, margin, size, size);
    _decorationImage = image;
    return box;
}

void BookPanelMainView::onTap(int index)
{
    // _session turns null once the session is destroyed, and the panel may still be tapped then.
    if (!_session || index < 0 || index >= int(_viewModel.titleTypes.size()))
        return;
    GlobalDataManager &session = *_session;
    const BookPanelTitleType type = _viewModel.titleTypes[std::size_t(index)];
    // Stored before the refreshes and the notification below, so whatever they trigger already
    // finds the new tab in the session.
    session.bookPanelTabIndex = index;
    session.bookPanelTitleType = type;
    switch (type) {
    case BookPanelTitleType::order:
        // The manager may be null here and in the cases below; the tab is still selected and only
        // the refresh is skipped.
        if (SharedViewModelStandIn *manager = session.orderManager())
            manager->upgradeDataAndUpdateWidget();
        break;
    case BookPanelTitleType::ticket:
        if (SharedViewModelStandIn *manager = session.ticketManager())
            manager->upgradeDataAndUpdateWidget();
        break;
    case BookPanelTitleType::position:
        if (SharedViewModelStandIn *manager = session.positionManager())
            manager->upgradeDataAndUpdateWidget();
        break;
    case BookPanelTitleType::account:
        if (AccountPageDataManagerStandIn *manager = session.accountPageDataManager()) {
            // The data is brought up to date before the listeners are told of it.
            manager->updateAccountDataInfo();
            manager->notifyListeners();
        }
        break;
    case BookPanelTitleType::assets:
        if (SharedViewModelStandIn *manager = session.assetsPageDataManager())
            manager->refreshData(true);
        break;
    default:
        break;
    }
    // _historyPage is null outside ticket mode, so the history tab then opens without a search.
    if (type == BookPanelTitleType::history && _historyPage)
        _historyPage->exposedSearchAction();
    _viewModel.pageChangedNotify(index);
}

void BookPanelMainView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void BookPanelMainView::place()
{
    if (_decorationImage) {
        const int margin = int(std::lround(ScaleNum::scale(10)));
        const bool mirrored = AppConfigs::instance().textDirection == DirectionMode::dRTL;
        _decorationImage->move(mirrored ? margin : 0, margin);
        _decorationImage->parentWidget()->update();
    }
    const bool rtl = AppConfigs::instance().textDirection == DirectionMode::dRTL;
    // An end margin of 6, a one-pixel border inside it.
    const int w = std::max(0, width() - kEndMargin);
    // For a panel 406 x 300 left to right, w is 400 and the tab panel gets x 1, y 1 and 398 x 298,
    // inside the border. Right to left, x is 7 because the end margin moves to the left.
    _panel->setGeometry((rtl ? kEndMargin : 0) + 1, 1, std::max(0, w - 2), std::max(0, height() - 2));
    _panel->setPageHeight(pageHeightFor(height()));
    _panel->place();
    update();
}

void BookPanelMainView::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const bool rtl = AppConfigs::instance().textDirection == DirectionMode::dRTL;
    QPainter p(this);
    // This box must use the same end margin and side as place(), or the border would no longer
    // frame the tab panel.
    const QRect box(rtl ? kEndMargin : 0, 0, std::max(0, width() - kEndMargin), height());
    p.fillRect(box, QColor::fromRgba(theme.scaffoldBg));
    p.setPen(QColor::fromRgba(theme.dividerColor));
    // A one-pixel pen draws the right and bottom edges just past the rectangle given, so it is
    // shrunk by one to keep them inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
}
