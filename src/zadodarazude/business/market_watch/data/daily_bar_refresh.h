#pragma once

#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Asks the server for the symbol list again 2 s after every server midnight, so the rows'
// daily change is measured against the new previous close. Days count by the server's time
// zone; a failed request is retried after 2, 2, 4, 8, 16, then 30 s, and the tenth failure in a
// row waits for the next midnight. A change of the signed-in account makes whatever is still
// running for the old one harmless. Owned by the symbol lists; UI thread.
class DailyBarRefresh final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 10;
    static constexpr qint64 kAfterMidnightMs = 2000;

    explicit DailyBarRefresh(QObject *parent = nullptr);
    ~DailyBarRefresh() override;

    std::optional<QString> dailyRefreshAccount;
    bool isDailyRefreshInFlight = false;
    bool isDailyRefreshEnabled = true;
    int dailyRefreshRetryCount = 0;
    int dailyRefreshRequestCount = 0;

    // On every server information and after every server symbol list.
    void _startDailyBarRefreshTimer();
    // After an account switch: the timer and state go, nothing is started.
    void restartDailyBarRefreshTimer();
    // The symbol lists' clear: switched off until the next start.
    void disable();

    bool timerPending() const { return _dailyBarRefreshTimer && _dailyBarRefreshTimer->isActive(); }
    qint64 timerIntervalMs() const { return _dailyBarRefreshTimer ? _dailyBarRefreshTimer->intervalMs() : -1; }

    // UTC midnight of the server's date at nowMs, for a server offsetMinutes ahead of UTC.
    static QDateTime serverDate(qint64 nowMs, int offsetMinutes);
    // 2 s after the server's next midnight, in UTC.
    static QDateTime nextTrigger(const QDateTime &serverDate, int offsetMinutes);
    // The pause before retry number retries (from 0): 2 to that power seconds, kept in 2..30.
    static qint64 retryDelaySeconds(int retries);

private:
    QDateTime _currentServerDate() const;
    std::optional<QDateTime> _mdsSymbolListRequestServerDate() const;
    void _scheduleDailyBarRefresh(const QString &account);
    QCoro::Task<> _requestDailyBarRefresh(QString account);
    void _armTimer(qint64 delayMs, std::function<void()> action);

    std::unique_ptr<mds::Timer> _dailyBarRefreshTimer;
};
