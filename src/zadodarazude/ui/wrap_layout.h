#pragma once

#include <QLayout>
#include <QList>

// Lays its items side by side at their preferred widths and starts a new row where the next one
// would not fit, like words of a paragraph; an item wider than the whole row is narrowed to it.
// The layout's minimum width is that of its narrowest useful item, so it never makes its parent
// wider than the room it is given. Left to right, or right to left with the widget's direction.
class WrapLayout final : public QLayout
{
public:
    explicit WrapLayout(QWidget *parent = nullptr, int spacing = 6);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items within rect (only measures when apply is false); the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _spacing;
};
