#pragma once

#include "business/main/widgets/chart_panel_view.h"

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class ChartAndBooksPanelModel;
class GlobalDataManager;
class ListFrames;
class MarketWatchPage;
class QLabel;

// The central area of the main window: the market watch column on the start side, the chart
// above the books on the end side, the two splitters between them, the full-window chart, and
// the bubble of a symbol dragged onto the chart. The chart panel and the book panel come from
// the screens above the main area (ChartPanelFactory, BookPanelFactory). Its sizes live in
// ChartAndBooksPanelModel; a change of the window size reaches the model 100 ms after the last
// one. UI thread.
class ChartAndBooksPanel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kResizeDebounceMs = 100;
    static constexpr int kHandle = 5;

    // session: the signed-in session's scope, holding the panel's model, the market watch's view
    // model and the window's chart.
    explicit ChartAndBooksPanel(GlobalDataManager &session, QWidget *parent = nullptr);
    ~ChartAndBooksPanel() override;

    ChartAndBooksPanelModel *model() const { return _model; }
    MarketWatchPage *marketColumn() const { return _market; }
    ChartPanelView *chartPanel() const { return _chart; }
    QWidget *bookPanel() const { return _books; }
    QWidget *marketSplitter() const { return _marketSplitter; }
    QWidget *chartSplitter() const { return _chartSplitter; }
    QWidget *shield() const { return _shield; }
    QLabel *bubble() const { return _bubble; }
    // The frames the chart panel and the expanded rows repaint at, after the lists in each frame.
    ListFrames *listFrames() const { return _frames; }
    bool resizePending() const { return _resizeTimer && _resizeTimer->isActive(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    void scheduleUpdatePosition();
    bool rightToLeft() const;

    QPointer<ChartAndBooksPanelModel> _model;
    MarketWatchPage *_market;
    ChartPanelView *_chart;
    QWidget *_books;
    QWidget *_marketSplitter;
    QWidget *_chartSplitter;
    QWidget *_shield;
    QLabel *_bubble;
    ListFrames *_frames;
    std::unique_ptr<mds::Timer> _resizeTimer;
    bool _layingOut = false;
};
