#include "business/main/widgets/main_stand_in_widgets.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"

#include "business/market_watch/state/trade_view_model_desktop.h"
#include "common/mds/business_manager.h"
#include "common/ui/view_model_registry.h"
#include "common/utils/app_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <QLabel>
#include <QVBoxLayout>

MarketWatchColumnStandIn::MarketWatchColumnStandIn(QWidget *parent)
    : QFrame(parent), _count(new QLabel(this)), _rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("marketWatchStandIn"));
    setFrameShape(QFrame::StyledPanel);
    _count->setObjectName(QStringLiteral("rowCount"));
    _rows->setContentsMargins(6, 6, 6, 6);
    _rows->setSpacing(2);
    _rows->addWidget(_count);
    _rows->addStretch(1);
    if (auto *feed = qobject_cast<TradeViewModelDesktop *>(AppUtils::instance().globalData().tradeViewModelDesktop()))
        connect(feed, &TradeViewModelDesktop::changed, this, [this] { reload(); });
}

void MarketWatchColumnStandIn::reload()
{
    // The count line stays first, the stretch last.
    while (_rows->count() > 2) {
        QLayoutItem *item = _rows->takeAt(1);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    _symbols.clear();
    // The holder is asked only while it still exists: a sign-out drops it before this page goes.
    if (auto *feed = qobject_cast<TradeViewModelDesktop *>(
            ViewModelRegistry::instance().findObject(GlobalDataManager::kTradeViewModelDesktopTag))) {
        for (const SymbolModelPtr &symbol : feed->usedSymbolModels()) {
            const QString name = symbol ? symbol->name() : QString();
            if (!name.isEmpty() && !_symbols.contains(name))
                _symbols << name;
        }
    } else if (const mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->symbolDict()) {
        for (const auto &symbol : biz->symbolDict()->allSymbols())
            if (symbol)
                _symbols << symbol->code;
    }
    for (const QString &name : std::as_const(_symbols)) {
        auto *row = new QLabel(name, this);
        row->setObjectName(QStringLiteral("row:") + name);
        new DragSymbolToChartGestureDetector(row, name);
        _rows->insertWidget(_rows->count() - 1, row);
    }
    _count->setText(QStringLiteral("%1 symbols").arg(_symbols.size()));
}

QWidget *MarketWatchColumnStandIn::row(const QString &symbol) const
{
    return findChild<QWidget *>(QStringLiteral("row:") + symbol);
}

ChartPanelStandIn::ChartPanelStandIn(QWidget *parent) : QFrame(parent), _text(new QLabel(this))
{
    setObjectName(QStringLiteral("chartPanelStandIn"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_text, 0, Qt::AlignTop | Qt::AlignLeading);
}

void ChartPanelStandIn::setModel(MainDataModel *model)
{
    if (_model)
        disconnect(_model, nullptr, this, nullptr);
    _model = model;
    if (_model) {
        connect(_model, &MainDataModel::changed, this, [this] { refresh(); });
        connect(_model, &MainDataModel::chartPanelMarketDataUpdated, this, [this] { refresh(); });
    }
    refresh();
}

void ChartPanelStandIn::refresh()
{
    QStringList lines;
    if (_model)
        for (const auto &[index, pane] : _model->charts.panes) {
            QString line = QString::number(index + 1) + QStringLiteral("  ") + pane.symbol;
            if (pane.lastPrice)
                line += QStringLiteral("  ") + pane.lastPrice->bid + QStringLiteral(" / ") + pane.lastPrice->ask;
            lines << line;
        }
    _text->setText(lines.join(QLatin1Char('\n')));
}

BookPanelStandIn::BookPanelStandIn(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("bookPanelStandIn"));
    setFrameShape(QFrame::StyledPanel);
}
