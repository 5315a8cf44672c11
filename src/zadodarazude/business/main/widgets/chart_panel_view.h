#pragma once

#include <QFrame>

class ListFrames;
class MainDataModel;

// What the chart-and-books panel needs of the chart panel it places above the books: the panes'
// model and the frames to repaint in. A frame, so that a panel that draws its border needs no
// widget of its own for it. UI thread.
class ChartPanelView : public QFrame
{
public:
    // The main window's panes (null: none yet).
    virtual void setModel(MainDataModel *model) = 0;
    // The frames to show the panes' prices at, after the lists in each frame (null: at each quote).
    virtual void setListFrames(ListFrames *frames) = 0;

protected:
    using QFrame::QFrame;
};
