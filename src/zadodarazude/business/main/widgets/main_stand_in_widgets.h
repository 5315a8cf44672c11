#pragma once

#include "business/market_watch_controls/widgets/list_frames.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class MainDataModel;
class QLabel;
class QVBoxLayout;

// Clearly minimal stand-ins for the screens that fill the main window's areas until they are
// built: the chart panel (each pane's symbol and prices) and the book panel (an empty panel).
// The screens that build the real ones replace this file. UI thread.

class ChartPanelStandIn final : public QFrame
{
    Q_OBJECT
public:
    explicit ChartPanelStandIn(QWidget *parent = nullptr);
    void setModel(MainDataModel *model);
    // The frames to show the panes' prices at (null: at each quote).
    void setListFrames(ListFrames *frames);
    QLabel *text() const { return _text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeText();
    void pricesChanged();
    void refresh();
    QPointer<MainDataModel> _model;
    QPointer<ListFrames> _frames;
    QLabel *_text;
    bool _marked = false;  // new prices wait for the next frame
    // How the label was placed last: over the whole room, for this many lines.
    bool _wholeRoom = false;
    qsizetype _placedLines = 0;
};

class BookPanelStandIn final : public QFrame
{
    Q_OBJECT
public:
    explicit BookPanelStandIn(QWidget *parent = nullptr);
};
