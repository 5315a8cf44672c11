/*
 * Keeps the state of one order form in step with the business event bus. startListenBiz opens four
 * subscriptions, whose handlers pass chart history, quotes, a finished sign-in and server changes
 * on to overridable chart steps, and stopListenBiz cancels them. A quote of the form's own symbol
 * goes into the current pane's price model first, and the direction codes read from that model
 * then travel with the live bar. The chart steps defined here draw nothing and work on the models
 * in _panes; a subclass with a chart overrides them.
 */
#include "business/place_orders/place_orders_observer.h"

#include "business/market_watch/models/symbol_model.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/time_utils.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/server_info.h>

#include <cmath>

namespace {

int codeOf(PriceType type)
{
    switch (type) {
    case PriceType::up: return 1;
    case PriceType::down: return 3;
    case PriceType::none: break;
    }
    return 2;
}

// Looks at the front level alone, the one whose price is used for the ask line. An empty side
// passes, so it causes no copy of the quote; a front price of NaN or infinity fails.
bool finiteSide(const mds::MDLevels &side)
{
    return side.empty() || std::isfinite(side.front().price);
}

} // namespace

// Nothing is subscribed and no pane has a model yet: quotes arrive after startListenBiz, and
// direction codes exist once setPaneSymbol has run for the pane.
PlaceOrdersObserver::PlaceOrdersObserver(const QString &name, std::optional<BehaviorType> behavior,
                                         std::optional<mds::OrderType> orderType, QObject *parent)
    : CleanupController(parent), _chartTimeZone(TimeUtils::kDefaultTimeZone())
{
    symbolName.set(name);
    dataModel.orderType = orderType;
    dataModel.setBehaviorType(behavior);
}

PlaceOrdersObserver::~PlaceOrdersObserver() = default;

void PlaceOrdersObserver::startListenBiz()
{
    // The qualified name bypasses an override, so a restart cancels just the four subscriptions of
    // this class. What a subclass listens to besides is its own to cancel.
    PlaceOrdersObserver::stopListenBiz();
    mds::EventBus &bus = mds::businessEventBus();
    // The chart takes the reply before the hook runs, so an override of onChartHisDataUpdated
    // finds the chart already updated.
    _chartHistory = bus.subscribe<mds::ChartData>(this, [this](const mds::ChartData &chartData) {
        const bool applied = chartUpdateByHis(chartData);
        onChartHisDataUpdated(chartData, applied);
    });
    _quotes = bus.subscribe<mds::MarketData>(this, [this](const mds::MarketData &quote) { onMarketDataUpdated(quote); });
    _status = bus.subscribe<mds::ConnectionStatus>(this, [this](const mds::ConnectionStatus &status) {
        if (status == mds::ConnectionStatus::loginDone)
            onLoginDone();
    });
    // The event is just the trigger: its content is ignored and the offset is read from AppUtils.
    _serverInfo = bus.subscribe<mds::ServerInfo>(this, [this](const mds::ServerInfo &) { onTimeZoneChanged(); });
}

void PlaceOrdersObserver::stopListenBiz()
{
    _chartHistory.cancel();
    _quotes.cancel();
    _status.cancel();
    _serverInfo.cancel();
}

int PlaceOrdersObserver::listenerCount() const
{
    return int(_chartHistory.active()) + int(_quotes.active()) + int(_status.active()) + int(_serverInfo.active());
}

void PlaceOrdersObserver::onLoginDone()
{
    const QString self = QStringLiteral("%1(0x%2)")
                             .arg(QString::fromLatin1(metaObject()->className()),
                                  QString::number(quintptr(this), 16));
    chartReFire(self + QStringLiteral("@PlaceOrdersObserver.onLoginDone"));
}

void PlaceOrdersObserver::onTimeZoneChanged()
{
    // Both ends of the range pass, -720 and 840, while 841 is ignored. An offset equal to the
    // chart's present one stops here too, which spares the chart a needless update.
    const int minutes = AppUtils::instance().timezone();
    if (!isKnownOffset(minutes) || minutes == chartTimeZone())
        return;
    chartUpdateTimeZone(minutes);
}

bool PlaceOrdersObserver::onMarketDataUpdated(const mds::MarketData &quote)
{
    // Most quotes are of other symbols: a comparison of the names, no copy.
    static const QString noName;
    // A quote without a symbol is compared under an empty name instead of dereferencing null. The
    // static string gives the reference something lasting to bind to.
    const QString &name = quote.symbol ? quote.symbol->code : noName;
    const bool mine = name == symbolName();
    if (!mine) {
        // Another pane may show this symbol, so the chart still gets the quote. No price model was
        // updated for it here, hence no direction codes.
        chartUpdateBarData(quote, std::nullopt, std::nullopt);
        return false;
    }
    // A price that is no number would stand in the ticket and seed its prices: the side is left
    // as the last good quote had it.
    const bool finiteAsk = finiteSide(quote.asks);
    const bool finiteBid = finiteSide(quote.bids);
    // The incoming quote is const and shared with other listeners, so a side can be dropped only
    // in a copy, made just when needed. With an ask of NaN and a bid of 1.1000, the copy has no
    // asks and keeps its bid.
    std::optional<mds::MarketData> cleaned;
    if (!finiteAsk || !finiteBid) {
        cleaned = quote;
        if (!finiteAsk)
            cleaned->asks.clear();
        if (!finiteBid)
            cleaned->bids.clear();
    }
    const mds::MarketData &usable = cleaned ? *cleaned : quote;
    const std::optional<PaneDirectionCodes> codes = applyQuoteToPane(currentChartIndex(), usable);
    // An ask side that is empty or was cleared above gives no price to draw, so the line is not
    // touched. A setting that was never made counts as off.
    if (!usable.asks.empty() && SettingsDataManager::instance().showAskPrice.value_or(false))
        chartAddAskPriceLine(usable.asks.front().price, name);
    chartUpdateBarData(usable, codes ? std::optional(codes->ask) : std::nullopt,
                       codes ? std::optional(codes->bid) : std::nullopt);
    return true;
}

void PlaceOrdersObserver::updateRxValBy(const mds::SymbolPtr &symbol)
{
    // Replaces the model only; symbolName is not changed here, and incoming quotes are still
    // matched against it.
    setPaneSymbol(currentChartIndex(), symbol);
}

void PlaceOrdersObserver::onChartHisDataUpdated(const mds::ChartData &chartData, bool result)
{
    Q_UNUSED(chartData);
    Q_UNUSED(result);
}

SymbolModel *PlaceOrdersObserver::paneSymbolModel(int chartIndex) const
{
    // A lookup with find leaves the map alone, where operator[] would add an empty entry for an
    // unknown pane.
    const auto it = _panes.find(chartIndex);
    return it == _panes.end() ? nullptr : it->second.get();
}

void PlaceOrdersObserver::onCleanup()
{
    // Listening ends first, so nothing set off by the steps below can reach a handler whose state
    // is half cleared.
    stopListenBiz();
    chartClear();
    dataModel.clear();
    clearPanes();
}

std::optional<PaneDirectionCodes> PlaceOrdersObserver::applyQuoteToPane(int chartIndex, const mds::MarketData &quote)
{
    SymbolModel *model = paneSymbolModel(chartIndex);
    if (!model)
        return std::nullopt;
    // The quote must be applied before the codes are read, or they would describe the previous
    // one. An ask marked up and a bid marked down give {1, 3}.
    model->applyQuote(quote);
    return PaneDirectionCodes{codeOf(model->askPrice.priceType), codeOf(model->bidPrice.priceType)};
}

void PlaceOrdersObserver::setPaneSymbol(int chartIndex, const mds::SymbolPtr &symbol)
{
    // The map lets go of the pane's former model here, so a raw pointer got earlier from
    // paneSymbolModel may no longer be valid.
    _panes[chartIndex] = SymbolModel::fromSym(symbol);
}

void PlaceOrdersObserver::clearPanes()
{
    _panes.clear();
}

void PlaceOrdersObserver::chartAddAskPriceLine(double price, const QString &symbol)
{
    Q_UNUSED(price);
    Q_UNUSED(symbol);
}

void PlaceOrdersObserver::chartRemoveAskPriceLine(std::optional<int> chartIndex)
{
    Q_UNUSED(chartIndex);
}

void PlaceOrdersObserver::chartUpdateBarData(const mds::MarketData &quote, std::optional<int> askCode,
                                             std::optional<int> bidCode)
{
    Q_UNUSED(quote);
    Q_UNUSED(askCode);
    Q_UNUSED(bidCode);
}

bool PlaceOrdersObserver::chartUpdateByHis(const mds::ChartData &chartData)
{
    Q_UNUSED(chartData);
    return false;
}

void PlaceOrdersObserver::chartReFire(const QString &tag)
{
    Q_UNUSED(tag);
}
