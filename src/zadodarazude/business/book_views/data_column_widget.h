#pragma once

#include "business/book_views/book_table_widths.h"
#include "business/books/column_sort_model.h"

#include <ravlen_mds/util/event_bus.h>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The title strip of a book table: 35 high (scaled), the leading views, a gap of 8, one title
// per column sized by the table's width rule, a gap of 8, over a bottom divider. A sorted
// column shows its arrow after its title. The title cells are kept and made anew only when the
// number of columns, the theme, the watched widths or the parent width changed, after a title
// tap, and on a language change. A drag or a sideways wheel on the strip scrolls the table.
// UI thread.
class DataColumnWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kHeight = 35;
    static constexpr double kArrow = 15;

    struct Options {
        // Read whenever the cells are made: the columns and their sort states.
        std::function<std::vector<ColumnSortModel>()> columns;
        std::optional<std::vector<double>> widths;
        double cellEndPadding = 0;
        std::vector<QWidget *> leading;  // taken over
        double leadingWidth = 0;
        double parentWidth = 0;
        bool watchWidths = false;
        std::function<void(int column)> onSort;
    };

    explicit DataColumnWidget(Options options, QWidget *parent = nullptr);
    ~DataColumnWidget() override;

    // A new build's parameters, as the table passes them.
    void setParentWidth(double width);
    void setWidths(std::optional<std::vector<double>> widths);
    // Builds again (the book's "header" update): the cells are made anew only on their triggers.
    void rebuild();

    const BookTableWidths &widths() const { return _widths; }
    std::vector<BookTableTitleType> columnTypes() const;
    // The title cells as last made: their rectangles in the strip measured from its start edge,
    // texts and sort states.
    struct TitleCell {
        QRectF rect;
        QString text;
        ColumnSortType sort = ColumnSortType::none;
    };
    const std::vector<TitleCell> &cells() const { return _cells; }
    // Where cell i is shown: in a right-to-left layout the strip starts at its right edge.
    QRectF shownRect(int i) const;
    // How often the cells were made (tests).
    int regenerations() const { return _regenerations; }
    // The column under a point of the strip; -1 outside the titles.
    int columnAt(QPointF pos) const;

signals:
    // The strip was dragged or wheeled sideways by dx pixels (positive: towards the end).
    void scrolled(double dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeLeading();
    void build();
    void regenerate();
    void computeWidths();

    Options _options;
    BookTableWidths _widths;
    std::vector<ColumnSortModel> _columns;
    std::vector<TitleCell> _cells;
    std::optional<std::vector<double>> _keptWidths;
    double _prevParentWidth = 0;
    bool _themeChanged = false;
    int _regenerations = 0;
    QFont _font;
    QColor _textColor;
    QImage _ascend;
    QImage _descend;
    int _pressColumn = -1;
    QPointF _pressPos;
    QPointF _lastPos;
    bool _pressed = false;
    bool _panning = false;
    mds::EventBus::Subscription _settingsEvents;
};
