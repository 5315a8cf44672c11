#include "quote_flash.h"

#include "themes/font_faces.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

bool QuoteFlash::change(const QString &oldText, double oldValue, const QString &newText, double newValue,
                        qint64 nowMs, bool animationsEnabled)
{
    if (oldText == newText || oldValue == newValue)
        return false;
    if (!std::isfinite(oldValue) || !std::isfinite(newValue) || oldValue <= 0 || newValue <= 0)
        return false;
    if (!animationsEnabled)
        return false;
    if (throttleUntilMs >= 0 && nowMs < throttleUntilMs)
        return false;
    up = newValue > oldValue;
    throttleUntilMs = nowMs + kThrottleMs;
    startMs = nowMs;
    return true;
}

double QuoteFlash::opacity(qint64 nowMs, double flashOpacity, bool animationsEnabled) const
{
    if (!animationsEnabled || !isLive(nowMs))
        return 0;
    const double t = std::clamp(double(nowMs - startMs) / double(kFadeMs), 0.0, 1.0);
    return flashOpacity * (1.0 - easeOut(t));
}

double QuoteFlash::easeOut(double t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

QuoteCellStyle QuoteCellStyle::fromSkin()
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    QuoteCellStyle style;
    style.text = QColor::fromRgba(theme.marketWatch.rowText);
    style.up = QColor::fromRgba(theme.marketWatch.upColor);
    style.down = QColor::fromRgba(theme.marketWatch.downColor);
    style.flashOpacity = theme.isDark() ? 0.35 : 0.28;
    style.scale = ScaleNum::scale(1.0);
    return style;
}

void paintQuoteCell(QPainter &painter, const QRectF &rect, const QString &text, const QuoteFlash &flash,
                    qint64 nowMs, const QuoteCellStyle &style, bool animationsEnabled, double fontPixelSize)
{
    const double alpha = flash.opacity(nowMs, style.flashOpacity, animationsEnabled);
    if (alpha > 0) {
        QColor fill = flash.up ? style.up : style.down;
        fill.setAlphaF(float(fill.alphaF() * alpha));
        const double radius = 3 * style.scale;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    const double inset = 5 * style.scale;
    const QRectF content = rect.adjusted(inset, inset, -inset, -inset);
    // One font object per size: the mono face's figures are of equal width, so columns stay put.
    static QFont base = FontFaces::font(QStringLiteral("RobotoMono"));
    QFont font = base;
    font.setPixelSize(std::max(1, int(std::lround(fontPixelSize * style.scale))));
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > content.width() && content.width() > 0) {
        const double shrunk = std::floor(font.pixelSize() * content.width() / width);
        font.setPixelSize(std::max(1, int(shrunk)));
    }
    painter.setFont(font);
    painter.setPen(style.text);
    painter.drawText(content, int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

QuoteFlashClock::QuoteFlashClock(QObject *parent) : QObject(parent) {}

QuoteFlashClock::~QuoteFlashClock() = default;

qint64 QuoteFlashClock::nowMs() const
{
    return mds::Clock::instance().nowMs();
}

bool QuoteFlashClock::isRunning() const
{
    return _timer && _timer->isActive();
}

void QuoteFlashClock::flashStarted(QWidget *cell, qint64 endMs)
{
    auto it = std::find_if(_live.begin(), _live.end(), [cell](const Live &l) { return l.cell == cell; });
    if (it != _live.end())
        it->endMs = endMs;
    else
        _live.push_back({cell, endMs});
    cell->update();
    if (!_timer)
        _timer = mds::Clock::instance().createTimer([this] { tick(); }, false);
    if (!_timer->isActive())
        _timer->start(kFrameMs);
}

void QuoteFlashClock::tick()
{
    const qint64 now = nowMs();
    for (const Live &live : _live) {
        if (live.cell)
            live.cell->update();  // the last repaint after the end clears the background
    }
    std::erase_if(_live, [now](const Live &l) { return !l.cell || now >= l.endMs; });
    if (_live.empty() && _timer)
        _timer->stop();
}
