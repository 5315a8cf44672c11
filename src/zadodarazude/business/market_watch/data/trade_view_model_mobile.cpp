/*
 * Finds the view model by its tag and cleans it up while it is still registered, then drops it.
 */
#include "business/market_watch/data/trade_view_model_mobile.h"

#include "ui/view_model_registry.h"

void TradeViewModelMobile::clear()
{
    ViewModelRegistry &registry = ViewModelRegistry::instance();
    if (auto *registered = registry.find<CleanupController>(kTag)) {
        registered->cleanup();
        registry.remove(kTag);
    }
}
