#pragma once

#include <QPointer>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>

class BookTableModel;
class BookTableRowDelegate;
class DragSymbolToChartGestureDetector;
class GlobalDataManager;

// The body of a book table on Qt's model/view: rows in fixed slots 45 high (scaled), so that no
// row is measured to place the others and only the rows in view are asked for and painted. Tells
// the first and last row in view on every scroll, resize and reset. A tap or double tap acts on
// the row it began on, and on none when the rows were replaced in between. With a session, a
// row's symbol can be dragged onto the chart. UI thread.
class BookTableView final : public QTableView
{
    Q_OBJECT
public:
    static constexpr double kRowExtent = 45;

    BookTableView(BookTableModel *model, GlobalDataManager *session, QWidget *parent = nullptr);
    ~BookTableView() override;

    BookTableModel *tableModel() const { return _model; }
    BookTableRowDelegate *rowDelegate() const { return _delegate; }

    // The row slot's height in pixels at the interface scale.
    int rowSlot() const;
    // Sets the slots of the columns (the first and last with the gaps and leading room around
    // the cells).
    void setSectionWidths(const std::vector<double> &widths);
    // The first and last row in view, (-1, -1) without rows.
    std::pair<int, int> visibleRows() const;
    // Bumped whenever the rows are replaced: a gesture begun under another generation acts on
    // no row.
    quint64 generation() const { return _generation; }

    std::function<void(int row)> onTap;
    std::function<void(int row)> onDoubleTap;
    // Called with the rows in view on every scroll, resize and reset.
    std::function<void(int first, int last)> onVisibleRows;
    void setDraggable(bool draggable);
    bool draggable() const { return _draggable; }

signals:
    void verticalOffsetChanged(int offset);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void changeEvent(QEvent *event) override;

private:
    void applySlot();
    void replaced();
    void tellVisible();

    BookTableModel *_model;
    BookTableRowDelegate *_delegate;
    QPointer<GlobalDataManager> _session;
    DragSymbolToChartGestureDetector *_drag = nullptr;
    bool _draggable = false;
    quint64 _generation = 0;
    int _pressRow = -1;
    quint64 _pressGeneration = 0;
    // The row of the last completed tap, which a double click must land on too.
    int _tapRow = -1;
    quint64 _tapGeneration = 0;
    bool _pressed = false;
};
