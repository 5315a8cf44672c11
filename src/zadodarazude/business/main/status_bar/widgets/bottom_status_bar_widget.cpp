/*
 * Lays out the status bar's row, binds it to the view model and the session, and opens two popups
 * over the window: the world clock and the access server list. Figures reach the labels through
 * the view model's change signals, and its tick also refreshes the latency, the server time and an
 * open map. Each popup sits in a layer handed to the overlay host, so the destructor takes both
 * down before it clears the view model. The callbacks given to the popups hold the bar weakly and
 * check it first.
 */
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"

#include "business/main/global_data_manager.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/main/status_bar/widgets/time_map_widget.h"
#include "foundation/languages/message_tables.h"
#include "ui/custom_images.h"
#include "ui/overlay_host.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const QString kArrowDown = QStringLiteral("assets/images/desktop_images/trade_list_arrow_down.png");
const QString kArrowUp = QStringLiteral("assets/images/desktop_images/trade_list_arrow_up.png");

int scaled(double value)
{
    return qRound(ScaleNum::scale(value));
}

// A widget rather than layout spacing, so that a gap can be hidden together with the text beside
// it, as _serverTimeGap is.
QWidget *gap(double width, QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedWidth(scaled(width));
    return spacer;
}

// Covers the window; a tap outside its content closes it. The content sits above the status
// bar at the end side (world clock) or start side (access points), 32 above the bottom.
class BarPopupLayer final : public QWidget
{
public:
    BarPopupLayer(QWidget *content, bool atEnd, std::function<void()> close)
        : _content(content), _atEnd(atEnd), _close(std::move(close))
    {
        setObjectName(QStringLiteral("statusBarPopupLayer"));
        // As a child of the layer the content is covered by Qt's ownership and is deleted with it.
        _content->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The content gets its size hint, raised to its minimum size where that is larger. This
        // runs when the layer is resized, so that is when the content is placed.
        const QSize size = _content->sizeHint().expandedTo(_content->minimumSize());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The end side is the right one unless the layout runs right to left: atEnd gives right in
        // a left-to-right layout and left in a right-to-left one, and the start side the opposite.
        // In a window 1280 wide, content 400 wide at the right starts at x 880.
        const bool right = _atEnd != rtl;
        const int x = right ? width() - size.width() : 0;
        _content->setGeometry(x, height() - scaled(BottomStatusBarWidget::kHeight) - size.height(), size.width(),
                              size.height());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Closing may take this layer down, so the call stays last and no member is touched after
        // it.
        if (!_content->geometry().contains(event->position().toPoint()) && _close)
            _close();
    }

private:
    QWidget *_content;
    bool _atEnd;
    std::function<void()> _close;
};

} // namespace

BottomStatusBarWidget::BottomStatusBarWidget(GlobalDataManager *session, QWidget *parent)
    : QWidget(parent),
      _session(session),
      _viewModel(new BottomStatusBarViewModel(session, this)),
      _scroll(new QScrollArea(this)),
      _row(new QWidget),
      _latency(new LatencyIndicator(_row)),
      _tradeTitle(new QLabel(_row)),
      _tradeDots(new LinkStateDots([] { return Session::instance().tradeServerConnected(); }, _row)),
      _quoteTitle(new QLabel(_row)),
      _quoteDots(new LinkStateDots([] { return Session::instance().quoteServerConnected(); }, _row)),
      _serverTimeGap(gap(40, _row)),
      _serverTime(new QLabel(_row)),
      _user(new QLabel(_row)),
      _cityDate(new QLabel(_row)),
      _cityTime(new QLabel(_row)),
      _arrow(new QLabel(_row))
{
    setObjectName(QStringLiteral("bottomStatusBar"));
    setFixedHeight(scaled(kHeight));
    setAttribute(Qt::WA_StyledBackground);
    _row->setObjectName(QStringLiteral("bottomStatusBarRow"));
    _serverTime->setObjectName(QStringLiteral("statusServerTime"));
    _user->setObjectName(QStringLiteral("statusUser"));
    _cityDate->setObjectName(QStringLiteral("statusCityDate"));
    _cityTime->setObjectName(QStringLiteral("statusCityTime"));
    _arrow->setObjectName(QStringLiteral("statusTimeMapArrow"));
    _arrow->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the bar watches the arrow's mouse events in eventFilter.
    _arrow->installEventFilter(this);

    auto *start = new QHBoxLayout;
    start->setContentsMargins(0, 0, 0, 0);
    start->setSpacing(0);
    start->addWidget(_latency);
    start->addWidget(gap(24, _row));
    start->addWidget(_tradeTitle);
    start->addWidget(gap(5, _row));
    start->addWidget(_tradeDots);
    start->addWidget(gap(24, _row));
    start->addWidget(_quoteTitle);
    start->addWidget(gap(5, _row));
    start->addWidget(_quoteDots);
    start->addWidget(_serverTimeGap);
    start->addWidget(_serverTime);

    auto *end = new QHBoxLayout;
    end->setContentsMargins(0, 0, 0, 0);
    end->setSpacing(0);
    end->addWidget(_cityDate);
    end->addWidget(gap(32, _row));
    end->addWidget(_cityTime);
    end->addWidget(gap(40, _row));
    end->addWidget(_arrow);

    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(scaled(16), 0, scaled(50), 0);
    row->setSpacing(0);
    row->addLayout(start);
    // The equal stretches on both sides of the account label share the free width, which keeps it
    // midway between the two groups rather than at the exact centre of the bar.
    row->addStretch(1);
    row->addWidget(_user);
    row->addStretch(1);
    row->addLayout(end);
    // Below this width the row scrolls instead of squeezing its texts; above it, the resizable
    // scroll area stretches the row to the bar's width.
    _row->setMinimumWidth(scaled(kMinRowWidth));

    _scroll->setWidget(_row);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It scrolls sideways without a bar: a bar would take its height from the 32 of the row
    // and push the texts up, at the terminal's own 1280 wide already.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);

    // The signal reports later changes only, so the label is also filled at once. The label is the
    // connection's context, which ends the connection when the label is destroyed. The observable
    // is captured by reference and must be a member of the view model, not a temporary.
    auto bindText = [this](Observable<QString> &text, QLabel *label) {
        connect(&text, &ObservableBase::changed, label, [label, &text] { label->setText(text()); });
        label->setText(text());
    };
    bindText(_viewModel->cityDateText, _cityDate);
    bindText(_viewModel->cityTimeText, _cityTime);
    // The server time is not bound like the city texts, because its label joins a translated
    // title, the time and the zone label, and may be hidden.
    connect(&_viewModel->serverTimeText, &ObservableBase::changed, this, [this] { refreshServerTime(); });
    connect(&_viewModel->timeZoneVersion, &ObservableBase::changed, this, [this] { refreshServerTime(); });
    connect(&_viewModel->isTimeMapShown, &ObservableBase::changed, this, [this] { refreshArrow(); });
    connect(_viewModel, &BottomStatusBarViewModel::ticked, this, [this] {
        refreshLatency();
        // The zone label appears once a service client has its server information.
        refreshServerTime();
        // The open world clock's times advance with the bar's.
        if (_timeMap)
            _timeMap->update();
    });
    // A saved city reaches an open map through this signal, as does a change that comes from the
    // preferences.
    connect(&_viewModel->selectedCity, &ObservableBase::changed, this, [this] {
        if (_timeMap)
            _timeMap->setModel(_viewModel->selectedCity());
    });
    connect(_latency, &LatencyIndicator::tapped, this, [this] {
        if (accessServersShown())
            hideAccessServers();
        else
            showAccessServers();
    });
    // The dots were given functions that read the session's state, so a change needs no value
    // passed on, just a repaint. qOverload picks the update without arguments.
    connect(&Session::instance(), &Session::tradeServerConnectedChanged, _tradeDots, qOverload<>(&QWidget::update));
    connect(&Session::instance(), &Session::quoteServerConnectedChanged, _quoteDots, qOverload<>(&QWidget::update));
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] {
        retranslate();
        // The city date contains a translated weekday name, so it has to be made again in the new
        // language.
        _viewModel->reloadRightTimeStr();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { restyle(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Back in the foreground, the times are refreshed at once instead of at the next tick,
        // under the same session condition as the tick.
        if (state == Qt::ApplicationActive && Session::instance().canUpdate())
            _viewModel->updateData();
    });

    const UserInfo &user = Session::instance().userInfo();
    // Written once, as account@host; the later refreshes of the bar change this label's font but
    // not its text.
    _user->setText(user.defaultAccount + QLatin1Char('@') + user.hostUrl);
    retranslate();
    restyle();
    refreshArrow();
    refreshLatency();
    // Started after the connections are made, so that the texts filled by its first initTime reach
    // the labels through them.
    _viewModel->start();
    refreshServerTime();
    // The latency model runs its rounds while the bar lives.
    AccessServerViewModel::followStatusBar(this, accessServers());
    Log::d(QStringLiteral("_BottomStatusBarWidgetState--initState StatusBar@") + QString::number(quintptr(this)));
}

BottomStatusBarWidget::~BottomStatusBarWidget()
{
    // This hide is the class's own and closes the world clock. It also sets a flag in the view
    // model, so it has to run while that object still exists.
    hide();
    hideAccessServers();
    _viewModel->clear();
    Log::d(QStringLiteral("_BottomStatusBarWidgetState--dispose StatusBar@") + QString::number(quintptr(this)));
}

void BottomStatusBarWidget::retranslate()
{
    _tradeTitle->setText(translate(QStringLiteral("bottom_status_trade_title")));
    _quoteTitle->setText(translate(QStringLiteral("bottom_status_quote_title")));
    refreshServerTime();
}

void BottomStatusBarWidget::restyle()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QFont font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::displayLarge)].value_or(TextStyle{})).toFont();
    // The ARGB form keeps the colour's transparency in the style sheet.
    const QString background = QtTheme::qColor(theme.scheme.tertiaryContainer).name(QColor::HexArgb);
    // The rules find their widgets by object name, so the names set in the constructor must stay
    // the same as those here.
    setStyleSheet(QStringLiteral("#bottomStatusBar, #bottomStatusBarRow { background: %1; }"
                                 "#bottomStatusBar QScrollArea { background: transparent; border: none; }"
                                 "#bottomStatusBar QLabel { color: %2; background: transparent; }")
                      .arg(background, QtTheme::qColor(theme.tokens[ThemeColor::primaryText]).name(QColor::HexArgb)));
    for (QLabel *label : {_tradeTitle, _quoteTitle, _serverTime, _user, _cityDate, _cityTime})
        label->setFont(font);
    // The arrow's colour is painted into its pixmap and not styled, so a new theme needs a new
    // pixmap.
    refreshArrow();
    update();
}

void BottomStatusBarWidget::refreshServerTime()
{
    const bool shown = AppConfigs::instance().showServerTime;
    // The gap goes with the text; left visible, it would leave an empty stretch behind the quote
    // dots.
    _serverTimeGap->setVisible(shown);
    _serverTime->setVisible(shown);
    if (!shown)
        return;
    // An example is the title, two blanks and "07:00 UTC-5". Without a service client the zone
    // part is empty.
    _serverTime->setText(translate(QStringLiteral("bottom_status_server_time")) + QStringLiteral("  ") +
                         _viewModel->serverTimeText() + QLatin1Char(' ') + _viewModel->displayTimeZone());
}

void BottomStatusBarWidget::refreshArrow()
{
    const int side = scaled(22);
    // The picture is requested in device pixels and then marked with the ratio: a side of 22 at
    // ratio 2 loads 44 pixels and still takes up 22 on the bar.
    const QImage image = ImageCache::instance().asset(_viewModel->isTimeMapShown() ? kArrowDown : kArrowUp,
                                                      QSize(side, side) * devicePixelRatioF());
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A picture that failed to load is null and cannot be painted on, so the tint is skipped and
    // the arrow stays blank at its usual size.
    if (!tinted.isNull()) {
        QPainter painter(&tinted);
        // SourceIn keeps the picture's alpha and replaces its colour, so the fill tints the
        // arrow's shape and not the whole square. It needs the alpha channel that the conversion
        // above provides.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::sectionHeaderIcon]));
    }
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    _arrow->setPixmap(pixmap);
    _arrow->setFixedSize(side, side);
}

AccessServerViewModel *BottomStatusBarWidget::accessServers() const
{
    // A bar ticking on after the sign-out must not make a model for a session that is gone.
    return _session && Session::instance().loginDone ? _session->accessServerViewModel() : nullptr;
}

void BottomStatusBarWidget::refreshLatency()
{
    AccessServerViewModel *model = accessServers();
    // After the sign-out there is no model, and the indicator is given 0.
    _latency->setLatencyMs(model ? model->currentAccessServer().latencyMs : 0);
}

bool BottomStatusBarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _arrow && event->type() == QEvent::MouseButtonRelease) {
        // This call opens the world clock and does not show the bar. The open layer covers the
        // window, arrow included, so the next tap lands on the layer and closes it.
        show(this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BottomStatusBarWidget::show(QWidget *)
{
    if (_timeMapEntry)
        return;
    OverlayHost *host = OverlayHost::of(this);
    // Checked before the map is created, so without a host no widget is left without an owner.
    if (!host)
        return;
    QPointer<BottomStatusBarWidget> self(this);
    auto *map = new TimeMapWidget(_viewModel->selectedCity(), [self](const TimeMapModel &city) {
        if (!self)
            return;
        // The city changes here only once the server has accepted the save. The bar is checked
        // again inside, since it may have gone while the save was under way.
        self->_viewModel->saveTimeModel(city, [self, city] {
            if (!self)
                return;
            // Set before the reload, which reads the selected city for its texts.
            self->_viewModel->selectedCity.set(city);
            self->_viewModel->reloadRightTimeStr();
        });
    });
    _timeMap = map;
    auto *layer = new BarPopupLayer(map, true, [self] {
        if (self)
            self->hide();
    });
    _timeMapEntry = layer;
    host->insertEntry(layer, OverlayHost::Anchor::fill);
    _viewModel->isTimeMapShown.set(true);
}

void BottomStatusBarWidget::hide()
{
    if (_timeMapEntry) {
        // The host is looked up from the entry itself. Without one the entry is deleted later and
        // not at once, because the call can come from the layer's own mouse handler.
        if (OverlayHost *host = OverlayHost::of(_timeMapEntry))
            host->removeEntry(_timeMapEntry);
        else
            _timeMapEntry->deleteLater();
    }
    // Clearing both pointers lets the next show build a new map and stops the tick from updating
    // the old one.
    _timeMapEntry = nullptr;
    _timeMap = nullptr;
    _viewModel->isTimeMapShown.set(false);
}

void BottomStatusBarWidget::showAccessServers()
{
    if (_accessServersOpen)
        return;
    // The open state is a flag of its own and not derived from the entry, so the toggle and the
    // signal also work where no overlay host is found.
    _accessServersOpen = true;
    QPointer<BottomStatusBarWidget> self(this);
    OverlayHost *host = OverlayHost::of(this);
    if (host) {
        auto close = [self] {
            if (self)
                self->hideAccessServers();
        };
        // The list and the layer share one close function, so a close from within the list and a
        // tap outside it take the same path.
        QWidget *list = AccessServerViewModel::makeList(accessServers(), close);
        auto *layer = new BarPopupLayer(list, false, close);
        _accessServersEntry = layer;
        host->insertEntry(layer, OverlayHost::Anchor::fill);
    }
    emit accessServersShownChanged(true);
}

void BottomStatusBarWidget::hideAccessServers()
{
    // The earlier state is kept because the destructor also calls this with nothing open; false is
    // sent only after a true. The flag and the entry are reset before the signal, so a listener
    // sees the list as closed.
    const bool wasShown = _accessServersOpen;
    _accessServersOpen = false;
    if (_accessServersEntry) {
        if (OverlayHost *host = OverlayHost::of(_accessServersEntry))
            host->removeEntry(_accessServersEntry);
        else
            _accessServersEntry->deleteLater();
    }
    _accessServersEntry = nullptr;
    if (wasShown)
        emit accessServersShownChanged(false);
}
