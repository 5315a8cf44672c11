/*
 * Answers two back-office paths of a simulated server with canned symbol settings and a weekly
 * schedule, counting the requests. The constructor installs both responders, which read this
 * object's current bodies at each request, so a body replaced midway counts from the next one. The
 * static builders make the default replies; the destructor takes the responders away again.
 */
#include "simserver/symbol_detail_routes.h"

#include <QUrlQuery>

namespace simserver {

SymbolDetailRoutes::SymbolDetailRoutes(SimServer &server) : _server(server), _scheduleBody(demoSchedule())
{
    server.setBackOfficeResponder(QString::fromLatin1(kSettingsPath), [this](const RestRecord &record) -> std::optional<Json> {
        ++_settingsRequests;
        // A separate flag is needed because an empty _settingsBody is itself a choice: the request
        // is counted but gets no answer.
        if (_customSettings)
            return _settingsBody;
        const QString symbol = record.query.queryItemValue(QStringLiteral("symbol"));
        return SimServer::backOfficeReply(0, {}, demoSettings(symbol));
    });
    server.setBackOfficeResponder(QString::fromLatin1(kSchedulePath), [this](const RestRecord &record) {
        ++_scheduleRequests;
        // Kept as parsed, so it is null after a post whose body is not JSON.
        _lastSchedulePost = record.json;
        return _scheduleBody;
    });
}

SymbolDetailRoutes::~SymbolDetailRoutes()
{
    // The responders hold this object: a request the server reads later (a client that left
    // mid-request) would otherwise be answered from freed memory.
    _server.removeBackOfficeResponder(QString::fromLatin1(kSettingsPath));
    _server.removeBackOfficeResponder(QString::fromLatin1(kSchedulePath));
}

// Fills all 24 hours as closed first, then overwrites the open ones; if an hour is listed twice,
// the last text wins.
Json SymbolDetailRoutes::tradeDay(int day, const std::vector<std::pair<int, QString>> &openHours)
{
    Json item = Json::object();
    item["Day"] = day;
    for (int hour = 0; hour < 24; ++hour)
        item[std::to_string(hour)] = "00:00-00:00";
    for (const auto &[hour, text] : openHours)
        item[std::to_string(hour)] = text.toStdString();
    return item;
}

Json SymbolDetailRoutes::demoSettings(const QString &symbol)
{
    // Each text covers one hour in minutes and seconds, so a whole day takes 24 entries.
    std::vector<std::pair<int, QString>> wholeDay;
    for (int hour = 0; hour < 24; ++hour)
        wholeDay.emplace_back(hour, QStringLiteral("00:00-59:59"));
    Json trade = Json::array();
    // Only days 1 to 5 are listed; the weekend has no entry at all.
    for (int day = 1; day <= 5; ++day)
        trade.push_back(tradeDay(day, wholeDay));
    Json swaps = Json::array();
    // Days count from 0 here, unlike the trade days above. Day 3 gets factor 3, days 0 and 6 get 0
    // and the others 1, which adds up to 7 for the week.
    for (int day = 0; day < 7; ++day)
        swaps.push_back(Json{{"day", day}, {"factor", day == 3 ? 3 : (day == 0 || day == 6 ? 0 : 1)}});
    const Json record{{"Symbol", symbol.toStdString()},
                      {"Number_of_Deciamal", 5},
                      {"Pip_Decimal", 4},
                      {"Lot_Size", 100000},
                      {"Max_Trade_Quantity", 5000000},
                      {"Min_Trade_Quantity", 1000},
                      {"Position_Limit", 20000000},
                      {"InitialMargin", 1.0},
                      {"MaintenanceMargin", 0.5},
                      {"Liquidation_Margin", 0.25},
                      {"HedgingMargin", 500},
                      {"Swap_Mode", "Points"},
                      {"Swap_Cost_Value_CCY", "USD"},
                      {"Swap_Long", -6.52},
                      {"Swap_Short", 1.84}};
    return Json{{"Symbol", record}, {"SwapSchedule", swaps}, {"TradeSchedule", trade}};
}

// The week is dumped to text and stored as a string, so a client must parse twice: the reply, then
// its "responseData".
Json SymbolDetailRoutes::demoSchedule()
{
    Json days = Json::array();
    for (const char *day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"})
        days.push_back(Json{{"Day", day}, {"Schedule", Json::array({"00:00:00-24:00:00"})}});
    const Json inner{{"TradingSchedule", days}};
    return Json{{"responseData", inner.dump()}};
}

} // namespace simserver
