#include "business/main/widgets/main_stand_in_widgets.h"

#include "business/main/main_data_model.h"
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"

#include "common/mds/business_manager.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <QLabel>
#include <QVBoxLayout>

MarketWatchColumnStandIn::MarketWatchColumnStandIn(QWidget *parent) : QFrame(parent), _rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("marketWatchStandIn"));
    setFrameShape(QFrame::StyledPanel);
    _rows->setContentsMargins(6, 6, 6, 6);
    _rows->setSpacing(2);
    _rows->addStretch(1);
}

void MarketWatchColumnStandIn::reload()
{
    while (_rows->count() > 1) {
        QLayoutItem *item = _rows->takeAt(0);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    _symbols.clear();
    const mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (!biz || !biz->symbolDict())
        return;
    for (const auto &symbol : biz->symbolDict()->allSymbols()) {
        if (!symbol)
            continue;
        auto *row = new QLabel(symbol->code, this);
        row->setObjectName(QStringLiteral("row:") + symbol->code);
        new DragSymbolToChartGestureDetector(row, symbol->code);
        _rows->insertWidget(_rows->count() - 1, row);
        _symbols << symbol->code;
    }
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
