#pragma once

#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/data/place_orders_data_model.h"
#include "foundation/utils/observable.h"
#include "ui/cleanup_controller.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <map>
#include <memory>
#include <optional>

class SymbolModel;

namespace mds {
struct ChartData;
struct MarketData;
} // namespace mds

// The direction marks of a pane's ask and bid cells as the chart's live bar takes them:
// 1 marked up, 2 unmarked, 3 marked down.
struct PaneDirectionCodes {
    int ask = 2;
    int bid = 2;
    friend bool operator==(const PaneDirectionCodes &, const PaneDirectionCodes &) = default;
};

// The live state of one open order form: its symbol, its items, the price model of each chart
// pane and what it follows on the business event bus (chart history, quotes, the sign-in, the
// server's time zone). Registered in the view-model registry under its view model's tag and
// deleted from there when the form closes. The chart page is reached through the protected
// chart steps, which a form without a chart page leaves empty. UI thread.
class PlaceOrdersObserver : public CleanupController
{
    Q_OBJECT
public:
    PlaceOrdersObserver(const QString &symbolName, std::optional<BehaviorType> behavior,
                        std::optional<mds::OrderType> orderType, QObject *parent = nullptr);
    ~PlaceOrdersObserver() override;

    Observable<QString> symbolName{QStringLiteral("--")};
    PlaceOrdersDataModel dataModel;

    // Drops what it listened to before, then follows chart history, quotes, the connection
    // status and the server information.
    virtual void startListenBiz();
    virtual void stopListenBiz();
    // How many of its subscriptions are live.
    virtual int listenerCount() const;

    void onLoginDone();
    // Moves the chart to the server's offset when it shows another one; an offset no zone has
    // leaves the chart where it is.
    virtual void onTimeZoneChanged();
    // True when the quote was of the form's symbol. Prices that are not finite are no prices:
    // the pane keeps the last good ones.
    virtual bool onMarketDataUpdated(const mds::MarketData &quote);
    // The current pane's price model made anew from the symbol.
    void updateRxValBy(const mds::SymbolPtr &symbol);
    // A chart history reply the chart took; result: whether it applied it.
    virtual void onChartHisDataUpdated(const mds::ChartData &chartData, bool result);

    // The form's own price model of a pane; null when the pane has none.
    SymbolModel *paneSymbolModel(int chartIndex) const;
    // The chart's offset from UTC in minutes, as the chart shows times now.
    int chartTimeZoneMinutes() const { return chartTimeZone(); }

    // Offsets a time zone can have, in minutes: UTC-12:00 to UTC+14:00.
    static bool isKnownOffset(int minutes) { return minutes >= -12 * 60 && minutes <= 14 * 60; }

signals:
    // The listeners rebuild.
    void changed();

protected:
    void onCleanup() override;

    // The chart page's steps. The defaults are those of a form without a chart page: the panes'
    // price models are the form's own SymbolModels, and nothing is drawn.
    virtual int currentChartIndex() const { return 0; }
    // The current pane's full-screen flag; none without a pane.
    virtual std::optional<bool> currentChartBig() const { return std::nullopt; }
    // Applies a quote of the form's symbol to the pane's price model; the codes of its cells,
    // none when the pane has no model.
    virtual std::optional<PaneDirectionCodes> applyQuoteToPane(int chartIndex, const mds::MarketData &quote);
    virtual void setPaneSymbol(int chartIndex, const mds::SymbolPtr &symbol);
    virtual void clearPanes();
    virtual void chartAddAskPriceLine(double price, const QString &symbol);
    virtual void chartRemoveAskPriceLine(std::optional<int> chartIndex);
    // The live bar of each pane that shows the quote's symbol.
    virtual void chartUpdateBarData(const mds::MarketData &quote, std::optional<int> askCode,
                                    std::optional<int> bidCode);
    // Routes a history reply to its pane; whether it applied it.
    virtual bool chartUpdateByHis(const mds::ChartData &chartData);
    virtual void chartReFire(const QString &tag);
    virtual int chartTimeZone() const { return _chartTimeZone; }
    virtual void chartUpdateTimeZone(int minutes) { _chartTimeZone = minutes; }
    virtual void chartClear() {}

private:
    std::map<int, std::shared_ptr<SymbolModel>> _panes;
    mds::EventBus::Subscription _chartHistory;
    mds::EventBus::Subscription _quotes;
    mds::EventBus::Subscription _status;
    mds::EventBus::Subscription _serverInfo;
    int _chartTimeZone;
};
