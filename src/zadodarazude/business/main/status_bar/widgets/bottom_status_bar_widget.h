#pragma once

#include "business/main/status_bar/widgets/time_map_widget.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class AccessServerViewModel;
class BottomStatusBarViewModel;
class GlobalDataManager;
class LatencyIndicator;
class LinkStateDots;
class QScrollArea;

// The one-line bar at the bottom of the main window: the access point's latency, the trade and
// quote links, the server time with its time-zone label, the signed-in user and host, and the
// chosen city's date and time with the arrow that opens the world clock. At least 1300 wide;
// a narrower window scrolls it sideways. UI thread.
class AccessServerViewModel;
class GlobalDataManager;

class BottomStatusBarWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kMinRowWidth = 1300;

    // session: the signed-in session's scope, whose latency model and chart the bar reaches.
    explicit BottomStatusBarWidget(GlobalDataManager *session, QWidget *parent = nullptr);
    ~BottomStatusBarWidget() override;

    BottomStatusBarViewModel *viewModel() const { return _viewModel; }

    // The world clock.
    void show(QWidget *context = nullptr);
    void hide();
    TimeMapWidget *timeMap() const { return _timeMap; }
    // The access-point list.
    void showAccessServers();
    void hideAccessServers();
    bool accessServersShown() const { return _accessServersOpen; }

    // For tests: the parts whose texts and pictures the bar shows.
    QLabel *serverTimeLabel() const { return _serverTime; }
    QLabel *userLabel() const { return _user; }
    QLabel *cityDateLabel() const { return _cityDate; }
    QLabel *cityTimeLabel() const { return _cityTime; }
    QLabel *arrowButton() const { return _arrow; }
    LatencyIndicator *latency() const { return _latency; }
    LinkStateDots *tradeDots() const { return _tradeDots; }
    LinkStateDots *quoteDots() const { return _quoteDots; }
    QScrollArea *scrollArea() const { return _scroll; }
    QWidget *row() const { return _row; }

signals:
    void accessServersShownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void restyle();
    void refreshServerTime();
    void refreshArrow();
    void refreshLatency();
    AccessServerViewModel *accessServers() const;

    QPointer<GlobalDataManager> _session;
    BottomStatusBarViewModel *_viewModel;
    QScrollArea *_scroll;
    QWidget *_row;
    LatencyIndicator *_latency;
    QLabel *_tradeTitle;
    LinkStateDots *_tradeDots;
    QLabel *_quoteTitle;
    LinkStateDots *_quoteDots;
    QWidget *_serverTimeGap;
    QLabel *_serverTime;
    QLabel *_user;
    QLabel *_cityDate;
    QLabel *_cityTime;
    QLabel *_arrow;
    QPointer<QWidget> _timeMapEntry;
    QPointer<TimeMapWidget> _timeMap;
    QPointer<QWidget> _accessServersEntry;
    bool _accessServersOpen = false;
};
