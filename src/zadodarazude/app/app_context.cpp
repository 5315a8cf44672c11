/*
 * Fills the slots area by area at construction; at destruction it ends the session, then empties
 * the slots in reverse order while the implementations in _owned still exist.
 */
#include "app/app_context.h"

#include "app/session_scope.h"

namespace {

AppContext *g_current = nullptr;

} // namespace

AppContext::AppContext()
{
    Q_ASSERT(!g_current);
    g_current = this;
    // Must come before the compose steps: composeBridge and composeMain dereference it.
    _sessionScope = &own<SessionScopeHolder>();
    composeLowerLayers();
    composeBridge();
    composePages();
    composeSign();
    composeMain();
    composeMarketWatch();
}

AppContext::~AppContext()
{
    // The session's objects go before the slots they may still call through.
    _sessionScope->end();
    for (auto slot = _slots.rbegin(); slot != _slots.rend(); ++slot)
        slot->empty();
    g_current = nullptr;
}

AppContext *AppContext::current()
{
    return g_current;
}

std::vector<AppContext::SlotState> AppContext::slotStates() const
{
    std::vector<SlotState> states;
    states.reserve(_slots.size());
    for (const Slot &slot : _slots)
        states.push_back({slot.name, slot.isFilled(), slot.filling, slot.implementation});
    return states;
}
