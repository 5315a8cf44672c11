#pragma once

#include <QWidget>

// Shows its one child mirrored about its vertical centre line while the layout runs right to
// left (arrows, chevrons, indicators that point along the reading direction) and unchanged
// otherwise. Only the picture turns: the child keeps its own input and geometry. UI thread.
class TransformByTextDirectionWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit TransformByTextDirectionWidget(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    bool isMirrored() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();

    QWidget *_child;
};
