/*
 * Computes the status bar's texts from UTC: the server's time at its offset, and the chosen city's
 * date and time. start subscribes to server information and settings changes and runs initTime,
 * which picks the city, fills the texts and restarts the clock; both listeners lead back to
 * initTime. A tick refreshes the texts before it emits ticked, so a listener reads current values.
 * The server's zone label is cached until new server information arrives.
 */
#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "business/main/status_bar/account_preferences.h"

#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>

#include <QPointer>

#include <cstdlib>

namespace {

// The server's offset in minutes: the current service client's, none without one.
std::optional<int> offsetNow()
{
    // A missing client and a client without its basic handler both give none. The callers treat
    // that differently: the server time falls back to the default offset, while the zone label
    // stays empty.
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->basicBiz())
        return std::nullopt;
    return client->basicBiz()->serverInfo.offsetMinutes;
}

} // namespace

BottomStatusBarViewModel::BottomStatusBarViewModel(GlobalDataManager *session, QObject *parent)
    : QObject(parent),
      weekdayKeys{{QStringLiteral("1"), QStringLiteral("week_monday")},
                  {QStringLiteral("2"), QStringLiteral("week_tuesday")},
                  {QStringLiteral("3"), QStringLiteral("week_wednesday")},
                  {QStringLiteral("4"), QStringLiteral("week_thursday")},
                  {QStringLiteral("5"), QStringLiteral("week_friday")},
                  {QStringLiteral("6"), QStringLiteral("week_saturday")},
                  {QStringLiteral("7"), QStringLiteral("week_sunday")}}
{
    _session = session;
}

BottomStatusBarViewModel::~BottomStatusBarViewModel() = default;

std::vector<TimeMapModel> &BottomStatusBarViewModel::timeMapModels()
{
    static std::vector<TimeMapModel> models{
        {QStringLiteral("America/Los_Angeles"), QStringLiteral("city_san_francisco"), QStringLiteral("PST"), 70, 25},
        {QStringLiteral("America/New_York"), QStringLiteral("city_new_york"), QStringLiteral("EST"), 50, 100},
        {QStringLiteral("Europe/London"), QStringLiteral("city_london"), QStringLiteral("GMT"), 40, 210},
        {QStringLiteral("Asia/Hong_Kong"), QStringLiteral("city_hong_kong"), QStringLiteral("HKT"), 95, 410},
        {QStringLiteral("Asia/Tokyo"), QStringLiteral("city_tokyo"), QStringLiteral("JST"), 75, 450},
        {QStringLiteral("Australia/Sydney"), QStringLiteral("city_sydney"), QStringLiteral("AEST"), 205, 470},
    };
    return models;
}

std::optional<TimeMapModel> BottomStatusBarViewModel::getTimeModel()
{
    // The preference holds the short name, so that is what is compared here, while markSelected
    // compares the full zone name. An unknown short name gives none, and the city texts are then
    // emptied.
    const QString wanted = SettingsDataManager::instance().timeZone.value_or(QStringLiteral("EST"));
    for (const TimeMapModel &model : timeMapModels())
        if (model.timeZoneShort == wanted)
            return model;
    return std::nullopt;
}

void BottomStatusBarViewModel::markSelected(const QString &timeZone)
{
    for (TimeMapModel &model : timeMapModels())
        model.isSelected = model.timeZone == timeZone;
}

QString BottomStatusBarViewModel::timeZoneLabelFor(int offsetMinutes)
{
    // The sign is written apart and the division works on the magnitude, so -570 gives 9 and 30,
    // "UTC-9:30". Dividing the signed value would lose the sign of -30, whose hours are 0; here it
    // reads "UTC-0:30".
    const int magnitude = std::abs(offsetMinutes);
    QString label = offsetMinutes < 0 ? QStringLiteral("UTC-") : QStringLiteral("UTC+");
    label += QString::number(magnitude / 60);
    if (magnitude % 60 != 0)
        label += QLatin1Char(':') + QStringLiteral("%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return label;
}

void BottomStatusBarViewModel::start()
{
    _serverInfoSubscription = mds::businessEventBus().subscribe<mds::ServerInfo>(this, [this](const mds::ServerInfo &) {
        // The cached label goes before the version changes, because the bar answers that change by
        // asking displayTimeZone, which would otherwise return the old label.
        _timeZoneLabel.reset();
        timeZoneVersion.set(timeZoneVersion() + 1);
        initTime();
    });
    _settingsSubscription = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &text) {
        // The bus carries plain texts for different settings, so the others are passed over.
        if (text == QLatin1String("settingsTimeZoneChanged"))
            initTime();
    });
    initTime();
}

void BottomStatusBarViewModel::initTime()
{
    std::optional<TimeMapModel> city = getTimeModel();
    if (city)
        markSelected(city->timeZone);
    // This must come before updateData, which reads selectedCity for the city texts. Without a
    // city it is set to none, and those texts become empty.
    selectedCity.set(std::move(city));
    updateData();
    timerStart();
}

void BottomStatusBarViewModel::timerStart()
{
    // The running timer is dropped first, so repeated calls of initTime leave one clock and not
    // several.
    timerStop();
    _clockTimer = mds::Clock::instance().createTimer(
        [this] {
            // The timer keeps running while the session may not update, and the texts resume at
            // the first tick after that ends.
            if (!Session::instance().canUpdate())
                return;
            updateData();
            emit ticked();
        },
        false);
    _clockTimer->start(1000);
}

void BottomStatusBarViewModel::timerStop()
{
    _clockTimer.reset();
}

void BottomStatusBarViewModel::updateData()
{
    reloadServerDateTimeStr();
    reloadRightTimeStr();
}

void BottomStatusBarViewModel::reloadServerDateTimeStr()
{
    const std::optional<int> offset = offsetNow();
    // The offset is in minutes and addSecs takes seconds: the default of -300 moves the time by
    // -18000 s, so 12:00 UTC shows as 07:00.
    const QDateTime serverTime = mds::Clock::instance().nowUtc().addSecs(qint64(offset.value_or(kDefaultOffsetMinutes)) * 60);
    // With the setting off the text keeps its last value.
    if (AppConfigs::instance().showServerTime)
        serverTimeText.set(serverTime.toString(QStringLiteral("HH:mm")));
}

void BottomStatusBarViewModel::reloadRightTimeStr()
{
    const std::optional<TimeMapModel> &city = selectedCity();
    if (!city) {
        cityDateText.set(QString());
        cityTimeText.set(QString());
        return;
    }
    // One instant serves both texts, so the date and the time cannot fall on different sides of
    // midnight.
    const QDateTime now = mds::Clock::instance().nowUtc();
    const QDateTime local = city->localTime(now);
    // Qt numbers the weekdays from 1 for Monday to 7 for Sunday, which are the keys of the map.
    // The map is empty after clear, so a miss gives an empty name.
    const auto key = weekdayKeys.find(QString::number(local.date().dayOfWeek()));
    const QString weekday = key == weekdayKeys.end() ? QString() : translate(key->second);
    cityDateText.set(weekday + QStringLiteral(", ") + local.toString(QStringLiteral("yyyy/MM/dd")));
    cityTimeText.set(city->formatTime(now));
}

QString BottomStatusBarViewModel::displayTimeZone()
{
    if (_timeZoneLabel)
        return *_timeZoneLabel;
    const std::optional<int> offset = offsetNow();
    // The absence is not cached, so a later call finds the offset once a client has it.
    if (!offset)
        return QString();
    _timeZoneLabel = timeZoneLabelFor(*offset);
    return *_timeZoneLabel;
}

void BottomStatusBarViewModel::saveTimeModel(const TimeMapModel &city, std::function<void()> done)
{
    SettingsPreEntity record;
    record.timeZone = city.timeZoneShort;
    const QString zone = city.timeZoneShort;
    // The answer may come after the bar is gone. The preference and the chart's time zone are
    // still updated then; only done depends on this object.
    QPointer<BottomStatusBarViewModel> self(this);
    auto accepted = [self, session = _session, zone, done = std::move(done)](bool ok) {
        if (!ok)
            return;
        SettingsDataManager::instance().timeZone = zone;
        if (MainDataManager *manager = session ? session->mainDataManager() : nullptr)
            if (MainDataModel *model = manager->dataModel())
                model->onTimeZoneChanged();
        if (self && done)
            done();
    };
    // The record holds only the zone, so the save leaves the account's other preferences alone.
    if (AccountPreferences *preferences = AccountPreferences::filled())
        preferences->save(record, std::move(accepted));
}

void BottomStatusBarViewModel::clear()
{
    // The listeners have to end along with the clock, since either of them would start it again
    // through initTime.
    timerStop();
    _serverInfoSubscription.cancel();
    _settingsSubscription.cancel();
    weekdayKeys.clear();
    isTimeMapShown.set(false);
}
