#pragma once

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

private:
    void refresh();
    QPointer<MainDataModel> _model;
    QLabel *_text;
};

class BookPanelStandIn final : public QFrame
{
    Q_OBJECT
public:
    explicit BookPanelStandIn(QWidget *parent = nullptr);
};
