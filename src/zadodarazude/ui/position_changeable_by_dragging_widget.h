#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// A panel the user drags about the area it fills (a window-sized layer): the child sits at a
// start offset (from the right edge in right-to-left layouts) and a top offset, stays inside the
// area while dragged, and keeps at least 120 px of its start-top corner inside the window when
// the window shrinks. Presses the child does not take reach the outside-tap action (true when
// they fall on the child's rectangle) and, with a dimming colour, stop here. UI thread.
class PositionChangeableByDraggingWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kReachable = 120;

    struct Options {
        QWidget *child = nullptr;  // taken over
        int childWidth = 0;
        int childHeight = 0;
        double initialStart = 0;
        double initialTop = 0;
        std::optional<QColor> dimColor;
        std::function<void(bool)> onOutsideTap;
    };

    explicit PositionChangeableByDraggingWidget(Options options, QWidget *parent = nullptr);

    double startOffset() const { return _x; }
    double topOffset() const { return _y; }
    QWidget *child() const { return _options.child; }
    // The child's rectangle as laid out, in this widget's coordinates.
    QRect childRect() const;
    // The child's new size (content that grows or shrinks); its offsets stay.
    void setChildSize(QSize size);
    // Moves the child by a pointer movement (dx to the right), clamped to the area.
    void dragBy(QPointF delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void keepReachable();
    void placeChild();

    Options _options;
    double _x;
    double _y;
    bool _dragging = false;
    QPointF _lastGlobal;
};
