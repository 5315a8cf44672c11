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

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

ChartPanelStandIn::ChartPanelStandIn(QWidget *parent) : QFrame(parent), _text(new QLabel(this))
{
    setObjectName(QStringLiteral("chartPanelStandIn"));
    setFrameShape(QFrame::StyledPanel);
}

void ChartPanelStandIn::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeText();
}

void ChartPanelStandIn::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange)
        placeText();
}

void ChartPanelStandIn::placeText()
{
    // Where a layout of this frame puts the label: in its margins, at the top leading corner, as
    // large as its text. A layout measures the text again at each new price, as often as the
    // panes quote; left to right, while the lines surely fit, the label takes the whole room
    // instead and shows its text at its top left, the same pixels without measuring. Right to
    // left the label hugs its text at the right, its lines aligned left within it.
    const QStyle *s = style();
    const QMargins margins(s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this),
                           s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
    const QRect room = contentsRect().marginsRemoved(margins);
    _placedLines = _text->text().count(QLatin1Char('\n')) + 1;
    const int lineHeight = _text->fontMetrics().lineSpacing();
    _wholeRoom = layoutDirection() == Qt::LeftToRight && (_placedLines + 1) * lineHeight <= room.height();
    if (_wholeRoom) {
        _text->setAlignment(Qt::AlignTop | Qt::AlignLeading);
        _text->setGeometry(room);
        return;
    }
    _text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QSize size = _text->sizeHint().boundedTo(room.size()).expandedTo(QSize(0, 0));
    _text->setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignTop | Qt::AlignLeading, size, room));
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
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == _text->text())
        return;
    _text->setText(text);
    if (!_wholeRoom || lines.size() != _placedLines)
        placeText();
}

BookPanelStandIn::BookPanelStandIn(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("bookPanelStandIn"));
    setFrameShape(QFrame::StyledPanel);
}
