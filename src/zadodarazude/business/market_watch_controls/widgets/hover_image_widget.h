#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

// An icon button of the market watch whose tint follows the mouse: the fixed colour when
// given, else the hover tint while the mouse is over it and the theme's accent icon tint
// otherwise. The hover flag changes only on enter and leave; a change repaints only this
// button. The image is decoded once at its display size (asset image cache). UI thread.
class HoverImageWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString image;  // asset path
        QSize size;
        bool mirror = false;  // mirrored in right-to-left layouts
        std::optional<QColor> fixedColor;
        std::optional<QColor> hoverTint;  // none: the colour scheme's on-tertiary-container
        std::function<void()> onTap;
    };

    explicit HoverImageWidget(Options options, QWidget *parent = nullptr);

    bool isHovered() const { return _hovered; }
    // The tint the image is drawn in now.
    QColor currentTint() const;
    QSize sizeHint() const override { return _options.size; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Options _options;
    bool _hovered = false;
    // The tinted image of the last paint; rebuilt only when the tint or the size changes.
    QImage _tinted;
    QRgb _tintedWith = 0;
};
