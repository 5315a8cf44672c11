#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// The edition's application-wide switches; a lazily created singleton. The white-label and
// sign-in settings fill it.
class AppConfigs final
{
public:
    static AppConfigs &instance()
    {
        static AppConfigs configs;
        return configs;
    }

    // Server kind: 0 the platform's own server, 4 MetaTrader 4, 5 MetaTrader 5.
    int protocol = 0;
    bool enableL2 = true;
    bool userSavesLogs = false;
    bool userMayViewLogs = false;

    // The absolute value of the setting, at most 1000 ms.
    int quoteThrottleMs() const { return std::min(std::abs(_quoteThrottleSetting), 1000); }
    void setQuoteThrottleSetting(int value) { _quoteThrottleSetting = value; }

    bool saveLogs() const { return userSavesLogs || userMayViewLogs; }

private:
    AppConfigs() = default;
    int _quoteThrottleSetting = 0;
};
