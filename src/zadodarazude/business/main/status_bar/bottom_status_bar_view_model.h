#pragma once

#include "business/main/status_bar/time_map_model.h"
#include "foundation/utils/observable.h"
#include "foundation/generated/json/settings_pre_entity.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// What keeps the status bar's figures alive: the server time with its time-zone label, the
// chosen city's date and time, the one-second clock and the world map's open flag. The widget
// binds to the texts; every rule lives here so it runs without a screen. One per status bar;
// UI thread.
class GlobalDataManager;

class BottomStatusBarViewModel final : public QObject
{
    Q_OBJECT
public:
    // Without a service client the server time is computed at this offset.
    static constexpr int kDefaultOffsetMinutes = -300;

    // session: the signed-in session's scope, whose chart hears of a new time zone.
    explicit BottomStatusBarViewModel(GlobalDataManager *session, QObject *parent = nullptr);
    ~BottomStatusBarViewModel() override;

    // The six cities of the world map, built once and shared by every bar and map for the whole
    // run (their selection marks included).
    static std::vector<TimeMapModel> &timeMapModels();
    // The city of the account's time-zone preference; New York ("EST") when it has none, none
    // when the preference names no city of the map.
    static std::optional<TimeMapModel> getTimeModel();
    // Marks the one city whose zone is timeZone as selected.
    static void markSelected(const QString &timeZone);

    // "UTC-5", "UTC+8", "UTC+5:30", "UTC-9:30", "UTC+0".
    static QString timeZoneLabelFor(int offsetMinutes);
    Observable<bool> isTimeMapShown{false};
    std::map<QString, QString> weekdayKeys;

    Observable<QString> serverTimeText;
    Observable<QString> cityDateText;
    Observable<QString> cityTimeText;
    Observable<std::optional<TimeMapModel>> selectedCity;
    // Changes whenever the server's time-zone label may have changed.
    Observable<int> timeZoneVersion{0};

    // Selects the city from the preferences, fills the texts and (re)starts the clock.
    void initTime();
    // Listens for server information and time-zone changes; the bar calls it once when it starts.
    void start();
    void updateData();
    void reloadServerDateTimeStr();
    void reloadRightTimeStr();
    // The cached server time-zone label; empty and not cached without a service client.
    QString displayTimeZone();
    bool clockRunning() const { return _clockTimer && _clockTimer->isActive(); }

    // Saves the city as the account's time-zone preference; after the server accepted it the
    // trading preferences and the main data model follow and then done runs. A refused save
    // changes nothing here.
    void saveTimeModel(const TimeMapModel &city, std::function<void()> done);

    // Empties the weekday keys and closes the map flag; stops the clock and the listeners.
    void clear();

signals:
    // Each tick of the clock, after the texts were refreshed.
    void ticked();

private:
    void timerStart();
    void timerStop();

    QPointer<GlobalDataManager> _session;
    std::unique_ptr<mds::Timer> _clockTimer;
    std::optional<QString> _timeZoneLabel;
    mds::EventBus::Subscription _serverInfoSubscription;
    mds::EventBus::Subscription _settingsSubscription;
};
