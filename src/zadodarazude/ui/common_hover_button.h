#pragma once

#include "themes/text_style.h"

#include <QColor>
#include <QPushButton>

#include <functional>
#include <optional>

// The plain text button of the desktop screens: a coloured box with a centred title that takes
// its hover colour under the mouse; disabled, it ignores taps and hover and is drawn at 30 %
// opacity. The title is drawn in the primary text colour on light backgrounds (luminance above
// 0.5) and in white on dark ones. A QPushButton, so click() and the focus chain work. UI thread.
class CommonHoverButton final : public QPushButton
{
    Q_OBJECT
public:
    struct Options {
        QString title;
        int width = 104;   // 0: fills the line
        int height = 36;
        std::function<void()> onTap;
        std::optional<TextStyle> textStyle;  // none: the primary display-medium style at 15
        bool enabled = true;
        std::optional<QColor> normalColor;
        std::optional<QColor> hoverColor;
    };

    explicit CommonHoverButton(Options options, QWidget *parent = nullptr);

    bool isHovered() const { return _hovered; }
    QColor backgroundColor() const;
    QColor titleColor() const;
    double paintOpacity() const { return isEnabled() ? 1.0 : 0.3; }
    void setTextStyle(const TextStyle &style);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TextStyle effectiveStyle() const;

    Options _options;
    bool _hovered = false;
};
