#pragma once

#include "business/market_watch_detail/symbol_detail_view_model.h"

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class ClassicStyleShadowBorderWidget;
class OverlayDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The label and value rows of a symbol's trading conditions, rows alternating between the card
// and the alternate-row colour; a percentage follows the text direction. Stateless view; UI
// thread.
class SymbolDetailInfoWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolDetailInfoWidget(QWidget *parent = nullptr);
    void setRows(SymbolDetailRows rows);
    const SymbolDetailRows &rows() const { return _rows; }
    // The label and value texts as shown in row index.
    QString labelText(int index) const;
    QString valueText(int index) const;
    int rowHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolDetailRows _rows;
};

// A titled one-row table with one 80-wide column per weekday entry: the day label on top, the
// value text below, all columns as tall as the tallest value. Stateless view; UI thread.
class SymbolDetailWeekWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int weekItemWidth = 80;
    static constexpr int weekWidth = 561;

    explicit SymbolDetailWeekWidget(QString titleKey, QWidget *parent = nullptr);
    void setDays(SymbolDetailDays days);
    const SymbolDetailDays &days() const { return _days; }
    int maxValueHeight() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _titleKey;
    SymbolDetailDays _days;
};

// The movable panel of one symbol's trading conditions: header with the name and a close
// icon, the info table and the swap-schedule and trading-session weeks in a scrolling column, a
// cancel button; a spinner until the data is in. Closing it (either control, or the dialog
// going) cancels its requests. Opened over a transparent barrier with open(). UI thread.
class SymbolDetailWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPanelWidth = SymbolDetailWeekWidget::weekWidth + 43;
    static constexpr int kPanelHeight = 600;
    static constexpr int kTop = 56;
    static constexpr qint64 kFlashMs = 50;

    explicit SymbolDetailWidget(QString symbol, QWidget *parent = nullptr);
    ~SymbolDetailWidget() override;

    // Opens the panel for symbol above window's pages; the dialog closes with the panel.
    static OverlayDialog *open(QWidget *window, const QString &symbol);

    SymbolDetailViewModel &viewModel() { return *_model; }
    SymbolDetailInfoWidget *infoTable() const { return _info; }
    SymbolDetailWeekWidget *swapWeek() const { return _swapWeek; }
    SymbolDetailWeekWidget *sessionWeek() const { return _sessionWeek; }
    QWidget *spinner() const { return _spinner; }
    QWidget *closeIcon() const { return _closeIcon; }
    QPushButton *cancelButton() const { return _cancel; }
    bool flashing() const { return _flashing; }
    // A tap outside the panel: the frame flashes once (a tap during the flash does nothing).
    void onOutsideTap();
    void requestClose();

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::unique_ptr<SymbolDetailViewModel> _model;
    QLabel *_title;
    QWidget *_closeIcon;
    SymbolDetailInfoWidget *_info;
    SymbolDetailWeekWidget *_swapWeek;
    SymbolDetailWeekWidget *_sessionWeek;
    QWidget *_swapGap;
    QWidget *_sessionGap;
    QScrollArea *_scroll;
    QPushButton *_cancel;
    QWidget *_spinner;
    bool _flashing = false;
    std::unique_ptr<mds::Timer> _flashTimer;
};
