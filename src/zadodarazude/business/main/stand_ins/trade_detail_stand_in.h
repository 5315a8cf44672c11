#pragma once

#include "business/main/stand_ins/chart_stand_ins.h"

#include "ui/cleanup_controller.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/symbol.h>

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace mds {
struct MarketData;
} // namespace mds

// A clearly minimal stand-in for the order ticket's observer: the ticket's symbol, one price
// record per chart pane, the chart page, and the listening to quotes and symbol lists. The order
// entry screen replaces it with the real observer. UI thread.
class TradeDetailDataModel : public CleanupController
{
    Q_OBJECT
public:
    explicit TradeDetailDataModel(const QString &symbol, QObject *parent = nullptr);
    ~TradeDetailDataModel() override;

    Observable<QString> symbol;
    std::map<int, std::unique_ptr<Observable<ChartPaneSymbol>>> symbolModels;
    MultiChartDataModel charts;

    void startListenBiz();
    void stopListenBiz();
    int listenerCount() const;

    virtual bool onMarketDataUpdated(const mds::MarketData &quote) = 0;
    virtual void onSymbolDataUpdated(const std::vector<mds::SymbolPtr> &symbols) = 0;
    // Moves the ticket's chart to the application's time zone; nothing to move in the stand-in.
    virtual void onTimeZoneChanged() {}

signals:
    void changed();

protected:
    void onCleanup() override { stopListenBiz(); }

private:
    std::vector<mds::EventBus::Subscription> _subscriptions;
};

// A clearly minimal stand-in for the order ticket's view model: its observer's registry tag and
// registration, the title symbol and the clear step. The order entry screen replaces it.
class TradeDetailDataManager
{
public:
    TradeDetailDataManager(const QString &module, const QString &symbol);
    virtual ~TradeDetailDataManager();
    TradeDetailDataManager(const TradeDetailDataManager &) = delete;
    TradeDetailDataManager &operator=(const TradeDetailDataManager &) = delete;

    // module + symbol + the current time in microseconds, raised until no registry entry has it.
    const QString &observerTag() const { return _observerTag; }
    const QString &title() const { return _title; }
    void setTitle(const QString &symbol);

    // Stops the observer's listening and removes its registration.
    virtual void clear();

protected:
    // Creates the observer and registers it under observerTag.
    virtual TradeDetailDataModel *registerInstance(const QString &symbol) = 0;
    virtual void removeInstance();
    // Runs the registration step and starts the observer listening; called by the subclass's
    // constructor, since the step is the subclass's.
    void attach(const QString &symbol);

    QPointer<TradeDetailDataModel> _observer;

private:
    QString _observerTag;
    QString _title;
};
