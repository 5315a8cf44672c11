#pragma once

#include "business/market_watch/models/symbol_model.h"

#include <ravlen_mds/util/clock.h>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the depth view draws of one book: the bar ratios with their animation, the amount or
// cumulative mode, the automatic linear or logarithmic scale with its one pending switch, and
// the side totals. Bars are interleaved: entry 2k is bid level k, 2k+1 ask level k (level 0 the
// best price). Time comes from the shared clock, so the animation has no timer of its own;
// the view asks ratiosAt() on each of its frames. Owned by the depth view; UI thread.
class MarketWatchDepthState final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kQuoteMs = 150;
    static constexpr qint64 kShrinkMs = 600;
    static constexpr qint64 kToLogarithmicMs = 300;
    static constexpr qint64 kToLinearMs = 3000;
    static constexpr double kLogOnRatio = 50;
    static constexpr double kLogOffRatio = 20;

    explicit MarketWatchDepthState(QObject *parent = nullptr);
    ~MarketWatchDepthState() override;

    // Asked when the scale timer fires: false drops the switch (the view went or its book
    // changed owner meanwhile).
    std::function<bool()> stillBound;

    // A new book owner or symbol: the scale starts linear and the bars start from nothing.
    void rebind();
    // One depth update: totals, automatic scale, target ratios and their animation.
    void apply(const Market &market);
    // Switching to another mode resets the automatic scale; the same mode changes nothing.
    // True when the mode changed (the caller applies the book again).
    bool setCumulative(bool cumulative);

    bool cumulative() const { return _cumulative; }
    bool logScale() const { return _logScale; }
    std::optional<bool> pendingLogScale() const { return _pendingLogScale; }
    bool scaleSwitchPending() const { return _scaleSwitchTimer && _scaleSwitchTimer->isActive(); }
    double medianQuantity() const { return _medianQuantity; }
    double logBase() const { return _logBase; }
    double bidTotal() const { return _bidTotal; }
    double askTotal() const { return _askTotal; }
    int rows() const { return _rows; }
    const std::vector<double> &fromRatios() const { return _fromRatios; }
    const std::vector<double> &toRatios() const { return _toRatios; }
    double fromMaximum() const { return _fromMaximum; }
    double toMaximum() const { return _toMaximum; }
    qint64 durationMs() const { return _durationMs; }
    // Amount mode draws the largest level (and levels tied with it) stronger.
    bool highlights() const { return !_cumulative; }
    bool isHighlighted(size_t bar) const { return highlights() && bar < _toRatios.size() && _toRatios[bar] == 1.0; }

    // The animation's value 0..1 at nowMs; 1 once it ended or when none runs.
    double animationValue(qint64 nowMs) const;
    bool isAnimating(qint64 nowMs) const { return animationValue(nowMs) < 1.0; }
    // Each bar's drawn length as a fraction of the half width at nowMs, clamped to 0..1.
    void ratiosAt(qint64 nowMs, std::vector<double> &out) const;
    // The quote window: 150 ms of the running duration (1.0 for 150 ms, 0.25 for 600 ms).
    double quoteWindowFraction() const { return double(kQuoteMs) / double(_durationMs); }

    // Moves on whenever what the bars are drawn from changes (targets, starting lengths,
    // animation, mode), so a view can tell a repeated book from one that needs a repaint.
    quint64 revision() const { return _revision; }

    double logQuantity(double quantity) const;
    static double quantityOf(const DepthModel *level);

signals:
    // A bar animation started; the view runs its frame ticker until it ends.
    void animationStarted();
    // The scale switched on its timer; the view applies the book again.
    void scaleSwitched();

private:
    void syncAutomaticScale(const std::vector<double> &quantities);
    void updateBarRatios(std::vector<double> targets, double maximum);
    void cancelScaleSwitch();
    void resetAutomaticScale();
    void onScaleTimer();

    bool _cumulative = false;
    bool _logScale = false;
    std::optional<bool> _pendingLogScale;
    std::unique_ptr<mds::Timer> _scaleSwitchTimer;
    std::vector<double> _fromRatios;
    std::vector<double> _toRatios;
    std::vector<double> _quantities;  // reused per update
    double _medianQuantity = 0;
    double _logBase = 0;
    double _fromMaximum = 0;
    double _toMaximum = 0;
    double _bidTotal = 0;
    double _askTotal = 0;
    int _rows = 0;
    quint64 _revision = 0;
    qint64 _durationMs = kQuoteMs;
    std::optional<qint64> _animationStartMs;  // none: at its end
};
