#pragma once

#include "business/main/title_bar/setting_widget_data.h"

#include <QWidget>

#include <vector>

// The panel of a title-bar pop-up menu: its rows in order, dividers before the rows that ask
// for one, the row under the pointer highlighted. Entering a row runs its onHover, a click its
// onTap. It takes every pointer event over it, so nothing under it (the chart's web view)
// reacts. UI thread.
class UserSettingWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;
    static constexpr int kPadding = 4;

    UserSettingWidget(std::vector<SettingWidgetData> items, double minWidth, QWidget *parent = nullptr);

    const std::vector<SettingWidgetData> &items() const { return _items; }
    void setItems(std::vector<SettingWidgetData> items);
    const QString &hoveredTitle() const { return _hoveredTitle; }
    // The row's rectangle, in this widget's coordinates.
    QRect rowRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int rowAt(QPointF position) const;
    void restyle();

    std::vector<SettingWidgetData> _items;
    double _minWidth;
    QString _hoveredTitle;
    int _enteredRow = -1;
};
