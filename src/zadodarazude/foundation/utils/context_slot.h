#pragma once

class AppContext;

// A place where a lower layer or a screen area reaches something that lives above it. The
// lower layer declares a small interface deriving from ContextSlot<Interface> and calls
// Interface::filled(); the composition root (app/AppContext) fills every slot when the
// application is composed and empties them when it goes. Only AppContext fills a slot: a test
// that needs one filled builds the same composition as the terminal. UI thread.
template <class Interface>
class ContextSlot
{
public:
    // What the composition root put in; null while the application is not composed.
    static Interface *filled() { return _filled; }

protected:
    ContextSlot() = default;
    ~ContextSlot() = default;

private:
    friend class AppContext;
    static inline Interface *_filled = nullptr;
};
