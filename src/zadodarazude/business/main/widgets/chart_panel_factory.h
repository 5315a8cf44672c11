#pragma once

#include "foundation/utils/context_slot.h"

class ChartPanelView;
class GlobalDataManager;
class QWidget;

// The chart panel of the main window's chart-and-books panel, which the chart screen above the
// main area provides. The market watch reaches the panes' model through ChartPanel; this makes
// the widget that shows them.
class ChartPanelFactory : public ContextSlot<ChartPanelFactory>
{
public:
    virtual ~ChartPanelFactory() = default;
    // A new chart panel of the signed-in session, owned by parent.
    virtual ChartPanelView *makeChartPanel(GlobalDataManager &session, QWidget *parent) = 0;
};
