#pragma once

#include "business/chart/chart_model.h"

#include <ravlen_mds/business/chart/chart_bar.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The model of one pane of the chart page: its symbol and configuration, the page messages of
// one pane, the pane's stored drawings and indicator configurations pushed into the page, the
// symbol's display name kept up to date on the page, and the pane's live-bar push state. The
// page model creates the panes, routes their messages and closes them. UI thread.
class ChartDataModel final : public ChartModel
{
public:
    // What the page model attaches to each pane.
    struct Hooks {
        std::function<void()> onPaneChanged;
        std::function<bool(const QString &symbol)> isDrawingFresh;
        std::function<void(const QString &symbol)> touchDrawing;
    };
    // (handled, layoutChanged)
    using MessageResult = std::pair<bool, bool>;

    explicit ChartDataModel(ChartConfig config, mds::Clock &clock = mds::Clock::instance());
    ~ChartDataModel() override;

    // A pane of page with its own copy of config (the environment's defaults without one): it
    // takes the page's controller, ready flags, big-chart flag and scheduler; its first symbol
    // tells nobody.
    static std::unique_ptr<ChartDataModel> fromMultiChartModel(int chartIndex, const QString &symbol,
                                                               const ChartModel &page, const ChartConfig *config,
                                                               Hooks hooks, mds::Clock &clock = mds::Clock::instance());

    const QString &sym() const { return _sym; }
    // A new symbol forgets the last pushed bar, drops the queued pushes and tells onPaneChanged.
    void setSym(const QString &value);
    // The page closed the pane: it is cleared (again when already closed) and a pane that was
    // open tells onPaneChanged.
    void setChartClosed(bool value) override;
    void clear() override;
    std::optional<QString> currentChartSymbol() const override;
    // The pane's entry in the stored layout.
    Json toMap() const;

    MessageResult onMessageReceived(const QString &raw, const Json &message);

    // Whether a history message belongs to this pane.
    bool isHisReqChart(const mds::ChartData &message) const;
    bool isLoadingMore(const mds::ChartData &message) const override;

    // The page's history messages; a message of the wrong shape throws MalformedMessage.
    bool _onLoadHistory(const QString &raw, const Json &value);
    void _onLoadMore(const QString &raw, const Json &message);
    void _onChartBarsMissing(const QString &raw, const Json &value);
    void _onChartTypeChanged(const QString &raw, const Json &value);
    void _onDateRangeChanged(const QString &raw, const Json &value);
    bool _onSeriesShapeChanged(const QString &raw, const Json &value);
    void _onChartDataLoaded();
    void _reloadChartBars(const Json &value, bool fromWatchdog) override;

    QCoro::Task<> loadDrawings(QString symbol);
    void onChartLoaded(const QString &frm = {}) override;
    // The largest indicator configuration the page may store.
    static constexpr qsizetype kMaxIndicatorBytes = qsizetype(1) << 20;
    bool handleIndicator(const QString &type, const Json &data, CallBack callBack = {});
    void saveStudyToLocal(const QString &indicators);
    void pushDisplayName(const QString &reason);

    std::function<void()> onPaneChanged;
    std::function<bool(const QString &symbol)> isDrawingFresh;
    std::function<void(const QString &symbol)> touchDrawing;

    // Live bars. One bar-engine result of the pane's symbol: fromQuote when a quote built it
    // rather than a server bar update, minute the first minute it touched. The bars the page
    // does not hold yet go out with pushChartBarUpd; a tail longer than kMaxLiveTail turns
    // into a history reload instead.
    void pushLiveBar(bool fromQuote, std::optional<qint64> minute);
    // False when the page already holds exactly this bar of the present series.
    bool claimLiveBarPush(const mds::ChartBar &bar);
    static constexpr std::size_t kMaxLiveTail = 120;
    // A new bucket reaches the page no sooner than this after the previous push.
    static constexpr qint64 kBarUpdSpacingMs = 100;
    // "1W" bars go out one day later: the page counts weeks from Monday.
    static constexpr qint64 kWeeklyPushShiftMs = 86400000;
    // The page's object of one live bar (its wire time is its "time").
    Json liveBarWire(const mds::ChartBar &bar) const;

    // Live-bar push state.
    std::optional<mds::ChartBar> lastPushedBar;
    QString lastPushedTag;
    std::vector<std::pair<qint64, Json>> pendingBarUpds;  // by wire time, in first-insertion order
    std::unique_ptr<mds::Timer> barUpdFlushTimer;
    std::optional<qint64> lastSentBarTime;
    std::optional<qint64> lastSentAt;
    void _dropPendingBarUpd();

    using WireBars = std::vector<std::pair<qint64, Json>>;
    void _pushLiveTail(const std::vector<mds::ChartBar> &tail);
    void _pushChartBarUpd(const std::vector<mds::ChartBar> &bars);
    void _sendOrQueueBarUpd(WireBars list);
    qint64 _gapBeforeBarUpd(const WireBars &list) const;
    void _queueBarUpd(const WireBars &list);
    void _flushBarUpd();
    void _sendBarUpd(const WireBars &list, bool flushed = false);

protected:
    void _onWrapperBecameLoaded() override { onChartLoaded(); }
    void _onChartBecameReady() override;

private:
    void _onTVReady(const QString &raw, const Json &value);
    void _onIndicatorSaved(const QString &raw, const Json &value);
    void _handleIndicator();

    QString _sym;
};
