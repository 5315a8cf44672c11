/*
 * Turns each depth update into target bar lengths and animates the bars from where they stand on
 * screen. apply() sums the sides, lets syncAutomaticScale() judge the scale, computes ratios for
 * the mode in use and passes them to updateBarRatios(), which starts the animation that ratiosAt()
 * samples. A scale change waits on a timer; when it fires, scaleSwitched asks for the book to be
 * applied again. Ratios and maximum are kept as from and to pairs, read together with the start
 * time and duration.
 */
#include "business/market_watch_detail/market_watch_depth_state.h"

#include "business/market_watch_controls/quote_flash.h"

#include <algorithm>
#include <cmath>

namespace {

// The ease-out curve with exact ends, so a finished animation draws its targets exactly.
double ease(double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return QuoteFlash::easeOut(t);
}

} // namespace

MarketWatchDepthState::MarketWatchDepthState(QObject *parent) : QObject(parent)
{
    // One timer for the life of the view: a pending switch is this timer running, so there is
    // never a second one, and cancelling never destroys a timer inside its own callback.
    _scaleSwitchTimer = mds::Clock::instance().createTimer([this] { onScaleTimer(); }, true);
}

MarketWatchDepthState::~MarketWatchDepthState() = default;

double MarketWatchDepthState::quantityOf(const DepthModel *level)
{
    if (!level || !std::isfinite(level->size) || level->size <= 0)
        return 0;
    return level->size;
}

double MarketWatchDepthState::logQuantity(double quantity) const
{
    // Written as negated comparisons so that NaN also gives 0.
    if (!(quantity > 0) || !(_logBase > 0))
        return 0;
    const double q = quantity / _logBase;
    // The quotient can overflow although both values are finite; for so large a q, log(q) and
    // log1p(q) agree.
    if (std::isinf(q) || std::isnan(q))
        return std::log(quantity) - std::log(_logBase);
    if (q >= 1e-8)
        return std::log1p(q);
    return q;
}

void MarketWatchDepthState::rebind()
{
    resetAutomaticScale();
    // With no old lengths left, the next apply() puts the bars straight at their targets, without
    // animation.
    _fromRatios.clear();
    _toRatios.clear();
    _fromMaximum = 0;
    _toMaximum = 0;
    _bidTotal = 0;
    _askTotal = 0;
    _rows = 0;
    _animationStartMs.reset();
    ++_revision;
}

bool MarketWatchDepthState::setCumulative(bool cumulative)
{
    if (cumulative == _cumulative)
        return false;
    _cumulative = cumulative;
    ++_revision;
    resetAutomaticScale();
    return true;
}

void MarketWatchDepthState::apply(const Market &market)
{
    const auto &bids = market.bids;
    const auto &asks = market.asks;
    _quantities.clear();
    _bidTotal = 0;
    _askTotal = 0;
    double bidMax = 0;
    double askMax = 0;
    for (const DepthModel &level : bids) {
        const double q = quantityOf(&level);
        _quantities.push_back(q);
        _bidTotal += q;
        bidMax = std::max(bidMax, q);
    }
    for (const DepthModel &level : asks) {
        const double q = quantityOf(&level);
        _quantities.push_back(q);
        _askTotal += q;
        askMax = std::max(askMax, q);
    }
    const double maximum = std::max(bidMax, askMax);

    // Must precede the reading of _logScale: a book without positive sizes drops back to linear
    // here.
    syncAutomaticScale(_quantities);
    const bool logarithmic = !_cumulative && _logScale;
    // The base otherwise stays at the median taken when the scale switched, so later medians do
    // not shift the bars.
    if (logarithmic && _logBase == 0)
        _logBase = _medianQuantity;
    const double logMaximum = logarithmic ? logQuantity(maximum) : 0;

    const size_t n = std::max(bids.size(), asks.size());
    _rows = int(n);
    // With 3 bids and 2 asks there are 6 entries, and entry 5, the missing third ask, stays 0.
    std::vector<double> targets(2 * n, 0.0);
    double bidRunning = 0;
    double askRunning = 0;
    for (size_t i = 0; i < 2 * n; ++i) {
        const bool ask = i % 2 == 1;
        const auto &side = ask ? asks : bids;
        const size_t k = i / 2;
        const DepthModel *level = k < side.size() ? &side[k] : nullptr;
        const double q = quantityOf(level);
        if (_cumulative) {
            if (!level)
                continue;
            double &running = ask ? askRunning : bidRunning;
            // Bids of 2, 3 and 5 give 0.2, 0.5 and 1.
            running += q;
            const double total = ask ? _askTotal : _bidTotal;
            targets[i] = total > 0 ? running / total : 0;
        } else if (logarithmic) {
            targets[i] = logMaximum > 0 ? logQuantity(q) / logMaximum : 0;
        } else {
            targets[i] = maximum > 0 ? q / maximum : 0;
        }
    }
    // Only linear ratios are sizes over the maximum, so only they can be rescaled when it falls; 0
    // turns that off for the other modes.
    updateBarRatios(std::move(targets), !_cumulative && !_logScale ? maximum : 0);
}

void MarketWatchDepthState::syncAutomaticScale(const std::vector<double> &quantities)
{
    std::vector<double> positive;
    positive.reserve(quantities.size());
    for (const double q : quantities)
        if (q > 0)
            positive.push_back(q);
    if (positive.empty()) {
        _medianQuantity = 0;
        resetAutomaticScale();
        return;
    }
    std::sort(positive.begin(), positive.end());
    const size_t count = positive.size();
    // Halving before adding keeps two huge sizes from overflowing. Sizes 1, 2, 4 and 10 give 1 + 2
    // = 3.
    _medianQuantity = count % 2 == 1 ? positive[count / 2] : positive[count / 2 - 1] / 2 + positive[count / 2] / 2;
    if (_cumulative) {
        cancelScaleSwitch();
        return;
    }
    const double r = positive.back() / _medianQuantity;
    // Two thresholds stop flapping: with a median of 2, a largest size of 100 asks for
    // logarithmic, and linear is wanted again only at 40 or less.
    const bool wanted = _logScale ? r > kLogOffRatio : r >= kLogOnRatio;
    // One update that agrees with the present scale cancels the switch, so the wish must hold for
    // the whole delay.
    if (wanted == _logScale) {
        cancelScaleSwitch();
    } else if (!_pendingLogScale || *_pendingLogScale != wanted) {
        cancelScaleSwitch();
        _pendingLogScale = wanted;
        _scaleSwitchTimer->start(wanted ? kToLogarithmicMs : kToLinearMs);
    }
    // Otherwise the running switch is left alone: further updates do not restart it.
}

void MarketWatchDepthState::onScaleTimer()
{
    if (!_pendingLogScale)
        return;
    const bool wanted = *_pendingLogScale;
    // Cleared before the check below, so a dropped switch does not stay pending.
    cancelScaleSwitch();
    if (stillBound && !stillBound())
        return;
    _logScale = wanted;
    _logBase = wanted ? _medianQuantity : 0;
    emit scaleSwitched();
}

void MarketWatchDepthState::cancelScaleSwitch()
{
    _scaleSwitchTimer->stop();
    _pendingLogScale.reset();
}

void MarketWatchDepthState::resetAutomaticScale()
{
    cancelScaleSwitch();
    _logScale = false;
    _logBase = 0;
}

double MarketWatchDepthState::animationValue(qint64 nowMs) const
{
    if (!_animationStartMs || _durationMs <= 0)
        return 1.0;
    return std::clamp(double(nowMs - *_animationStartMs) / double(_durationMs), 0.0, 1.0);
}

void MarketWatchDepthState::updateBarRatios(std::vector<double> targets, double maximum)
{
    if (targets == _toRatios && maximum == _toMaximum)
        return;  // the running animation goes on undisturbed
    ++_revision;
    const qint64 now = mds::Clock::instance().nowMs();
    // Where the old animation stands must be read before its maxima, ratios and duration are
    // overwritten below.
    const double value = animationValue(now);
    const double e = ease(value);
    // Lengths move within the first kQuoteMs even when the maximum takes kShrinkMs: at value 0.25
    // of 600 ms they have arrived.
    const double progress = ease(value * double(_durationMs) / double(kQuoteMs));
    const double shown = _fromMaximum * (1 - e) + _toMaximum * e;
    const double factor = _toMaximum > 0 && _toMaximum < _fromMaximum && shown > 0 ? _toMaximum / shown : 1.0;

    // A larger maximum takes effect at once; only a falling one is animated, from the maximum
    // shown now.
    _fromMaximum = maximum > 0 ? std::max(maximum, shown) : 0;
    _toMaximum = maximum;
    const bool shrinking = maximum > 0 && maximum < _fromMaximum;
    // ratiosAt() starts a shrink by multiplying with this same fraction, so it is divided out
    // here. For 100 falling to 50, a bar drawn at 0.4 is stored as 0.8 and still first drawn at
    // 0.4.
    const double s = shrinking ? maximum / _fromMaximum : 1.0;

    std::vector<double> from(targets.size());
    const size_t kept = std::min(_fromRatios.size(), _toRatios.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        // The length the bar has on screen now, in the new scale; new bars do not grow in.
        from[i] = i < kept ? (_fromRatios[i] * (1 - progress) + _toRatios[i] * progress) * factor / s : targets[i];
    }
    _fromRatios = std::move(from);
    _toRatios = std::move(targets);
    _durationMs = shrinking ? kShrinkMs : kQuoteMs;
    // A shrink runs even with equal ratios, since the scale itself still moves.
    if (_toRatios.empty() || (!shrinking && _fromRatios == _toRatios)) {
        _animationStartMs.reset();
        return;
    }
    _animationStartMs = now;
    emit animationStarted();
}

void MarketWatchDepthState::ratiosAt(qint64 nowMs, std::vector<double> &out) const
{
    const double value = animationValue(nowMs);
    out.resize(_toRatios.size());
    if (value >= 1.0) {
        for (size_t i = 0; i < _toRatios.size(); ++i)
            out[i] = std::clamp(_toRatios[i], 0.0, 1.0);
        return;
    }
    const double t = ease(value / quoteWindowFraction());
    const double t2 = ease(value);
    // Sizes are drawn against the maximum of the moment: from 100 to 50, a bar with ratio 1 grows
    // from 0.5 through 0.67 at t2 0.5 to 1.
    const double c = _fromMaximum > _toMaximum && _toMaximum > 0
                         ? _toMaximum / (_fromMaximum * (1 - t2) + t2 * _toMaximum)
                         : 1.0;
    for (size_t i = 0; i < _toRatios.size(); ++i) {
        const double from = i < _fromRatios.size() ? _fromRatios[i] : _toRatios[i];
        out[i] = std::clamp((from * (1 - t) + _toRatios[i] * t) * c, 0.0, 1.0);
    }
}
