#pragma once

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One traced recovery episode: what started it and, per stage, the first time the stage was
// seen, in milliseconds since the run began.
class ResumeRun final
{
public:
    enum Stage { disconnected, connected, loginInProgress, loginDone, acctInfo, symbolsRequested, symbols, firstQuote };
    static constexpr int kStageCount = 8;

    ResumeRun(int number, QString by, bool tradableAtStart, qint64 startedMs);

    int number() const { return _number; }
    const QString &by() const { return _by; }
    bool tradableAtStart() const { return _tradableAtStart; }
    std::optional<qint64> stamp(Stage stage) const { return _stamps[stage]; }
    bool has(Stage stage) const { return _stamps[stage].has_value(); }
    // Keeps only the first value of each stage.
    void stampAt(Stage stage, qint64 nowMs);
    QString summary(const QString &end, qint64 nowMs) const;

private:
    int _number;
    QString _by;
    bool _tradableAtStart;
    qint64 _startedMs;
    std::array<std::optional<qint64>, kStageCount> _stamps;
};

// Measures how the terminal recovers after the window returns to the foreground or the
// connection drops while signed in, from the business events, and logs one "[RESUMETRACE]"
// line per run. Observes only. Created at the end of the first frame and kept for the
// process; UI thread.
class ResumeTrace final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFastWindowMs = 3'000;
    static constexpr qint64 kSlowWindowMs = 45'000;

    using Writer = std::function<void(const QString &)>;

    static ResumeTrace &instance();
    // Subscribes to bus; summaries go to write (Log::d when empty). Tests make their own.
    ResumeTrace(mds::EventBus &bus, Writer write = {});
    ~ResumeTrace() override;

    void onForeground();
    void onBackground();

    const ResumeRun *currentRun() const { return _current.get(); }
    int runCount() const { return _runCount; }
    bool fastWindow() const { return _fastWindow; }

private:
    void _start(const QString &by);
    void _arm(qint64 durationMs);
    void _finish(const QString &reason);
    void _stamp(ResumeRun::Stage stage);
    qint64 now() const;

    Writer _write;
    std::vector<mds::EventBus::Subscription> _subscriptions;
    std::unique_ptr<ResumeRun> _current;
    std::unique_ptr<mds::Timer> _window;
    bool _fastWindow = false;
    int _runCount = 0;
};
