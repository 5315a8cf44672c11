#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>

class GlobalDataManager;
class QWidget;

// Lets a market watch row be dragged onto the chart: while the pointer moves the panel model
// shows the symbol's bubble, and a release over the chart area puts the symbol into the pane
// under the pointer (MainDataModel::changeSymbol with the drop point). A press and release
// without movement is a tap (selectAction). Installed on the row; dies with it. UI thread.
class DragSymbolToChartGestureDetector final : public QObject
{
    Q_OBJECT
public:
    // session: the signed-in session's scope, whose panel model shows the drag and whose chart
    // takes the drop; after the sign-out a drag does nothing.
    DragSymbolToChartGestureDetector(GlobalDataManager *session, QWidget *row, QString symbol);

    std::function<void()> selectAction;
    // For a list painting many rows in one widget: the symbol under a press (local position);
    // an empty text starts no drag.
    std::function<QString(QPointF local)> symbolAt;
    bool enabled = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointF windowPosition(QPointF global) const;

    QPointer<GlobalDataManager> _session;
    QPointer<QWidget> _row;
    QString _symbol;
    QPointF _pressGlobal;
    bool _pressed = false;
    bool _panning = false;
};
