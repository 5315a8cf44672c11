#pragma once

#include "ui/frame_clock.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

struct DesktopTheme;
class QPainter;
class QRectF;
class QWidget;

// The flash of one price cell as data: when it started, its direction and until when a new
// one is held back. Its colour is computed at paint time from the clock, so a flash costs no
// timer of its own. Cheap to copy.
struct QuoteFlash
{
    static constexpr qint64 kFadeMs = 380;
    static constexpr qint64 kThrottleMs = 250;

    qint64 startMs = -1;          // -1: no flash yet
    qint64 throttleUntilMs = -1;
    bool up = true;

    // A new text and value replacing the old ones: starts a flash when the price really moved
    // between two positive finite values, animations are on and no flash started within the
    // throttle time. True when one started.
    bool change(const QString &oldText, double oldValue, const QString &newText, double newValue, qint64 nowMs,
                bool animationsEnabled);
    bool isLive(qint64 nowMs) const { return startMs >= 0 && nowMs - startMs < kFadeMs; }
    // Background opacity: flashOpacity x (1 - easeOut(t)) while live, else 0.
    double opacity(qint64 nowMs, double flashOpacity, bool animationsEnabled) const;

    // The ease-out cubic curve (control points 0, 0, 0.58, 1) at t in [0, 1].
    static double easeOut(double t);
};

// The colours and sizes a price cell paints with, read from the skin once per paint pass.
struct QuoteCellStyle
{
    QColor text;
    QColor up;
    QColor down;
    double flashOpacity = 0.28;
    double scale = 1;

    static QuoteCellStyle fromSkin();
    // From the skin's theme in force, which the caller already holds.
    static QuoteCellStyle fromTheme(const DesktopTheme &theme);
};

// Fills rect with fill as an antialiased rounded rectangle, exactly as drawRoundedRect would.
void paintFlashBackground(QPainter &painter, const QRectF &rect, double radius, const QColor &fill);

// What a price cell of a list lies on: the solid colour its row was filled with, and the part of
// the cell's pixels another cell already painted over that colour since (its neighbour's flash
// where the two share a column of pixels). An invalid colour: not known.
struct QuoteCellGround
{
    QColor colour;
    QRect paintedOver;
};

// The pixels (the cell's rectangle aligned outwards to whole pixels, in the painter's coordinates)
// that paintQuoteCell given ground writes whole, the ground's colour included, so that the caller
// need not fill them first; empty where it blends onto what lies there (no live flash, a
// translucent ground, a painter or neighbour it does not compose for).
QRect quoteCellCovers(const QPainter &painter, const QRectF &rect, const QuoteFlash &flash, qint64 nowMs,
                      const QuoteCellStyle &style, bool animationsEnabled, const QuoteCellGround &ground);

// Paints one price cell: the flash background (corners of 3, inset 5) and the price end-aligned
// in the tabular mono face, shrunk to fit, never enlarged. Shared by the cell widget and list
// delegates. Where quoteCellCovers() tells pixels for the same ground, the cell paints them
// whole: the ground there may be left unfilled, or hold anything.
void paintQuoteCell(QPainter &painter, const QRectF &rect, const QString &text, const QuoteFlash &flash,
                    qint64 nowMs, const QuoteCellStyle &style, bool animationsEnabled, double fontPixelSize,
                    const QuoteCellGround &ground = {});

// The flashes of a view: while any of its cells has a live flash it asks the frame clock for
// every frame and repaints only those cells; with none live it asks for none. UI thread.
class QuoteFlashClock final : public QObject
{
    Q_OBJECT
public:
    explicit QuoteFlashClock(QObject *parent = nullptr);
    ~QuoteFlashClock() override;

    qint64 nowMs() const;
    bool animationsEnabled() const { return _animationsEnabled; }
    // Off where the platform or the user asks for no motion: nothing flashes.
    void setAnimationsEnabled(bool enabled) { _animationsEnabled = enabled; }
    // A cell whose flash just started; it is repainted every frame until the fade ends.
    void flashStarted(QWidget *cell, qint64 endMs);
    bool isRunning() const;
    int liveCells() const { return int(_live.size()); }

private:
    void tick();

    struct Live {
        QPointer<QWidget> cell;
        qint64 endMs;
    };
    std::vector<Live> _live;
    FrameClock::Subscriber _frame{FrameClock::Stage::Views, [this] { tick(); }};
    bool _animationsEnabled = true;
};
