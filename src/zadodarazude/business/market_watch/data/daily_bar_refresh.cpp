/*
 * Asks the server for the symbol list again once its calendar day has changed, so that the
 * previous closes are renewed. Starting compares the server's current date with that of the last
 * list request, and either sends a request at once or arms a timer for shortly after the next
 * server midnight. A finished request arms the next timer itself: the next midnight after a
 * success, a growing delay after a failure. A single timer member serves both waits, and the
 * account, retry count, request count and in-flight flag are shared by all these steps.
 */
#include "business/market_watch/data/daily_bar_refresh.h"

#include "bridge/business_manager.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("TradeListViewModel: ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString dateText(const std::optional<QDateTime> &date)
{
    return date && date->isValid() ? date->toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

QString signedInAccount()
{
    return Session::instance().userInfo().account;
}

// Without a client or its handler the offset is 0, so the server's day is then taken to be the UTC
// day.
int offsetMinutesOf(mds::RavlenClientBiz *client)
{
    return client && client->basicBiz() ? client->basicBiz()->serverInfo.offsetMinutes : 0;
}

bool canExecute()
{
    return BusinessManager::instance().canExecuteCommands();
}

} // namespace

DailyBarRefresh::DailyBarRefresh(QObject *parent) : QObject(parent) {}

DailyBarRefresh::~DailyBarRefresh() = default;

// The result is midnight of the server's calendar day, labelled UTC though it is server time. At
// 23:30 UTC on 10 May with an offset of 120 minutes the server reads 01:30 on 11 May, so this
// gives 11 May 00:00.
QDateTime DailyBarRefresh::serverDate(qint64 nowMs, int offsetMinutes)
{
    const QDateTime atServer = QDateTime::fromMSecsSinceEpoch(nowMs + qint64(offsetMinutes) * 60000, Qt::UTC);
    return QDateTime(atServer.date(), QTime(0, 0), Qt::UTC);
}

// Takes a date made by serverDate and turns the midnight after it back into real UTC. For 10 May
// and an offset of 120 minutes, 11 May 00:00 at the server is 10 May 22:00 UTC, and
// kAfterMidnightMs is added to that.
QDateTime DailyBarRefresh::nextTrigger(const QDateTime &serverDate, int offsetMinutes)
{
    return serverDate.addDays(1).addSecs(-qint64(offsetMinutes) * 60).addMSecs(kAfterMidnightMs);
}

qint64 DailyBarRefresh::retryDelaySeconds(int retries)
{
    // Doubles with each retry within 2 to 30 seconds: 0 and 1 retries give 2, then 4, 8 and 16,
    // and from 5 on 30. Limiting the exponent to 62 keeps the shift inside a signed 64-bit value.
    const qint64 seconds = qint64(1) << std::clamp(retries, 0, 62);
    return std::clamp<qint64>(seconds, 2, 30);
}

QDateTime DailyBarRefresh::_currentServerDate() const
{
    return serverDate(mds::Clock::instance().nowMs(), offsetMinutesOf(AppUtils::currentServiceClient()));
}

std::optional<QDateTime> DailyBarRefresh::_mdsSymbolListRequestServerDate() const
{
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->basicBiz())
        return std::nullopt;
    const QDateTime &date = client->basicBiz()->symListRequestDate();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void DailyBarRefresh::_armTimer(qint64 delayMs, std::function<void()> action)
{
    // The new timer takes the place of the held one, so at most one wait is kept at a time.
    _dailyBarRefreshTimer = mds::Clock::instance().createTimer(std::move(action), true);
    _dailyBarRefreshTimer->start(delayMs);
}

void DailyBarRefresh::_startDailyBarRefreshTimer()
{
    isDailyRefreshEnabled = true;
    _dailyBarRefreshTimer.reset();
    if (!AppUtils::currentServiceClient())
        return;
    const QString account = signedInAccount();
    // An unset account differs from every name, so the first start and the one after
    // restartDailyBarRefreshTimer also clear the counts and the in-flight flag.
    if (dailyRefreshAccount != account) {
        dailyRefreshAccount = account;
        dailyRefreshRetryCount = 0;
        dailyRefreshRequestCount = 0;
        isDailyRefreshInFlight = false;
    }
    const QDateTime current = _currentServerDate();
    const std::optional<QDateTime> last = _mdsSymbolListRequestServerDate();
    // A missing request date does not count as a change of day. The comparison is of whole
    // date-times, so the recorded value has to be a midnight in the form serverDate gives.
    const bool crossed = last && *last != current;
    const bool executable = canExecute();
    Log::d(kTag + QStringLiteral("daily timer start account=") + account + QStringLiteral(", currentServerDate=")
           + dateText(current) + QStringLiteral(", lastRequestServerDate=") + dateText(last)
           + QStringLiteral(", crossedServerDate=") + boolText(crossed) + QStringLiteral(", canExecute=")
           + boolText(executable));
    if (crossed && executable) {
        // The coroutine runs at once up to its first real wait, so the in-flight flag can be read
        // right after the call. Dropping the task does not cancel the request.
        QCoro::Task<> request = _requestDailyBarRefresh(account);
        Q_UNUSED(request);
        if (isDailyRefreshInFlight)
            return;  // its end schedules the next timer
    }
    _scheduleDailyBarRefresh(account);
}

void DailyBarRefresh::_scheduleDailyBarRefresh(const QString &account)
{
    _dailyBarRefreshTimer.reset();
    const int offset = offsetMinutesOf(AppUtils::currentServiceClient());
    const qint64 now = mds::Clock::instance().nowMs();
    // One reading of the clock serves both the date and the delay, so a midnight passing between
    // two readings cannot make them disagree.
    const QDateTime next = nextTrigger(serverDate(now, offset), offset);
    qint64 delay = next.toMSecsSinceEpoch() - now;
    Log::d(kTag + QStringLiteral("daily timer scheduled account=") + account + QStringLiteral(", nextTrigger=")
           + dateText(next) + QStringLiteral(", delay=") + QString::number(delay) + QStringLiteral("ms"));
    if (delay < 0)
        delay = 1000;
    QPointer<DailyBarRefresh> self(this);
    _armTimer(delay, [self, account] {
        // Forgetting the timer frees this callback: work on copies.
        const QPointer<DailyBarRefresh> owner = self;
        const QString forAccount = account;
        if (!owner)
            return;
        owner->_dailyBarRefreshTimer.reset();
        Log::d(kTag + QStringLiteral("daily timer fired account=") + forAccount + QStringLiteral(", serverDate=")
               + dateText(owner->_currentServerDate()) + QStringLiteral(", canExecute=") + boolText(canExecute()));
        QCoro::Task<> request = owner->_requestDailyBarRefresh(forAccount);
        Q_UNUSED(request);
    });
}

// The account is taken by value because the coroutine still needs it after its wait, when the
// caller's string may be gone. The checks before the request change no state and arm no timer.
QCoro::Task<> DailyBarRefresh::_requestDailyBarRefresh(QString account)
{
    const QString signedIn = signedInAccount();
    if (dailyRefreshAccount != account || signedIn != account) {
        Log::d(kTag + QStringLiteral("daily refresh ignored for stale account=") + account
               + QStringLiteral(", currentAccount=") + signedIn);
        co_return;
    }
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->api()) {
        Log::d(kTag + QStringLiteral("daily refresh skipped because MDS biz is unavailable, account=") + account);
        co_return;
    }
    if (isDailyRefreshInFlight) {
        Log::d(kTag + QStringLiteral("daily refresh skipped because a request is in flight, account=") + account);
        co_return;
    }
    if (!canExecute()) {
        Log::d(kTag + QStringLiteral("daily refresh deferred because connection is unavailable, account=") + account);
        co_return;
    }
    // Set before the wait, so that a second call meanwhile is turned away and
    // _startDailyBarRefreshTimer sees that the request is under way.
    isDailyRefreshInFlight = true;
    ++dailyRefreshRequestCount;
    Log::d(kTag + QStringLiteral("daily refresh request started account=") + account + QStringLiteral(", requestCount=")
           + QString::number(dailyRefreshRequestCount) + QLatin1Char('/') + QString::number(kMaxRequests));
    Log::d(QStringLiteral("==================") + kTag
           + QStringLiteral("server daily-bar rollover, refreshing Symbol.prevClose."));
    // This object can be destroyed during the wait, so until the check after it only locals are
    // used.
    QPointer<DailyBarRefresh> self(this);
    bool ok = false;
    try {
        QCoro::Task<mds::RequestResult> request =
            client->api()->querySymbolList(QStringLiteral("@TradeListViewModel:dailyBarRefresh"));
        const mds::RequestResult result = co_await std::move(request);
        ok = result.ok;
        if (!ok)
            Log::e(kTag + QStringLiteral("daily-bar refresh failed: ") + result.message);
    } catch (const std::exception &e) {
        ok = false;
        Log::e(kTag + QStringLiteral("daily-bar refresh exception: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // A switch of account meanwhile leaves this request nothing to change.
    if (dailyRefreshAccount != account || signedInAccount() != account)
        co_return;
    // The counts cover one run of failures: a success ends the run, and the next failure starts
    // again at the shortest delay.
    if (ok) {
        dailyRefreshRetryCount = 0;
        dailyRefreshRequestCount = 0;
    }
    // Reached only for the account still in use; a request of an earlier account returns above and
    // leaves the flag to its successor.
    isDailyRefreshInFlight = false;
    // A timer that was armed during the wait is kept; scheduling here would replace it.
    if (!isDailyRefreshEnabled || timerPending() || !AppUtils::currentServiceClient())
        co_return;
    if (ok) {
        _scheduleDailyBarRefresh(account);
    } else if (dailyRefreshRequestCount < kMaxRequests) {
        // The delay is worked out before the count rises, so the first two retries wait 2 seconds
        // each and the third 4.
        const qint64 delay = retryDelaySeconds(dailyRefreshRetryCount);
        ++dailyRefreshRetryCount;
        Log::d(kTag + QStringLiteral("daily refresh retry scheduled account=") + account + QStringLiteral(", retryCount=")
               + QString::number(dailyRefreshRetryCount) + QStringLiteral(", delay=") + QString::number(delay)
               + QStringLiteral("s"));
        _armTimer(delay * 1000, [self, account] {
            const QPointer<DailyBarRefresh> owner = self;
            const QString forAccount = account;
            if (!owner)
                return;
            owner->_dailyBarRefreshTimer.reset();
            QCoro::Task<> again = owner->_requestDailyBarRefresh(forAccount);
            Q_UNUSED(again);
        });
    } else {
        // After the last permitted failure the quick retries stop, and the next attempt waits for
        // the next server midnight with a full set of requests.
        Log::e(kTag + QStringLiteral("daily refresh stopped after ") + QString::number(kMaxRequests)
               + QStringLiteral(" failed requests, account=") + account);
        dailyRefreshRetryCount = 0;
        dailyRefreshRequestCount = 0;
        _scheduleDailyBarRefresh(account);
    }
}

void DailyBarRefresh::restartDailyBarRefreshTimer()
{
    _dailyBarRefreshTimer.reset();
    // Forgetting the account makes a request still waiting return without effect if it ends before
    // the next start, and makes that start reset the counts. No timer is armed here.
    dailyRefreshAccount.reset();
    isDailyRefreshInFlight = false;
    dailyRefreshRetryCount = 0;
}

void DailyBarRefresh::disable()
{
    // A request that ends later reads this flag and schedules nothing; _startDailyBarRefreshTimer
    // sets it again.
    isDailyRefreshEnabled = false;
    restartDailyBarRefreshTimer();
    dailyRefreshRequestCount = 0;
}
