/*
 * Measures how the connection recovers after the application returns to the foreground or loses
 * its connection, and writes one summary line per run. Bus events stamp stages on the current run,
 * if there is one. A run ends with a quote after login, the expiry of its time window, a move to
 * the background or a newer foreground run. Every ending goes through _finish(), which cancels the
 * window and writes the line.
 */
#include "resume_trace.h"

#include "state/session.h"
#include "bridge/business_manager.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>

namespace {

// Indexed by Stage value, so the order must match that enum.
const char *const kStageLabels[ResumeRun::kStageCount] = {
    "disconnected=+", "connected=+", "loginInProgress=+", "loginDone=+",
    "acctInfo=+",     "symbolsRequested=+", "symbols=+",  "firstQuote=+",
};

} // namespace

ResumeRun::ResumeRun(int number, QString by, bool tradableAtStart, qint64 startedMs)
    : _number(number), _by(std::move(by)), _tradableAtStart(tradableAtStart), _startedMs(startedMs)
{
}

void ResumeRun::stampAt(Stage stage, qint64 nowMs)
{
    // Only the first occurrence counts: in a run started at 1000, a connection at 1450 stores 450,
    // and another at 2000 changes nothing.
    if (!_stamps[stage])
        _stamps[stage] = nowMs - _startedMs;
}

QString ResumeRun::summary(const QString &end, qint64 nowMs) const
{
    QStringList stages;
    // Stages appear in enum order, not in the order they happened, and unobserved ones are left
    // out.
    for (int i = 0; i < kStageCount; ++i) {
        if (_stamps[i])
            stages.append(QLatin1String(kStageLabels[i]) + QString::number(*_stamps[i]));
    }
    return QStringLiteral("[RESUMETRACE] resume#") + QString::number(_number) + QStringLiteral(" by=") + _by
           + QStringLiteral(" end=") + end + QStringLiteral(" tradableAtStart=")
           + (_tradableAtStart ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" elapsed=")
           + QString::number(nowMs - _startedMs) + QStringLiteral("ms | ")
           + (stages.isEmpty() ? QStringLiteral("(no stage observed)") : stages.join(QLatin1Char(' ')));
}

ResumeTrace &ResumeTrace::instance()
{
    static ResumeTrace *trace = new ResumeTrace(mds::businessEventBus());  // lives for the process
    return *trace;
}

ResumeTrace::ResumeTrace(mds::EventBus &bus, Writer write) : _write(std::move(write))
{
    if (!_write)
        _write = [](const QString &line) { Log::d(line); };
    _subscriptions.push_back(bus.subscribe<mds::ConnectionStatus>(this, [this](const mds::ConnectionStatus &status) {
        switch (status) {
        case mds::ConnectionStatus::disconnected:
        case mds::ConnectionStatus::multipleReconnectFail:
            // A drop during a run is stamped on that run instead of starting another. If _start()
            // declines, the stamp below has no effect.
            if (!_current)
                _start(QStringLiteral("disconnect"));
            _stamp(ResumeRun::disconnected);
            // A drop turns the short window into the long one, counted from the drop.
            if (_fastWindow) {
                // Clearing the flag lets only the first drop extend the window; repeated
                // disconnect statuses do not push the deadline back.
                _fastWindow = false;
                _arm(kSlowWindowMs);
            }
            break;
        case mds::ConnectionStatus::connected:
            _stamp(ResumeRun::connected);
            break;
        case mds::ConnectionStatus::loginInProgress:
            _stamp(ResumeRun::loginInProgress);
            break;
        case mds::ConnectionStatus::loginDone:
            _stamp(ResumeRun::loginDone);
            break;
        case mds::ConnectionStatus::disconnecting:
        case mds::ConnectionStatus::connecting:
        case mds::ConnectionStatus::loginOut:
            break;
        }
    }));
    _subscriptions.push_back(bus.subscribe<mds::LoginInitSequences>(this, [this](const mds::LoginInitSequences &step) {
        if (step == mds::LoginInitSequences::GetSymbolInfo)
            _stamp(ResumeRun::symbolsRequested);
    }));
    _subscriptions.push_back(
        bus.subscribe<mds::AccountInfo>(this, [this](const mds::AccountInfo &) { _stamp(ResumeRun::acctInfo); }));
    _subscriptions.push_back(bus.subscribe<std::vector<mds::SymbolPtr>>(
        this, [this](const std::vector<mds::SymbolPtr> &) { _stamp(ResumeRun::symbols); }));
    _subscriptions.push_back(bus.subscribe<mds::MarketData>(this, [this](const mds::MarketData &) {
        if (!_current)
            return;
        _stamp(ResumeRun::firstQuote);
        // Quotes may keep flowing on a connection that never dropped. Without a login in this run
        // they prove no recovery, so such a run goes on until its window expires.
        if (_current->has(ResumeRun::loginDone))
            _finish(QStringLiteral("recovered"));
    }));
}

ResumeTrace::~ResumeTrace() = default;

qint64 ResumeTrace::now() const
{
    return mds::Clock::instance().nowMs();
}

void ResumeTrace::onForeground()
{
    // Tested before _finish(), so a foreground move that cannot start a run leaves the current one
    // untouched.
    if (!Session::instance().canUpdate())
        return;
    _finish(QStringLiteral("superseded"));
    _start(QStringLiteral("foreground"));
}

void ResumeTrace::onBackground()
{
    _finish(QStringLiteral("backgrounded"));
}

void ResumeTrace::_start(const QString &by)
{
    if (!Session::instance().canUpdate())
        return;
    const bool tradable = BusinessManager::instance().canExecuteCommands();
    ++_runCount;
    _current = std::make_unique<ResumeRun>(_runCount, by, tradable, now());
    // The short window applies only to a foreground return while commands can be executed, where a
    // surviving connection is plausible. A run started by a disconnect gets the long one.
    _fastWindow = tradable && by == QLatin1String("foreground");
    _arm(_fastWindow ? kFastWindowMs : kSlowWindowMs);
}

void ResumeTrace::_arm(qint64 durationMs)
{
    // Replacing _window discards the previous timer, so one deadline at most is pending.
    _window = mds::Clock::instance().createTimer(
        [this] {
            // Read before _finish(), which clears _current. A run that saw a disconnect but did
            // not recover in time ends as "dropped", otherwise as "survived".
            const bool dropped = _current && _current->has(ResumeRun::disconnected);
            _finish(dropped ? QStringLiteral("dropped") : QStringLiteral("survived"));
        },
        true);
    _window->start(durationMs);
}

void ResumeTrace::_finish(const QString &reason)
{
    _window.reset();
    _fastWindow = false;
    // The run is moved out before writing, so _current is already empty when the writer runs and a
    // run cannot be reported twice. Without a run this only cancels the window.
    const std::unique_ptr<ResumeRun> run = std::move(_current);
    if (run)
        _write(run->summary(reason, now()));
}

void ResumeTrace::_stamp(ResumeRun::Stage stage)
{
    if (_current)
        _current->stampAt(stage, now());
}
