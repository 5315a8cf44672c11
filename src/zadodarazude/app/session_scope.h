#pragma once

#include "business/main/global_data_manager.h"

#include <memory>

// Owns the signed-in session's scope: the sign-in opens it once the login reply is in (the
// latency model is its first object) and the main window takes its objects from it; the
// sign-out ends it, and with it every session object, in the scope's declared order. A reply of
// an ended session finds nothing: widgets that outlive the scope hold it through QPointers. The
// next sign-in opens a new scope. Filled into the SessionScope slot by AppContext. UI thread.
class SessionScopeHolder final : public SessionScope
{
public:
    SessionScopeHolder();
    ~SessionScopeHolder() override;

    // The makers of the session's objects: the real class where its screen is built, else the
    // stand-in that app/screen_slots.h lists.
    static GlobalDataManager::Makers makers();

    // The open session's scope; null between a sign-out and the next sign-in.
    GlobalDataManager *current() const { return _current.get(); }
    // The open session's scope, opened now when none is.
    GlobalDataManager &open();

    void stopAccessServer() override;
    void end() override;

private:
    std::unique_ptr<GlobalDataManager> _current;
};
