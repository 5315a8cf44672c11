#pragma once

#include <QWidget>

#include <functional>

// A line of a ticket that acts as one button: a left-button release inside it taps it, and
// nothing under it sees the press. What it shows is laid into it by its owner. UI thread.
class TapLine final : public QWidget
{
    Q_OBJECT
public:
    explicit TapLine(std::function<void()> onTap, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> _onTap;
};
