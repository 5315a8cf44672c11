#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

class MainDataModel;
class QLabel;
class QVBoxLayout;

// Clearly minimal stand-ins for the screens that fill the main window's areas until they are
// built: the market watch column (a list of the service's symbols that can be dragged onto the
// chart), the chart panel (each pane's symbol and prices) and the book panel (an empty panel).
// The screens that build the real ones replace this file. UI thread.

class MarketWatchColumnStandIn final : public QFrame
{
    Q_OBJECT
public:
    explicit MarketWatchColumnStandIn(QWidget *parent = nullptr);
    // Lists the rows again: those the market watch's view model shows, or, when another view
    // model than the stand-in is registered, the symbols of the current service client.
    void reload();
    QStringList symbols() const { return _symbols; }
    // The row widget of a symbol, for the drag.
    QWidget *row(const QString &symbol) const;
    // The line above the rows: how many rows the market watch feeds.
    QLabel *countLabel() const { return _count; }

private:
    QLabel *_count;
    QVBoxLayout *_rows;
    QStringList _symbols;
};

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
