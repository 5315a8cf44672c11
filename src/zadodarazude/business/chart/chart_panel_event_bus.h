#pragma once

#include <ravlen_mds/util/event_bus.h>

// The chart panel's trade requests on their way to the books: ChartPanelOrder and
// ChartPanelTicket records (chart_panel_books.h) whose action says what the trader did to a
// line on the chart page. The book data managers listen; the chart page model fires. Any area
// above the market watch may include it.
mds::EventBus &chartPanelEventBus();
