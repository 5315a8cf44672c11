#pragma once

#include "business/book_views/book_action_list_widget.h"
#include "business/book_views/data_column_widget.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class BookTableModel;
class BookTableView;
class GlobalDataManager;
class OverlayVerticalScrollbar;
class QScrollBar;

// The frame of one book table: an optional summary, the title strip with the views laid over
// it, the body of rows in view with the action column pinned at its end edge and the fading
// vertical bar, and a bottom bar while the table is wider than the frame. The strip, the body
// and the bottom bar share one horizontal offset: scrolling any of them moves the other two.
// An empty table shows its strip over the whole height. UI thread.
class DataTableStandardHeader final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kBottomBar = 10;

    struct ActionColumn {
        double width = 0;
        bool outerDivider = false;
        bool itemDivider = false;
        std::function<QWidget *(int index, QWidget *parent)> itemBuilder;
        // Given, the items are reused for the rows scrolling in (see BookActionListWidget).
        std::function<void(QWidget *item, int index)> itemBinder;
        std::function<void(QWidget *item, int index)> itemRefresher;
    };

    struct Options {
        QWidget *summary = nullptr;  // taken over
        // The columns and their sort states, read on every build of the strip.
        std::function<std::vector<ColumnSortModel>()> columns;
        std::optional<std::vector<double>> widths;
        double cellEndPadding = 0;
        std::vector<QWidget *> leading;  // taken over
        double leadingWidth = 0;
        bool watchWidths = false;
        std::function<void(int column)> onSort;
        // Height kept under the strip of an empty table wider than the frame.
        double fillerHeight = 0;
        // Laid over the strip at its end edge, not scrolled; taken over.
        std::vector<QWidget *> headerOverlays;
        // The rows; not taken over.
        BookTableModel *model = nullptr;
        // The session whose chart takes a dragged row's symbol.
        GlobalDataManager *session = nullptr;
        bool draggable = false;
        std::function<void(int row)> onTap;
        std::function<void(int row)> onDoubleTap;
        // The rows in view, on every scroll, resize and reset: what the book refreshes.
        std::function<void(int first, int last)> onVisibleRows;
        std::optional<ActionColumn> actions;
    };

    enum class Region { header, body, bar };

    explicit DataTableStandardHeader(Options options, QWidget *parent = nullptr);
    ~DataTableStandardHeader() override;

    DataColumnWidget *strip() const { return _strip; }
    BookTableView *body() const { return _body; }
    BookActionListWidget *actionList() const { return _actions; }
    OverlayVerticalScrollbar *overlayScrollbar() const { return _vbar; }
    QScrollBar *bottomBar() const { return _bar; }
    QWidget *headerRegion() const { return _headerRegion; }
    QWidget *filler() const { return _filler; }

    void setWidths(std::optional<std::vector<double>> widths);
    // The height kept under the strip of an empty table, for a book whose frame changes height.
    void setFillerHeight(double height);
    // The offsets of the three parts; what one of them reports reaches the other two (a
    // negative offset or one that is not a number is ignored).
    double offset(Region region) const;
    void regionScrolled(Region region, double offset);
    // Moves the strip by dx, as a drag on it does.
    void scrollHeaderBy(double dx);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    void applyWidths();
    void setHeaderOffset(double offset);
    void moveTo(Region region, double offset);
    void placeOverlays();

    Options _options;
    QWidget *_headerRegion;
    QWidget *_headerContent;
    DataColumnWidget *_strip;
    QWidget *_filler;
    BookTableView *_body = nullptr;
    BookActionListWidget *_actions = nullptr;
    OverlayVerticalScrollbar *_vbar = nullptr;
    QScrollBar *_bar;
    double _headerOffset = 0;
    std::array<bool, 3> _syncing{false, false, false};
};
