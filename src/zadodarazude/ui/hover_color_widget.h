#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// A box that shows its hover colour (and, when given, its hover child) while the mouse is over
// it, reports taps and double taps, and may draw a bottom divider. The hover flag changes only
// on enter and leave, and a change repaints only this box. UI thread.
class HoverColorWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Border {
        QColor color;
        double width = 1;
    };
    struct Options {
        QColor color = Qt::transparent;       // normal background
        QColor hoverColor = Qt::transparent;
        std::function<void()> onTap;
        std::function<void()> onDoubleTap;    // none: double taps are not recognised
        QWidget *child = nullptr;             // taken over
        QWidget *hoverChild = nullptr;        // taken over; shown instead of child while hovered
        bool bottomDivider = false;
        QMargins padding;
        QMargins margin;
        Qt::Alignment alignment = Qt::AlignCenter;
        std::optional<int> width;
        std::optional<int> height;
        std::optional<Border> border;         // replaces the bottom divider
    };

    explicit HoverColorWidget(Options options, QWidget *parent = nullptr);

    bool isHovered() const { return _hovered; }
    QColor currentColor() const { return _hovered ? _options.hoverColor : _options.color; }
    void setColors(QColor color, QColor hoverColor);
    QWidget *child() const { return _options.child; }
    QWidget *hoverChild() const { return _options.hoverChild; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);
    void placeChildren();
    QRect contentRect() const;

    Options _options;
    bool _hovered = false;
};
