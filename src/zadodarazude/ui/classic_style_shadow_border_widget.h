#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A framed pop-up box: a 5-pixel frame with rounded corners around an inner box with a thin
// border; highlighted, the frame takes the primary colour and the inner border its inverse.
// The child fills the inner box. UI thread.
class ClassicStyleShadowBorderWidget final : public QWidget
{
    Q_OBJECT
public:
    ClassicStyleShadowBorderWidget(QWidget *child, int width, int height, std::optional<QColor> background = std::nullopt,
                                   bool highlighted = false, QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    bool highlighted() const { return _highlighted; }
    QColor frameColor() const;
    QColor innerBorderColor() const;
    QColor innerBackground() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_child;
    std::optional<QColor> _background;
    bool _highlighted;
};
