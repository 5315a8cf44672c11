#pragma once

#include "business/main/widgets/chart_panel_view.h"
#include "business/market_watch_controls/widgets/list_frames.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class MainDataModel;
class QLabel;
class QVBoxLayout;

// A clearly minimal stand-in for the chart panel until it is built: each pane's symbol and
// prices. The composition makes it through ChartPanelFactory (app/screen_slots.h); the screen
// that builds the real one replaces this file. UI thread.

class ChartPanelStandIn final : public ChartPanelView
{
    Q_OBJECT
public:
    explicit ChartPanelStandIn(QWidget *parent = nullptr);
    void setModel(MainDataModel *model) override;
    // The frames to show the panes' prices at (null: at each quote).
    void setListFrames(ListFrames *frames) override;
    QLabel *text() const { return _text; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void pricesChanged();
    void refresh();
    void setText(const QString &text);
    // Fixes the label to the room the layout gives it, as high as its lines (once measured).
    void fitText();
    QPointer<MainDataModel> _model;
    QPointer<ListFrames> _frames;
    QLabel *_text;
    QVBoxLayout *_layout;
    // The text last measured with its figures as zeros, and its lines' height.
    QString _measuredShape;
    int _textHeight = 0;
    bool _measured = false;
    bool _measuring = false;
    bool _marked = false;  // new prices wait for the next frame
};
