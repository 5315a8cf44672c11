#pragma once

#include "foundation/utils/observable.h"
#include "ui/symbol_scrollable_icon_widget.h"

#include <QPointer>
#include <QWidget>

class HorizontalScrollController;

// A left and a right arrow that step a horizontal strip by scrollStep: the left one is on once
// the strip is scrolled by more than a pixel, the right one while the strip can go further
// (before the strip is laid out: left off, right on). In right-to-left layouts the right arrow
// comes first. UI thread.
class CommonScrollIndicator final : public QWidget
{
    Q_OBJECT
public:
    CommonScrollIndicator(HorizontalScrollController *controller, double scrollStep, double endPadding = 0,
                          QWidget *parent = nullptr);

    Observable<bool> canScrollLeft{false};
    Observable<bool> canScrollRight{true};

    void setController(HorizontalScrollController *controller);
    void setScrollStep(double step) { _scrollStep = step; }
    double scrollStep() const { return _scrollStep; }
    SymbolScrollableIconWidget *leftArrow() const { return _left; }
    SymbolScrollableIconWidget *rightArrow() const { return _right; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void listen();
    void place();
    void stepBy(double delta);

    QPointer<HorizontalScrollController> _controller;
    double _scrollStep;
    double _endPadding;
    SymbolScrollableIconWidget *_left;
    SymbolScrollableIconWidget *_right;
};
