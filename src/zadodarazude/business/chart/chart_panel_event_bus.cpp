#include "business/chart/chart_panel_event_bus.h"

mds::EventBus &chartPanelEventBus()
{
    static mds::EventBus bus;
    return bus;
}
