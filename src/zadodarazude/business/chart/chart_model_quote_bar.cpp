// ChartModel: the quote bar pushed at every quote of the pane's symbol, the staleness check and
// reload that each quote drives, and the report of a silent live-bar stream.
#include "business/chart/chart_model.h"

#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

// Does two separate jobs per quote: it draws the quote bar, then checks whether the history needs
// reloading. The second runs even when the quote was not drawn.
void ChartModel::updateChartBarData(const mds::MarketData &quote, int askCode, int bidCode)
{
    if (!quoteBar)
        quoteBar.emplace();
    quoteBar->updateFrom(quote);
    // Quotes of a previous symbol still arriving are never drawn.
    if (quoteBar->valid && quoteBar->symbol == chartData.request.sym) {
        // Both codes must be set before the push, which turns the bar into script text straight
        // away.
        quoteBar->as = askCode;
        quoteBar->bs = bidCode;
        _pushChartData(*quoteBar);
    }
    bool barsMissing = false;
    // While a view query is in flight the detector is not asked, and barsMissing stays false for
    // this quote.
    if (!(_dataCommand && _dataCommand->viewQueryInFlight)) {
        barsMissing = !detector.localBuildDetection(chartConfig, chartTag());
        if (barsMissing)
            reloadRequested = true;
    }
    // A request that cannot run yet keeps its flag, so the next quote tries again.
    if (reloadRequested && _dataCommand && _dataCommand->canExecuteCommands() && !chartData.request.sym.isEmpty()) {
        // Cleared before the call, so a request raised while the reload command runs is not wiped
        // out.
        reloadRequested = false;
        _reloadBarsCommand(chartConfig, modelText() + QStringLiteral("@updateChartBarData"), barsMissing, true);
    }
}

void ChartModel::_pushChartData(const Bar &bar)
{
    if (!canRunJs())
        return;
    runJavaScript(windowFunctionScript(QStringLiteral("pushChartData"), bar.toString(&chartConfig)));
    // Reached only when the script was issued; a page that cannot run scripts neither counts as
    // pushed nor triggers the silence check.
    detector.noteBarPushed();
    _reportIfLiveBarStreamBroken();
}

// Needs live updates, a tagged series with a start time and a symbol; lacking any of these,
// silence proves nothing.
bool ChartModel::liveBarStreamBroken() const
{
    if (!ChartCommand::supportBarUpdate() || updatedTag.isEmpty() || !liveSince)
        return false;
    const std::optional<QString> symbol = currentChartSymbol();
    if (!symbol || symbol->isEmpty())
        return false;
    const qint64 now = _clock.nowMs();
    // A new series first gets the full silence window, even if the last live bar is older than its
    // start. Division drops partial seconds.
    if ((now - *liveSince) / 1000 < kLiveBarSilenceSeconds)
        return false;
    // Once that window has passed, never having received a bar counts as silence too.
    return !lastLiveBarAt || (now - *lastLiveBarAt) / 1000 >= kLiveBarSilenceSeconds;
}

void ChartModel::_reportIfLiveBarStreamBroken()
{
    if (streamBrokenReportTag == updatedTag || !liveBarStreamBroken())
        return;
    // Stored only when the stream is found broken, so a healthy series is checked again at each
    // push but reported once.
    streamBrokenReportTag = updatedTag;
    const QString symbol = currentChartSymbol().value_or(QString());
    const mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    const mds::ChartBarSubscribe *book = client ? client->chartBarSubscribe() : nullptr;
    // Printed when there is no subscription book, to keep "unknown" distinct from a real 0 or
    // false.
    const QString null = QStringLiteral("null");
    Log::e(chartTag() + QStringLiteral(" live bar stream broken: quotes are arriving but no ChartBarUpd for ") + symbol
           + QStringLiteral(" in ") + QString::number(kLiveBarSilenceSeconds) + QStringLiteral("s+ (ever=")
           + (lastLiveBarAt ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", i=")
           + chartConfig.interval + QStringLiteral(", tag=") + updatedTag + QStringLiteral(", holders=")
           + (book ? QString::number(book->holdersFor(symbol)) : null) + QStringLiteral(", subscribed=")
           + (book ? (book->isSubscribed(symbol) ? QStringLiteral("true") : QStringLiteral("false")) : null)
           + QStringLiteral(", failures=") + (book ? QString::number(book->failuresFor(symbol)) : null)
           + QStringLiteral("). The candle now only advances on the next history pull."));
}
