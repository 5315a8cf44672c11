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
        connect(_model, &MainDataModel::chartPanelMarketDataUpdated, this, [this] { pricesChanged(); });
    }
    refresh();
}

void ChartPanelStandIn::setListFrames(ListFrames *frames)
{
    if (_frames == frames)
        return;
    if (_frames)
        disconnect(_frames, nullptr, this, nullptr);
    _frames = frames;
    if (_frames)
        connect(_frames, &ListFrames::framed, this, [this] {
            if (_marked)
                refresh();
        });
    if (_marked)
        refresh();
}

void ChartPanelStandIn::pricesChanged()
{
    // The pane's symbol quotes as often as a row of the list; its label repaints in the list's
    // frame instead of flushing the window between two of them.
    if (!_frames) {
        refresh();
        return;
    }
    _marked = true;
    _frames->request();
}

void ChartPanelStandIn::refresh()
{
    _marked = false;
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
