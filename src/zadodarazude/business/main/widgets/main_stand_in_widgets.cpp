#include "business/main/widgets/main_stand_in_widgets.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"
#include "business/market_watch_controls/widgets/shaped_label.h"

#include "business/market_watch/state/trade_view_model_desktop.h"
#include "bridge/business_manager.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>

// The label draws its one line from the text cache: the pane's prices move with each quote, and
// QLabel shaped the whole line on every paint.
ChartPanelStandIn::ChartPanelStandIn(QWidget *parent) : ChartPanelView(parent), _text(new ShapedLabel(this))
{
    setObjectName(QStringLiteral("chartPanelStandIn"));
    setFrameShape(QFrame::StyledPanel);
    _layout = new QVBoxLayout(this);
    _layout->addWidget(_text, 0, Qt::AlignTop | Qt::AlignLeading);
    _text->installEventFilter(this);
}

bool ChartPanelStandIn::eventFilter(QObject *watched, QEvent *event)
{
    // A new font or style can change the lines' height, a new direction where they start.
    const QEvent::Type type = event->type();
    if (watched == _text && !_measuring && !_text->text().isNull()
        && (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::LayoutDirectionChange)) {
        _measured = false;
        setText(_text->text());
    }
    return QFrame::eventFilter(watched, event);
}

void ChartPanelStandIn::paintEvent(QPaintEvent *event)
{
    // New prices repaint the label alone, inside the panel's border: the frame a style draws
    // along that border (one no style sheet rule restyles) has no pixel there, and drawing it
    // into the label's strip cost about 40k instructions a quote.
    if (!testAttribute(Qt::WA_StyleSheetTarget)) {
        const int border = frameWidth();
        const QRect inside = frameRect().marginsRemoved(QMargins(border, border, border, border));
        if ((event->region() - inside).isEmpty())
            return;
    }
    QFrame::paintEvent(event);
}

void ChartPanelStandIn::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitText();
}

void ChartPanelStandIn::setText(const QString &text)
{
    // The label's height follows its lines, which new prices leave as they are; its width would
    // follow the prices, and a label sized by its text makes the layout measure the text again
    // on every change. Where its lines start at the room's left (the panel and the text both
    // left to right) the label is fixed to the size the layout would give it, the room's width
    // (a longer text is clipped there as before) over the lines' height: a fixed size spares the
    // layout, so a new price only repaints the label. Otherwise the layout places the lines
    // by their width, as it did.
    if (layoutDirection() != Qt::LeftToRight || text.isRightToLeft()) {
        _measured = false;
        if (_text->minimumSize() != QSize(0, 0) || _text->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
            _text->setMinimumSize(0, 0);
            _text->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        _text->setText(text);
        return;
    }
    QString shape = text;
    for (QChar &c : shape)
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',')
            c = u'0';
    if (!_measured || shape != _measuredShape) {
        _measuredShape = shape;
        _measuring = true;
        _text->setMinimumSize(0, 0);
        _text->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _text->setText(text);
        _textHeight = _text->sizeHint().height();
        _measuring = false;
        _measured = true;
        fitText();
        return;
    }
    _text->setText(text);
}

void ChartPanelStandIn::fitText()
{
    if (!_measured)
        return;
    const QRect room = contentsRect().marginsRemoved(_layout->contentsMargins());
    _text->setFixedSize(std::max(0, room.width()), std::clamp(room.height(), 0, _textHeight));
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
        for (const auto &[index, pane] : _model->charts.multiChart) {
            QString line = QString::number(index + 1) + QStringLiteral("  ") + pane->sym();
            const auto row = _model->symbolModels.find(index);
            if (row != _model->symbolModels.end() && row->second && !row->second->value().askText.isEmpty())
                line += QStringLiteral("  ") + row->second->value().bidText + QStringLiteral(" / ")
                        + row->second->value().askText;
            lines << line;
        }
    setText(lines.join(QLatin1Char('\n')));
}
