#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QVariantAnimation;

// One link's state as three square dots: all in the error colour while the link is broken
// (code 1), else in the up or down status colour of the server's flag, with a light running
// across them while reconnecting (code 2). UI thread.
class LinkStateDots final : public QWidget
{
    Q_OBJECT
public:
    // flag: the session's trade- or quote-server flag, read at paint time.
    explicit LinkStateDots(std::function<bool()> flag, QWidget *parent = nullptr);
    ~LinkStateDots() override;

    // The three colours for a connection code and link flag; runningIndex is the lit dot of a
    // reconnecting link.
    static std::array<QColor, 3> colorsFor(int code, bool linkUp, int runningIndex);
    std::array<QColor, 3> currentColors() const;
    bool animating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    std::function<bool()> _flag;
    // Created on the first reconnect and kept until the dots go.
    QPointer<QVariantAnimation> _dotsAnimation;
};

// The access point's latency: its text right-aligned in a box at least 74 wide and five bars,
// filled by the latency's band. A tap reports itself (the access-point list opens or closes).
class LatencyIndicator final : public QWidget
{
    Q_OBJECT
public:
    explicit LatencyIndicator(QWidget *parent = nullptr);

    // "n/a" for 0, up to 2,000 the number with grouped thousands and " ms", else "> 2,000 ms".
    static QString displayMS(int ms);
    // Filled bars: 0 for 0 ms, 5 below 300 ms, 3 below 500 ms, 1 from 500 ms.
    static int signalBars(int latencyMs);

    void setLatencyMs(int ms);
    int latencyMs() const { return _latencyMs; }
    // Where the latency text is painted, right-aligned, and its font.
    QRectF textRect() const;
    static QFont textFont();
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int _latencyMs = 0;
};
