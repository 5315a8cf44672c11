#pragma once

#include "simserver/sim_server.h"

#include <optional>
#include <utility>
#include <vector>

namespace simserver {

// The back office's symbol settings and the trading server's weekly schedule on a SimServer,
// as the symbol detail panel asks for them, with request counters the tests read. By default
// every symbol gets demo settings (forex-like figures, trading round the clock Monday to Friday)
// and the schedule answers with a week. Test tooling; must not outlive its server, which may
// outlive it: its paths go with it.
class SymbolDetailRoutes final
{
public:
    static constexpr const char *kSettingsPath = "/v1/options/symbolSetting2";
    static constexpr const char *kSchedulePath = "/v1/RTSRQSAPI";

    explicit SymbolDetailRoutes(SimServer &server);
    ~SymbolDetailRoutes();
    SymbolDetailRoutes(const SymbolDetailRoutes &) = delete;
    SymbolDetailRoutes &operator=(const SymbolDetailRoutes &) = delete;

    // The demo "data" for a symbol: its "Symbol" record, "SwapSchedule" and "TradeSchedule".
    static Json demoSettings(const QString &symbol);
    // One day's hour texts "0".."23" from start-end texts per hour ("00:00-59:59" whole).
    static Json tradeDay(int day, const std::vector<std::pair<int, QString>> &openHours);
    // The demo schedule reply: {"responseData": "<JSON text with TradingSchedule>"}.
    static Json demoSchedule();

    // The whole settings body instead of the demo's (none: never answered).
    void setSettingsBody(std::optional<Json> body) { _settingsBody = std::move(body); _customSettings = true; }
    void setScheduleBody(std::optional<Json> body) { _scheduleBody = std::move(body); }

    int settingsRequests() const { return _settingsRequests; }
    int scheduleRequests() const { return _scheduleRequests; }
    const Json &lastSchedulePost() const { return _lastSchedulePost; }

private:
    SimServer &_server;
    bool _customSettings = false;
    std::optional<Json> _settingsBody;
    std::optional<Json> _scheduleBody;
    int _settingsRequests = 0;
    int _scheduleRequests = 0;
    Json _lastSchedulePost;
};

} // namespace simserver
