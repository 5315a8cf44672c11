/*
 * Draws a flat text button by hand from its options and the current theme. Hover and enabled state
 * choose the background, the title colour follows from that background, and both are worked out
 * afresh in each paint, so a state change only has to request a repaint. Clicks still travel
 * through QPushButton to the onTap callback.
 */
#include "ui/common_hover_button.h"

#include "themes/qt_theme.h"

#include <QPainter>

// The base is initialised first, so the title is copied out before options is moved into the
// member.
CommonHoverButton::CommonHoverButton(Options options, QWidget *parent)
    : QPushButton(options.title, parent), _options(std::move(options))
{
    if (_options.width > 0)
        setFixedWidth(_options.width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(_options.height);
    setEnabled(_options.enabled);
    setCursor(Qt::PointingHandCursor);
    setFont(effectiveStyle().toFont());
    connect(this, &QPushButton::clicked, this, [this] {
        if (isEnabled() && _options.onTap)
            _options.onTap();
    });
}

void CommonHoverButton::setTextStyle(const TextStyle &style)
{
    _options.textStyle = style;
    setFont(effectiveStyle().toFont());
    update();
}

TextStyle CommonHoverButton::effectiveStyle() const
{
    // A style from the options wins outright; the size of 15 applies only to the theme's style.
    if (_options.textStyle)
        return *_options.textStyle;
    const DesktopTheme &theme = QtTheme::instance().theme();
    return theme.primaryTextTheme[int(TextRole::displayMedium)].value_or(TextStyle{}).withSize(15);
}

QColor CommonHoverButton::backgroundColor() const
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    // A disabled button keeps its normal colour even while _hovered is true.
    if (isEnabled() && _hovered)
        return _options.hoverColor.value_or(QColor::fromRgba(
            theme.pair(theme.tokens[ThemeColor::hoverHighlight], theme.tokens[ThemeColor::accentText])));
    return _options.normalColor.value_or(
        QColor::fromRgba(theme.pair(theme.tokens[ThemeColor::inputBg], theme.tokens[ThemeColor::hoverButtonBg])));
}

QColor CommonHoverButton::titleColor() const
{
    const QColor background = backgroundColor();
    if (relativeLuminance(background.rgba()) > 0.5)
        return QColor::fromRgba(QtTheme::instance().tokens()[ThemeColor::primaryText]);
    return Qt::white;
}

void CommonHoverButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    _hovered = true;
    update();
}

void CommonHoverButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    _hovered = false;
    update();
}

void CommonHoverButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The enabled state decides both opacity and hover colour, so a change must repaint.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::EnabledChange)
        update();
}

void CommonHoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(paintOpacity());
    painter.fillRect(rect(), backgroundColor());
    painter.setPen(titleColor());
    painter.setFont(font());
    painter.drawText(rect(), int(Qt::AlignCenter), text());
}
