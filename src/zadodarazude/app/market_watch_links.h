#pragma once

// Connects the market watch's view model to the main window: GlobalDataManager makes the real
// view model under its tag, and the view model reaches the chart panel of the open main window.
void installMarketWatchLinks();
