#pragma once

#include "business/main/status_bar/time_map_model.h"

#include <QWidget>

#include <functional>
#include <optional>

// The world clock: the world map with the six cities' dots; the selected city's dot carries its
// name and time. A tap on a dot selects that city at once and reports it. UI thread.
class TimeMapWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 627;
    static constexpr int kHeight = 294;
    static constexpr int kPaddingX = 47;
    static constexpr int kPaddingY = 20;
    static constexpr int kDot = 12;
    static inline const QString kMapImage = QStringLiteral("assets/images/desktop_images/bottom_timezone_image.png");

    TimeMapWidget(std::optional<TimeMapModel> model, std::function<void(const TimeMapModel &)> onSelect,
                  QWidget *parent = nullptr);

    // A new selected city from the bar; the marks follow only when its zone differs.
    void setModel(const std::optional<TimeMapModel> &model);
    // The centre of a city's dot, in this widget's coordinates.
    QPointF dotCenter(const TimeMapModel &city) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void markByTimeZone(const QString &timeZone);

    std::optional<TimeMapModel> _model;
    std::function<void(const TimeMapModel &)> _onSelect;
};
