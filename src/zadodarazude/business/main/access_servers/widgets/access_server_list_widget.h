#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AccessServerViewModel;
class QVariantAnimation;

// The access-point list that the status bar opens: a title, the rescan row whose icon turns
// while the list reloads, and one row per access point with its signal bars, name and latency.
// Painted in one widget; it follows the model's rows and latencies. UI thread.
class AccessServerListWidget final : public QWidget
{
    Q_OBJECT
public:
    using OnTap = std::function<void(const QString &ip, int latencyMs)>;
    static constexpr int kWidth = 255;

    AccessServerListWidget(AccessServerViewModel *viewModel, OnTap onTap, QWidget *parent = nullptr);
    ~AccessServerListWidget() override;

    // For tests: where the rescan row and a row lie, in widget coordinates.
    QRect rescanRect() const;
    QRect rowRect(int row) const;
    bool isTurning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void relayout();
    void rescan();
    int rowCount() const;
    int rowHeight() const;
    int titleHeight() const;

    QPointer<AccessServerViewModel> _viewModel;
    OnTap _onTap;
    QVariantAnimation *_turn;
    double _angle = 0;
    // -2: none, -1: the rescan row, else a row index.
    int _hovered = -2;
};
