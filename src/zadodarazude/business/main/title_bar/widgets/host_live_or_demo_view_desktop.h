#pragma once

#include <ravlen_mds/util/event_bus.h>

#include <QWidget>

// The live/demo badge of the title bar: "Live" or "Demo" (never translated) in a small framed
// box, following the user's live-host flag at every account information event. UI thread.
class HostLiveOrDemoViewDesktop final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 52;
    static constexpr int kHeight = 18;

    explicit HostLiveOrDemoViewDesktop(QWidget *parent = nullptr);
    bool isLive() const { return _isLive; }
    QString text() const { return _isLive ? QStringLiteral("Live") : QStringLiteral("Demo"); }
    // The colour of the border and the text.
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _isLive = false;
    mds::EventBus::Subscription _subscription;
};
