/*
 * Filters the mouse events of one row and reports them to the session's panel model as the start,
 * moves, and end or cancel of a symbol drag. A press only records where it happened. A move far
 * enough from there turns it into a drag, and the release ends that drag or, if there was none,
 * runs selectAction. Two flags carry the state between events: _pressed allows a drag to begin,
 * _panning says one is running.
 */
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"

#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"

#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

DragSymbolToChartGestureDetector::DragSymbolToChartGestureDetector(GlobalDataManager *session, QWidget *row,
                                                                   QString symbol)
    : QObject(row), _session(session), _row(row), _symbol(std::move(symbol))
{
    row->installEventFilter(this);
}

QPointF DragSymbolToChartGestureDetector::windowPosition(QPointF global) const
{
    return _row ? QPointF(_row->window()->mapFromGlobal(global.toPoint())) : global;
}

bool DragSymbolToChartGestureDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (!enabled || watched != _row)
        return false;
    // After the sign-out the scope is gone while the rows may still wait for their deletion: a
    // tap still selects, a drag shows nothing.
    ChartAndBooksPanelModel *panel = _session ? _session->chartAndBooksPanelModel() : nullptr;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        _pressed = mouse->button() == Qt::LeftButton;
        // With symbolAt set, each press replaces the constructor's symbol, and the drag keeps it
        // until the release.
        if (symbolAt) {
            _symbol = symbolAt(mouse->position());
            _pressed = _pressed && !_symbol.isEmpty();
        }
        _panning = false;
        _pressGlobal = mouse->globalPosition();
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!_pressed || !panel)
            return false;
        // The distance is horizontal plus vertical: with a start distance of 10, a move by 6 and 4
        // begins the drag, one by 5 and 4 does not.
        if (!_panning && (mouse->globalPosition() - _pressGlobal).manhattanLength() >= QApplication::startDragDistance()) {
            _panning = true;
            // The drag begins at the press point; the update below brings it to the pointer within
            // the same event.
            panel->symbolDragStart(_symbol, windowPosition(_pressGlobal));
        }
        if (_panning)
            panel->symbolDragUpdate(windowPosition(mouse->globalPosition()));
        return _panning;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool wasPanning = std::exchange(_panning, false);
        _pressed = false;
        if (!wasPanning) {
            if (selectAction)
                selectAction();
            return false;
        }
        if (!panel)
            return true;
        const bool rightToLeft = AppConfigs::instance().textDirection == DirectionMode::dRTL;
        // The callback holds the session's QPointer and not this, so it can run after the row and
        // its detector are deleted.
        panel->symbolDragEnd(_symbol, windowPosition(mouse->globalPosition()), rightToLeft,
                             [session = _session](const QString &symbol, QPointF point) {
                                 if (MainDataManager *manager = session ? session->mainDataManager() : nullptr)
                                     if (MainDataModel *chart = manager->dataModel())
                                         chart->changeSymbol(symbol, point);
                             });
        return true;
    }
    case QEvent::Hide:
        // Clearing _pressed as well keeps further moves from reviving the cancelled drag before
        // the next press.
        if (_panning) {
            _panning = false;
            _pressed = false;
            if (panel)
                panel->symbolDragCancel();
        }
        return false;
    default:
        return false;
    }
}
