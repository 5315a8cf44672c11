/*
 * Builds the main window's page inside the signed-in session: first the shared objects in the
 * session, then the frame pieces and the chart-and-books panel that use them. Two observables, the
 * model's isBigChart and the showTickerTape setting, drive which pieces are visible, both through
 * applyVisibility. The start-up work held in the page's state runs only after the first frame. On
 * destruction the page marks itself unmounted before it disposes that state.
 */
#include "business/main/widgets/main_index_page.h"

#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_view_model.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/ticker/ticker_tape_widget.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/main/widgets/chart_and_books_panel.h"

#include "ui/common_top_bar.h"
#include "ui/first_frame.h"
#include "ui/navigator.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// The height given here is provisional: fillSlot replaces it with the height of the piece put in.
QWidget *makeSlot(const QString &name, int height, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setFixedHeight(height);
    return widget;
}

// Puts a frame piece into its slot; the slot takes the piece's height.
void fillSlot(QWidget *slot, QWidget *piece)
{
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(piece);
    // Equal minimum and maximum heights mean the piece was given a fixed height, which is taken as
    // it is; otherwise its size hint decides. A piece fixed at 30 put into a slot made with 28
    // makes the slot 30 high.
    const bool fixed = piece->minimumHeight() == piece->maximumHeight();
    slot->setFixedHeight(fixed ? piece->maximumHeight() : piece->sizeHint().height());
}

} // namespace

MainIndexPage::MainIndexPage(GlobalDataManager &global, QWidget *parent)
    : QWidget(parent),
      _state(QStringLiteral("_MainIndexPageState"), [this] { return _mounted; }),
      _titleBar(makeSlot(QStringLiteral("titleBarSlot"), 44, this)),
      _tickerTape(makeSlot(QStringLiteral("tickerTapeSlot"), 28, this)),
      _statusBar(makeSlot(QStringLiteral("statusBarSlot"), 32, this)),
      _forcedLogout(new ForcedLogoutWatch(this))
{
    setObjectName(QStringLiteral("mainIndexPage"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // The page itself must be able to take the focus for keyPressEvent to receive keys.
    setFocusPolicy(Qt::StrongFocus);

    auto manager = std::make_unique<MainDataManager>(&global, QString());
    // The plain pointer and the observer tag are taken before the move below, which hands the
    // manager to the session and leaves the local pointer null.
    _dataManager = manager.get();
    MainDataManager::mainObserverTag = manager->observerTag();
    global.setMainDataManager(std::move(manager));
    // The results of these calls are dropped on purpose: they are made so that the shared objects
    // exist, in this order, before the widgets below are built.
    global.chartAndBooksPanelModel();
    global.menuSettingsViewModel();
    global.accountPageDataManager();
    global.tradeViewModelDesktop();
    if (AppConfigs::instance().showAssets)
        global.assetsPageDataManager();

    fillSlot(_titleBar, new DragToMoveArea(new TopTitleBarWidget(&global)));
    // The tape's callback only switches the setting off; the slot itself is hidden by the
    // connection to showTickerTape further down.
    fillSlot(_tickerTape, new TickerTapeWidget(&global, global.marketWatch(), [] { SettingsDataManager::instance().showTickerTape.set(false); }));
    fillSlot(_statusBar, new BottomStatusBarWidget(&global));

    _panel = new ChartAndBooksPanel(global, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_titleBar);
    // The panel alone has a stretch factor, so it takes the height the fixed slots leave, also
    // when they are hidden.
    column->addWidget(_panel, 1);
    column->addWidget(_tickerTape);
    column->addWidget(_statusBar);

    ChartAndBooksPanelModel *panelModel = global.chartAndBooksPanelModel();
    _panelModel = panelModel;
    connect(&panelModel->isBigChart, &ObservableBase::changed, this, [this] { applyVisibility(); });
    connect(&SettingsDataManager::instance().showTickerTape, &ObservableBase::changed, this, [this] { applyVisibility(); });
    // The signals report later changes only, so the first state is applied by hand.
    applyVisibility();

    _state.initPostFrame();
    afterFirstFrame(this, [this] { _state.runPostFrame(); });
    Log::d(stateText() + QStringLiteral("--initState ") + kPageName + QLatin1Char('@') + QString::number(quintptr(this)));
}

MainIndexPage::~MainIndexPage()
{
    // The state's mounted check reads this flag, so it must already be false while dispose runs.
    _mounted = false;
    _state.dispose();
    Log::d(stateText() + QStringLiteral("--dispose ") + kPageName + QLatin1Char('@') + QString::number(quintptr(this)));
}

QString MainIndexPage::stateText() const
{
    return QStringLiteral("_MainIndexPageState");
}

void MainIndexPage::applyVisibility()
{
    // After a sign-out the model is gone while this page waits for its deletion.
    const bool big = _panelModel && _panelModel->isBigChart();
    // The big chart overrides the setting: with it on all three slots are hidden, with it off the
    // tape still needs showTickerTape.
    _titleBar->setVisible(!big);
    _tickerTape->setVisible(!big && SettingsDataManager::instance().showTickerTape());
    _statusBar->setVisible(!big);
}

void MainIndexPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The main window is the bottom of its navigator: a back action never pops it.
    if (Navigator *navigator = Navigator::of(this))
        for (const auto &route : navigator->routes())
            if (route->page == this)
                route->canPop = false;
}

void MainIndexPage::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event stops it here; an ignored key event would travel on to the parent
    // widget.
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
