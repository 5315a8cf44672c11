#pragma once

#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/order_limit_stop_type.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PlaceOrderLimitStopWidget;
class PlaceOrderMarketWidget;
class PlaceOrderThresholdWidget;
class PlaceOrderViewHeightModel;
class PlaceOrdersPositionedContainer;
class SymbolSettingsDataManager;
class TradeDetailDataManager;

// The floating order ticket of one symbol: a draggable panel with a tab per order type (market,
// limit, stop and, where the account trades net positions, threshold). It owns the ticket's
// view model and the loader of the symbol's back-office setting; its pages only use them. A
// tab's choice sets the ticket data model's behaviour and order type before that tab's page is
// built, so each page reads the items of its own order type; a page is built when its tab is
// first shown and kept while the panel is open. The panel takes the selected tab's height.
// UI thread.
class PlaceOrderEntryWidget final : public QWidget
{
    Q_OBJECT
public:
    using ViewModelMaker = std::function<std::unique_ptr<TradeDetailDataManager>(const QString &symbol)>;

    struct Options {
        QString symbolName;
        // Makes the ticket's view model for a symbol; none: a plain ticket view model.
        ViewModelMaker makeViewModel;
        // The market watch's names for the symbol lists, and the settings' order section.
        std::function<QStringList()> symbolNames;
        std::function<void()> onOpenSettings;
        // The close icon.
        std::function<void()> onClose;
    };

    // What a pending-order page is given.
    struct PageArgs {
        TradeDetailDataManager *viewModel = nullptr;
        PlaceOrderViewHeightModel *heightModel = nullptr;
        std::function<void()> onHeightChanged;
        std::function<void(const QString &)> onSymbolChanged;
        OrderLimitStopType limitStopType = OrderLimitStopType::limit;
        double initialMargin = 0;
        int lotSize = 0;
    };

    // session: the execution mode and what the pages read; the composition's when none.
    explicit PlaceOrderEntryWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                   QWidget *parent = nullptr);
    ~PlaceOrderEntryWidget() override;

    // The symbol-changed callback every page's symbol selector calls.
    void onSymbolChanged(const QString &symbol);
    // The main window's quote pass for the ticket's symbol: the market page's margin tip and
    // estimates follow the live quote.
    void marketDataUpdated();
    // The close icon's action, for an owner that places the panel after making it.
    void setOnClose(std::function<void()> onClose) { _options.onClose = std::move(onClose); }
    // A tab is chosen (also by a tap on it).
    void selectTab(int index);

    int selectedIndex() const { return _selected; }
    const QStringList &titles() const { return _titles; }
    int tabCount() const { return int(_heightModels.size()); }
    PlaceOrderViewHeightModel *heightModel(int index) const;
    // The content height of the selected tab, as the panel takes it.
    int contentHeight() const;
    // The page of a tab, null until its tab has been shown.
    QWidget *page(int index) const;
    PlaceOrderMarketWidget *marketPage() const { return _marketPage; }
    // The limit (or stop) tab's page, once built.
    PlaceOrderLimitStopWidget *limitStopPage(OrderLimitStopType type) const;
    PlaceOrderThresholdWidget *thresholdPage() const { return _thresholdPage; }
    TradeDetailDataManager *viewModel() const { return _manager.get(); }
    SymbolSettingsDataManager *symbolSettings() const { return _symbolSettings.get(); }
    PlaceOrdersPositionedContainer *container() const { return _container; }
    QString symbol() const;
    // The symbol setting's values the pages get: 0 while none is loaded.
    double initialMargin() const;
    int lotSize() const;

private:
    void onTabChanged(int index);
    void applyTab(int index);
    void buildPage(int index);
    void redraw();
    QWidget *buildLimitStopPage(const PageArgs &args);
    QWidget *buildThresholdPage(const PageArgs &args);

    Options _options;
    PlaceOrdersSession *_session;
    int _selected = 0;
    QStringList _titles;
    std::vector<std::unique_ptr<PlaceOrderViewHeightModel>> _heightModels;
    std::unique_ptr<TradeDetailDataManager> _manager;
    std::unique_ptr<SymbolSettingsDataManager> _symbolSettings;
    PlaceOrdersPositionedContainer *_container = nullptr;
    QList<QWidget *> _holders;  // one per tab; a page goes in when its tab is first shown
    QList<QPointer<QWidget>> _pages;
    PlaceOrderMarketWidget *_marketPage = nullptr;  // the market tab's page, once built
    PlaceOrderLimitStopWidget *_limitPage = nullptr;
    PlaceOrderLimitStopWidget *_stopPage = nullptr;
    PlaceOrderThresholdWidget *_thresholdPage = nullptr;
};
