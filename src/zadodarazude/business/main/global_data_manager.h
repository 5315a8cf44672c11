#pragma once

// The holder of the main window's shared managers. The main window adds its managers here
// (account page, settings view model) when it lands; until then it holds nothing.
class GlobalDataManager final
{
public:
    // Clears and drops every held manager.
    void clear() {}
};
