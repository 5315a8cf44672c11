#pragma once

#include <ravlen_mds/util/clock.h>

#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The one display frame of the process, as the model toolkits have one animation manager. A view
// that has something to show asks for the next frame and is called once in it; every view that
// asked repaints in the same frame, so the window flushes once for all of them. One timer ticks
// about 60 times a second while anyone asked for a frame and stops when a frame ends with nobody
// waiting, so an idle terminal does not wake. The timer comes from mds::Clock, so a test clock
// drives the frames too. UI thread.
//
// Within a frame the subscribers are called stage by stage (the socket's reads first, then the
// data published per frame, the models that take what changed, and the views that repaint), and within a stage in the order
// they subscribed. Asking from inside a frame for a later stage joins this frame; asking for the
// same or an earlier stage waits for the next one.
//
// What a subscriber owes the clock: it asks only when it has something new to show, and only
// while it can be seen (a view that is not shown, or one that stands still, asks for nothing);
// in its frame it repaints only the region its change touched, of its own widget. A still
// window then takes no frame at all, and a view that moves on its own (the ticker tape) wakes
// the process at its own steps and repaints only itself.
class FrameClock final
{
public:
    // A 60 Hz display shows a frame every 16.7 ms; frames of 17 never outrun it, so the views
    // paint at most 59 times a second (at 16 the market watch list painted 62 times a second
    // for a display that shows 60, and the account figures recomputed 62 times).
    static constexpr qint64 kFrameMs = 17;

    enum class Stage : quint8 {
        Network,  // what the socket received is handled, so the frame shows it
        Data,     // data coalesced per frame is published (the sparklines' points)
        Models,   // the models take what changed and tell their views
        Views,    // the views repaint
    };

    // One party called at the frames it asks for. Ends its requests when destroyed.
    class Subscriber final
    {
    public:
        Subscriber(Stage stage, std::function<void()> onFrame);
        ~Subscriber();
        Subscriber(const Subscriber &) = delete;
        Subscriber &operator=(const Subscriber &) = delete;

        // Called at the next frame (once, however often asked before it).
        void request();
        // Called at the first frame from dueMs (mds::Clock time) on. While no frame is asked for
        // sooner, the clock wakes at dueMs itself, not at every frame until then: a view that
        // steps more slowly than the display costs no more wake-ups than its own steps.
        void requestAt(qint64 dueMs);
        // Takes back a request not yet served.
        void cancel();
        bool requested() const { return _requested; }

    private:
        friend class FrameClock;
        Stage _stage;
        quint64 _order;
        std::function<void()> _onFrame;
        qint64 _dueMs = -1;  // -1: the next frame
        bool _requested = false;
    };

    static FrameClock &instance();

    // Whether a timer runs: someone waits for a frame.
    bool running() const;
    // The frames taken since the process started, for the tests and the benchmarks.
    qint64 frames() const { return _frames; }
    // Takes a frame now for whoever asked (tests and benchmarks skip the frame wait with it).
    void runFrame();

private:
    FrameClock() = default;
    void add(Subscriber *subscriber);
    void remove(Subscriber *subscriber);
    // Starts or stops the timers for what is waiting.
    void arm();
    void startTimer(std::unique_ptr<mds::Timer> &timer, bool singleShot, qint64 ms);

    static constexpr std::size_t kStages = 4;
    std::array<std::vector<Subscriber *>, kStages> _waiting;
    // The stage being called; entries of subscribers gone or cancelled meanwhile are null.
    std::vector<Subscriber *> _calling;
    // Every kFrameMs while a frame is asked for; a single wake-up for a frame asked for later.
    std::unique_ptr<mds::Timer> _timer;
    std::unique_ptr<mds::Timer> _wake;
    const mds::Clock *_timerClock = nullptr;
    quint64 _nextOrder = 0;
    qint64 _frames = 0;
    bool _inFrame = false;
};
