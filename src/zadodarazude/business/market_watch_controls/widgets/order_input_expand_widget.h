#pragma once

#include "business/market_watch_controls/widgets/filter_search_common.h"

#include <QWidget>

#include <vector>

class OrderInputExpandModel;
class QLabel;

// A compact number input with a drop-down opener: a field for a number with at most two
// decimals, then the model's label and an arrow. It only edits the model's text and reports
// taps; the preset list the arrow opens and what a value means belong to the owner. Leaving the
// field shows the number grouped in thousands, entering it shows it plain. The model outlives
// the widget. UI thread.
class OrderInputExpandWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit OrderInputExpandWidget(OrderInputExpandModel *model, QWidget *parent = nullptr);
    ~OrderInputExpandWidget() override;

    // The field's number: "," dropped, "K" read as thousands and "M" as millions; 0 when the
    // text is no number. A plain number in the owner's unit: lots and quantity are not converted.
    double editPrice() const;
    static double readEditPrice(const QString &text);
    // Only digits and points; at most 9 characters; at most 2 decimals.
    static std::vector<TextInputFormatter> inputFormatters();

    FilterSearchCommon *field() const { return _field; }
    QWidget *expandArea() const { return _expandArea; }
    QWidget *arrow() const { return _arrow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setTextByPrice(double value);
    void showModelText();

    OrderInputExpandModel *_model;
    FilterSearchCommon *_field = nullptr;
    QWidget *_expandArea = nullptr;
    QLabel *_label = nullptr;
    QWidget *_arrow = nullptr;
    bool _shownOnce = false;
};
