#pragma once

#include <ravlen_mds/util/clock.h>

#include <QString>

#include <functional>
#include <memory>

// The start and end of the main window that need no widget: after the first frame the session
// is marked as showing the main window, the home screen is reported ready and a symbol list
// that arrived during sign-in is replayed once; meanwhile a 10 s wait asks the server again for
// the symbol list while the service has none, and gives up with a warning after 52 ticks.
// Owned by the main page; UI thread.
class MainState final
{
public:
    static constexpr qint64 kWaitIntervalMs = 10000;
    // The tick whose counter is above this ends the wait.
    static constexpr int kLastQueryTick = 50;

    // mounted: whether the page is still shown.
    MainState(QString pageText, std::function<bool()> mounted);
    ~MainState();
    MainState(const MainState &) = delete;
    MainState &operator=(const MainState &) = delete;

    // Starts the wait (replacing a running one); the page calls runPostFrame after its first frame.
    void initPostFrame(std::function<void()> onPostFrameCallback = {});
    void runPostFrame();
    // Cancels the wait.
    void dispose();

    bool waiting() const { return _waitTimer && _waitTimer->isActive(); }
    int times() const { return _times; }

    // Seams: whether the service has a symbol list, and the re-query. Default: the current
    // service client's.
    std::function<bool()> symbolListPresent;
    std::function<void(const QString &frm)> querySymbolList;
    // Default: Session::canUpdate.
    std::function<bool()> canUpdate;

private:
    void _tick();
    bool _listPresent() const;
    void _query(const QString &frm) const;

    QString _pageText;
    std::function<bool()> _mounted;
    std::function<void()> _postFrameCallback;
    std::unique_ptr<mds::Timer> _waitTimer;
    int _times = 0;
};
