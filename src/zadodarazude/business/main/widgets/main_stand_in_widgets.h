#pragma once

#include "business/main/widgets/chart_panel_view.h"
#include "business/market_watch_controls/widgets/list_frames.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class MainDataModel;
class QLabel;
class QVBoxLayout;

// Clearly minimal stand-ins for the screens that fill the main window's areas until they are
// built: the chart panel (each pane's symbol and prices) and the book panel (an empty panel).
// The composition makes them through ChartPanelFactory and BookPanelFactory (app/screen_slots.h);
// the screens that build the real ones replace this file. UI thread.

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

class BookPanelStandIn final : public QFrame
{
    Q_OBJECT
public:
    explicit BookPanelStandIn(QWidget *parent = nullptr);
};
