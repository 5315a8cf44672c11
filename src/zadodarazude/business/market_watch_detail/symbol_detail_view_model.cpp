/*
 * Fills the observables behind one symbol's detail table along one of two paths that open() picks.
 * The symbol record path is synchronous, while the back-office path runs as a coroutine that asks
 * for the settings first and for the server schedule only when the settings yield no sessions.
 * Each round takes a new generation number, and the coroutines compare it after every wait so that
 * a replaced or closed round publishes nothing. The static functions turn loosely typed JSON or a
 * symbol record into label and text pairs and touch no member state.
 */
#include "business/market_watch_detail/symbol_detail_view_model.h"

#include "business/sign/modules/back_office_sign_in_events.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/outside_json.h>

#include <QPointer>

#include <array>
#include <cmath>

namespace {

// Index 0 is Sunday here and in kDayNames. weekDayFrom() finds an index in one array and uses it
// in the other, so both must keep the same order.
constexpr std::array<const char *, 7> kDayKeys = {"week_sunday_short",   "week_monday_short", "week_tuesday_short",
                                                   "week_wednesday_short", "week_thursday_short", "week_friday_short",
                                                   "week_saturday_short"};
constexpr std::array<const char *, 7> kDayNames = {"sunday", "monday", "tuesday", "wednesday",
                                                   "thursday", "friday", "saturday"};

// Pads with a zero but never cuts: 7 gives "07" and 24 gives "24".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const Json &emptyMap()
{
    // Static, so that callers can keep the returned reference after the call.
    static const Json map = Json::object();
    return map;
}

// The member of a map, or none; a value that is no map has no members.
const Json &member(const Json &map, const char *key)
{
    // A null value that outlives the call, which lets a missing member be returned by reference
    // and tested with is_null() or is_string() like a present one.
    static const Json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// The object under key, or an empty map when the key is missing or holds something else.
const Json &objectMember(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    return value.is_object() ? value : emptyMap();
}

QString numberText(double value)
{
    return NumberText::toQString(NumberText::exactDecimal(value));
}

} // namespace

// The source is decided once here. A later change of serverKind does not move an existing view
// model to the other path.
SymbolDetailViewModel::SymbolDetailViewModel(QString symbol, QObject *parent)
    : QObject(parent), _symbol(std::move(symbol)), _ownServer(AppConfigs::instance().serverKind == 0)
{
}

SymbolDetailViewModel::~SymbolDetailViewModel()
{
    // Runs the same shutdown as an explicit close(), so requests still waiting are cancelled.
    // Their coroutines then find the QPointer empty and return without touching members.
    close();
}

void SymbolDetailViewModel::open()
{
    // Closing is final: a closed view model cannot be opened again.
    if (_closed)
        return;
    if (!_ownServer) {
        loadFromSymbolRecord();
        return;
    }
    // Listens once, however often it is opened.
    disconnect(_signInListener);
    if (BackOfficeSignInEvents *events = BackOfficeSignInEvents::filled())
        _signInListener = connect(events, &BackOfficeSignInEvents::settled, this, [this] {
            // A settled sign-in that failed starts nothing; only a true flag asks for the data
            // again.
            if (Session::instance().userInfo().boLoggedIn.value_or(false))
                startRequest();
        });
    // boLoggedIn without a value means that the sign-in has not settled yet, so the first request
    // is left to the listener. A settled value, true or false, starts one at once.
    if (Session::instance().userInfo().boLoggedIn.has_value())
        startRequest();
}

void SymbolDetailViewModel::close()
{
    if (_closed)
        return;
    // The flag and the generation change before the tokens are cancelled, so a coroutine that
    // resumes during cancel() already sees that its round is over.
    _closed = true;
    ++_generation;
    if (_settingsCancelToken && !_settingsCancelToken->isCancelled())
        _settingsCancelToken->cancel();
    if (_scheduleCancelToken && !_scheduleCancelToken->isCancelled())
        _scheduleCancelToken->cancel();
    disconnect(_signInListener);
}

void SymbolDetailViewModel::startRequest()
{
    // A QCoro task starts running when it is called and goes on after its Task object is
    // destroyed, so dropping it here does not stop the request. Nobody awaits the result, which is
    // why _requestData() catches exceptions itself.
    QCoro::Task<> task = _requestData();
    Q_UNUSED(task);
}

int SymbolDetailViewModel::priceDecimals() const
{
    // Looked up again on each call, so decimals that arrive later are picked up. An unknown symbol
    // and one with fewer than 1 decimal both give 2.
    const mds::SymbolPtr symbol = BusinessManager::instance().findSymByName(_symbol);
    return symbol && symbol->priceDecimals >= 1 ? symbol->priceDecimals : 2;
}

QCoro::Task<> SymbolDetailViewModel::_requestData()
{
    try {
        QPointer<SymbolDetailViewModel> self(this);
        // A later back-office sign-in asks again; only the newest round may show.
        const int generation = ++_generation;
        QCoro::Task<SymbolDetailDays> settings = _getSymbolSetting2();
        const SymbolDetailDays fromSettings = co_await std::move(settings);
        // The QPointer is tested first because the other two conditions read members, which are
        // gone if the view model was destroyed during the wait.
        if (!self || _closed || generation != _generation)
            co_return;
        // Non-empty settings sessions end the round here. An empty result, whether from a failed
        // request or from a week that is closed throughout, falls through to the server schedule.
        if (!fromSettings.empty()) {
            tradeSessions.set(fromSettings);
            loaded.set(true);
            co_return;
        }
        QCoro::Task<SymbolDetailDays> schedule = _getRTSRQSInfo();
        const SymbolDetailDays fromSchedule = co_await std::move(schedule);
        if (!self || _closed || generation != _generation)
            co_return;
        // Published even when it is empty, so the loading state ends without any sessions.
        tradeSessions.set(fromSchedule);
        loaded.set(true);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("symbol detail request failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<SymbolDetailDays> SymbolDetailViewModel::_getSymbolSetting2()
{
    QPointer<SymbolDetailViewModel> self(this);
    // At most one settings request counts: the previous one is cancelled before its token is
    // replaced.
    if (_settingsCancelToken && !_settingsCancelToken->isCancelled())
        _settingsCancelToken->cancel();
    _settingsCancelToken = std::make_shared<mds::CancelToken>();
    // Read, not raised: _requestData() has already opened the round, and the settings and schedule
    // steps share its number.
    const int generation = _generation;
    const QString symbol = _symbol;
    QB::Args args;
    args.cancelToken = _settingsCancelToken;
    args.params = Json{{"symbol", symbol.toStdString()},
                       {"account", Session::instance().userInfo().account.toStdString()}};
    QCoro::Task<HttpReply> request = QB::get(QBUrl::getSymbolSetting2(), std::move(args));
    const HttpReply reply = co_await std::move(request);
    // A reply without a status code counts as 0 and so as a failure. The info rows and swap
    // schedule then keep their earlier values, and the empty result sends _requestData() on to the
    // schedule.
    if (!self || _closed || generation != _generation || reply.statusCode.value_or(0) != 200)
        co_return SymbolDetailDays{};

    // These references point into reply.data or to the static empty map, so they stay valid until
    // the coroutine returns. A reply without "Symbol" still produces the rows, with blank or zero
    // values.
    const Json &data = objectMember(reply.data, "data");
    const Json &sym = objectMember(data, "Symbol");
    const UserInfo &user = Session::instance().userInfo();
    const bool retail = Session::instance().retailMarginMode;
    // Retail margin mode shows the lot size row even when the user's own lot trading switch is
    // off.
    infoItems.set(infoRowsFromSettings(sym, symbol, user.enableLotTrading || retail, retail, priceDecimals()));
    swapSchedule.set(swapScheduleFrom(data));
    co_return _parseTradeScheduleData(member(data, "TradeSchedule"));
}

QCoro::Task<SymbolDetailDays> SymbolDetailViewModel::_getRTSRQSInfo()
{
    QPointer<SymbolDetailViewModel> self(this);
    if (_scheduleCancelToken && !_scheduleCancelToken->isCancelled())
        _scheduleCancelToken->cancel();
    _scheduleCancelToken = std::make_shared<mds::CancelToken>();
    const int generation = _generation;
    QB::Args args;
    args.cancelToken = _scheduleCancelToken;
    args.params = Json{{"serverType", "rts"}, {"postData", "{\"MsgType\":\"GetSystemSchedule\"}"}};
    // This request's failure is no news to the user: the table just stays empty.
    NetWorkUtils::instance().showErrorToast = false;
    QCoro::Task<HttpReply> request = QB::post(QBUrl::getRTSRQSInfo(), std::move(args));
    const HttpReply reply = co_await std::move(request);
    // The flag is shared through the singleton, so it is set back before the checks below. A round
    // that was closed or replaced returns with it restored too.
    NetWorkUtils::instance().showErrorToast = true;
    if (!self || _closed || generation != _generation || reply.statusCode.value_or(0) != 200)
        co_return SymbolDetailDays{};
    co_return parseServerSchedule(reply.data);
}

// --- text rules ---

QString SymbolDetailViewModel::convertToString(const Json &value, bool toFixed, int priceDecimals)
{
    // Null gives an empty text, strings are taken as they are, and other types use their JSON
    // form. Group commas are removed before any parsing, so "1,234.5" becomes "1234.5".
    QString text;
    if (value.is_null())
        return text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>());
    else if (value.is_number_float())
        text = NumberText::toQString(NumberText::shortest(value.get<double>()));
    else
        text = QString::fromStdString(value.dump());
    text.remove(QLatin1Char(','));
    if (!toFixed)
        return text;
    bool ok = false;
    const double number = text.toDouble(&ok);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const int decimals = priceDecimals >= 1 ? priceDecimals : 2;
    // Only a finite number with more fraction digits than allowed is rounded. With 2 decimals
    // "1.23456" has five and becomes 1.23, while "12.5", "12.50" and "abc" come back unchanged.
    if (!ok || !std::isfinite(number) || point < 0 || text.size() - point - 1 <= decimals)
        return text;
    return NumberText::toQString(NumberText::exactDecimal(std::stod(NumberText::toFixed(number, decimals))));
}

QString SymbolDetailViewModel::thousandsStyle(const Json &value)
{
    bool ok = false;
    double number = convertToString(value).toDouble(&ok);
    // A missing or unreadable value is formatted as zero, so the row is not left blank.
    if (!ok || !std::isfinite(number))
        number = 0;
    return StringUtils::getThousandthStyle(number);
}

QString SymbolDetailViewModel::weekDay(const Json &value)
{
    // The comparison is made on text, so the integer 1 and the string "1" both give Monday.
    // Anything outside "0" to "6" gives an empty label.
    const QString text = convertToString(value);
    for (size_t day = 0; day < kDayKeys.size(); ++day) {
        if (text == QString::number(day))
            return translate(QLatin1String(kDayKeys[day]));
    }
    return {};
}

QString SymbolDetailViewModel::weekDayFrom(const QString &name)
{
    // English day names match in any case; an unknown name gives an empty label.
    const QString lower = name.toLower();
    for (size_t day = 0; day < kDayNames.size(); ++day) {
        if (lower == QLatin1String(kDayNames[day]))
            return translate(QLatin1String(kDayKeys[day]));
    }
    return {};
}

Json SymbolDetailViewModel::_valueForKeys(const Json &map, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority. A key that is present but null is passed over like
    // a missing one, and the result is a copy that does not depend on the map.
    for (const char *key : keys) {
        const Json &value = member(map, key);
        if (!value.is_null())
            return value;
    }
    return Json();
}

QString SymbolDetailViewModel::_parseTradeScheduleItemData(const Json &item)
{
    // A stretch of open time across neighbouring hours. The start and end texts hold only minutes
    // and seconds; the hours are kept beside them.
    struct Run {
        int firstHour;
        QString start;
        int lastHour;
        QString end;
    };
    std::vector<Run> runs;
    for (int hour = 0; hour < 24; ++hour) {
        const Json &value = member(item, std::to_string(hour).c_str());
        if (!value.is_string())
            continue;
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        if (dash < 0 || text == QLatin1String("00:00-00:00"))
            continue;  // closed
        const QString start = text.left(dash).trimmed();
        const QString end = text.mid(dash + 1).trimmed();
        // An hour joins the previous run only when that run lasts to the end of its hour, this one
        // starts at its beginning and no hour lies between. "00:00-59:59" at 0 and 1 followed by
        // "00:00-30:00" at 2 becomes one run from 00:00:00 to 02:30:00.
        if (!runs.empty() && runs.back().end == QLatin1String("59:59") && start == QLatin1String("00:00")
            && hour == runs.back().lastHour + 1) {
            runs.back().lastHour = hour;
            runs.back().end = end;
        } else {
            runs.push_back({hour, start, hour, end});
        }
    }
    QStringList texts;
    for (const Run &run : runs) {
        // An end of 59:59 is shown as the next full hour, so a run that lasts through hour 23 ends
        // at "24:00:00".
        const QString endText = run.end == QLatin1String("59:59") ? twoDigits(run.lastHour + 1) + QStringLiteral(":00:00")
                                                                  : twoDigits(run.lastHour) + QLatin1Char(':') + run.end;
        texts << twoDigits(run.firstHour) + QLatin1Char(':') + run.start + QStringLiteral(" - \n") + endText;
    }
    return texts.join(QStringLiteral(",\n"));
}

SymbolDetailDays SymbolDetailViewModel::_parseTradeScheduleData(const Json &list)
{
    SymbolDetailDays days;
    if (!list.is_array())
        return days;
    bool anyText = false;
    for (const Json &item : list) {
        // Items of another shape (a day that is no integer among them) are skipped, not fatal.
        if (!item.is_object() || !member(item, "Day").is_number_integer())
            continue;
        // The entry for hour 0 serves as the test of the item's shape: without a dash in it the
        // whole day is left out.
        const Json &first = member(item, "0");
        if (!first.is_string() || first.get<std::string>().find('-') == std::string::npos)
            continue;
        const QString text = _parseTradeScheduleItemData(item);
        anyText = anyText || !text.isEmpty();
        days.emplace_back(weekDay(member(item, "Day")), text);
    }
    // Days without a single open hour count as no sessions at all. The empty list is what makes
    // _requestData() ask for the server schedule.
    if (!anyText)
        days.clear();
    return days;
}

SymbolDetailDays SymbolDetailViewModel::parseServerSchedule(const Json &body)
{
    SymbolDetailDays days;
    // The schedule arrives as JSON text inside a JSON string, so it is parsed a second time below.
    const Json &responseData = member(body, "responseData");
    if (!responseData.is_string())
        return days;
    // Not JSON reads as no schedule.
    const Json inner = mds::parseOutsideJson(responseData.get<std::string>(), "a trading schedule");
    const Json &schedule = member(inner, "TradingSchedule");
    if (!schedule.is_array())
        return days;
    for (const Json &item : schedule) {
        if (!item.is_object())
            continue;
        QStringList parts;
        const Json &elements = member(item, "Schedule");
        if (elements.is_array()) {
            for (const Json &element : elements)
                parts << convertToString(element);
        }
        QString text = parts.join(QStringLiteral(",\n"));
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        if (dash >= 0)
            text.replace(dash, 1, QStringLiteral(" - \n"));
        days.emplace_back(weekDayFrom(convertToString(member(item, "Day"))), text);
    }
    return days;
}

SymbolDetailRows SymbolDetailViewModel::infoRowsFromSettings(const Json &sym, const QString &symbol, bool showLotSize,
                                                             bool retailMargin, int priceDecimals)
{
    SymbolDetailRows rows;
    rows.push_back({QStringLiteral("symbol"), {}, mds::displayNameOf(symbol, true)});
    rows.push_back({QStringLiteral("number_of_decimal"), {}, convertToString(member(sym, "Number_of_Deciamal"))});
    rows.push_back({QStringLiteral("pip_decimal"), {}, convertToString(member(sym, "Pip_Decimal"))});
    if (showLotSize)
        rows.push_back({QStringLiteral("lot_size_new"), {}, thousandsStyle(member(sym, "Lot_Size"))});
    rows.push_back({QStringLiteral("max_trade_quantity"), {}, thousandsStyle(member(sym, "Max_Trade_Quantity"))});
    rows.push_back({QStringLiteral("min_trade_quantity"), {}, thousandsStyle(member(sym, "Min_Trade_Quantity"))});
    rows.push_back({QStringLiteral("position_limit"), QStringLiteral("(USD)"), thousandsStyle(member(sym, "Position_Limit"))});
    // Each margin may arrive under either of two key spellings; the first one that holds a value
    // wins.
    const Json initial = _valueForKeys(sym, {"InitialMargin", "Initial_Margin"});
    const Json maintenance = _valueForKeys(sym, {"MaintenanceMargin", "Maintenace_Margin"});
    // Retail mode shows the margins as grouped amounts with a hedging row; otherwise they are
    // percentages with a liquidation row.
    if (retailMargin) {
        rows.push_back({QStringLiteral("initial_margin"), {}, thousandsStyle(initial)});
        rows.push_back({QStringLiteral("maintenace_margin"), {}, thousandsStyle(maintenance)});
        rows.push_back({QStringLiteral("hedging_margin"), {}, thousandsStyle(member(sym, "HedgingMargin"))});
    } else {
        const auto percent = [priceDecimals](const Json &value) {
            return convertToString(value, true, priceDecimals) + QLatin1Char('%');
        };
        rows.push_back({QStringLiteral("initial_margin"), {}, percent(initial)});
        rows.push_back({QStringLiteral("maintenace_margin"), {}, percent(maintenance)});
        rows.push_back({QStringLiteral("liquidation_margin"), {}, percent(member(sym, "Liquidation_Margin"))});
    }
    const QString swapMode = convertToString(member(sym, "Swap_Mode"));
    // Swap modes that mention interest, in any case, are rates and take "%". Others take the
    // currency after a space, so -1.5 with USD reads "-1.5 USD".
    const QString unit = swapMode.toLower().contains(QLatin1String("interest"))
                             ? QStringLiteral("%")
                             : QLatin1Char(' ') + convertToString(member(sym, "Swap_Cost_Value_CCY"));
    rows.push_back({QStringLiteral("swap_mode"), {}, swapMode});
    rows.push_back({QStringLiteral("swap_long"), {}, convertToString(member(sym, "Swap_Long")) + unit});
    rows.push_back({QStringLiteral("swap_short"), {}, convertToString(member(sym, "Swap_Short")) + unit});
    return rows;
}

SymbolDetailDays SymbolDetailViewModel::swapScheduleFrom(const Json &data)
{
    SymbolDetailDays days;
    const Json &list = member(data, "SwapSchedule");
    if (!list.is_array())
        return days;
    // Every entry keeps its row; one that is no object gives an empty label and an empty text.
    for (const Json &item : list)
        days.emplace_back(weekDay(member(item, "day")), convertToString(member(item, "factor")));
    return days;
}

SymbolDetailRows SymbolDetailViewModel::infoRowsFromSymbol(const mds::Symbol &symbol)
{
    // The record path offers fewer rows than the settings path: pip decimals, position limit and
    // swap values are left out, and the margins are percentages.
    return {{QStringLiteral("symbol"), {}, mds::displayNameOf(symbol.code, true)},
            {QStringLiteral("number_of_decimal"), {}, QString::number(symbol.priceDecimals)},
            {QStringLiteral("lot_size_new"), {}, StringUtils::getThousandthStyle(symbol.lotSize)},
            {QStringLiteral("max_trade_quantity"), {}, StringUtils::getThousandthStyle(symbol.maxQty)},
            {QStringLiteral("min_trade_quantity"), {}, StringUtils::getThousandthStyle(symbol.minQty)},
            {QStringLiteral("initial_margin"), {}, numberText(symbol.initialMargin) + QLatin1Char('%')},
            {QStringLiteral("maintenace_margin"), {}, numberText(symbol.maintenanceMargin) + QLatin1Char('%')}};
}

SymbolDetailDays SymbolDetailViewModel::sessionsFromSymbol(const mds::Symbol &symbol)
{
    SymbolDetailDays days;
    // The index is the weekday, with Sunday as 0. A day without sessions stays in the list with an
    // empty text, and a session from 9:30 to 16:00 reads "09:30:00 - \n16:00:00".
    for (size_t day = 0; day < symbol.sessionTrades.size(); ++day) {
        QStringList sessions;
        for (const mds::MTSessionTrade &session : symbol.sessionTrades[day]) {
            sessions << twoDigits(session.openHours) + QLatin1Char(':') + twoDigits(session.openMinutes)
                            + QStringLiteral(":00 - \n") + twoDigits(session.closeHours) + QLatin1Char(':')
                            + twoDigits(session.closeMinutes) + QStringLiteral(":00");
        }
        days.emplace_back(weekDay(Json(int(day))), sessions.join(QStringLiteral(",\n")));
    }
    return days;
}

void SymbolDetailViewModel::loadFromSymbolRecord()
{
    if (const mds::SymbolPtr symbol = BusinessManager::instance().findSymByName(_symbol)) {
        infoItems.set(infoRowsFromSymbol(*symbol));
        tradeSessions.set(sessionsFromSymbol(*symbol));
    }
    // Set also when the symbol is not found, so the panel stops waiting; the rows then keep what
    // they held.
    loaded.set(true);
}

QString SymbolDetailViewModel::_directionText(const QString &value, bool rightToLeft)
{
    // "12.5%" becomes "%12.5" for right-to-left text, and the branch below turns it back. Values
    // without a percent sign at the tested end pass unchanged.
    if (rightToLeft && value.endsWith(QLatin1Char('%')))
        return QLatin1Char('%') + QString(value).remove(QLatin1Char('%'));
    if (!rightToLeft && value.startsWith(QLatin1Char('%')))
        return QString(value).remove(QLatin1Char('%')) + QLatin1Char('%');
    return value;
}
