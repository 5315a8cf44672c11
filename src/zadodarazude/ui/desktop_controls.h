#pragma once

#include "themes/text_style.h"

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CustomWlImage;

// The small shared controls of the desktop screens. Each reads its colours from the installed
// theme at paint time, so a skin switch repaints them without rebuilding. UI thread.

// A 20 x 20 plus or minus button; hover shows through its background, disabled it ignores
// clicks. Holding it does not repeat.
class DesktopStepperIconButton final : public QWidget
{
    Q_OBJECT
public:
    DesktopStepperIconButton(bool plus, bool enabled, std::function<void()> onTap, int size = 20, int glyphSize = 12,
                             QWidget *parent = nullptr);
    bool isHovered() const { return _hovered; }
    QColor backgroundColor() const;
    QColor glyphColor() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool _plus;
    std::function<void()> _onTap;
    int _glyphSize;
    bool _hovered = false;
};

// A check box picture (no taps of its own): border, brand fill and a check mark when ticked.
class DesktopCheckboxIcon final : public QWidget
{
    Q_OBJECT
public:
    DesktopCheckboxIcon(bool ticked, int size, QWidget *parent = nullptr, std::optional<int> width = std::nullopt,
                        std::optional<int> height = std::nullopt);
    void setTicked(bool ticked);
    bool isTicked() const { return _ticked; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _ticked;
};

// A check box, a gap and a label; a tap reports the negated selection. Disabled: 60 % opacity,
// taps ignored.
class CommonRadioWidget final : public QWidget
{
    Q_OBJECT
public:
    CommonRadioWidget(const QString &label, bool selected, std::function<void(bool)> onChanged, bool enabled = true,
                      std::optional<TextStyle> textStyle = std::nullopt, QWidget *parent = nullptr);
    void setSelected(bool selected);
    double paintOpacity() const { return _enabled ? 1.0 : 0.6; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DesktopCheckboxIcon *_box;
    QLabel *_label;
    std::function<void(bool)> _onChanged;
    bool _selected;
    bool _enabled;
};

// A divider line with margins, in the given colour or the theme's divider colour.
class CommonLine final : public QWidget
{
    Q_OBJECT
public:
    explicit CommonLine(QMargins margins = {}, double thickness = 0.5, std::optional<QColor> color = std::nullopt,
                        QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMargins _margins;
    double _thickness;
    std::optional<QColor> _color;
};

// An image button that shows a second image while the mouse is over it.
class HoverIconWidget final : public QWidget
{
    Q_OBJECT
public:
    HoverIconWidget(const QString &image, const QString &hoverImage, QSize imageSize, QMargins padding,
                    std::function<void()> onTap, std::optional<quint32> tint = std::nullopt, QWidget *parent = nullptr);
    bool isHovered() const { return _hovered; }
    QString shownImage() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _image;
    QString _hoverImage;
    CustomWlImage *_picture;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// A text that shows a bubble with a message above itself while the mouse is over it. The
// bubble floats in the window's overlay, never takes the pointer and goes with the control.
class HoverBubbleWidget final : public QWidget
{
    Q_OBJECT
public:
    HoverBubbleWidget(QWidget *child, const QString &message, QWidget *parent = nullptr);
    ~HoverBubbleWidget() override;

    void setMessage(const QString &message);
    QWidget *bubble() const { return _bubble; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showBubble();
    void removeBubble();

    QWidget *_child;
    QString _message;
    QPointer<QWidget> _bubble;
};

// A round glyph in the theme's accent tint holding the blocked sign; themes without that token
// show the fallback image instead.
class SkinCircleGlyph final : public QWidget
{
    Q_OBJECT
public:
    SkinCircleGlyph(const QString &fallbackImage, int diameter, QWidget *parent = nullptr);
    bool drawsCircle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CustomWlImage *_fallback;
};

// The placeholder of an empty list: a round glyph, a gap and a message (default the
// translation of "no_data_default").
class NoDataWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit NoDataWidget(const std::optional<QString> &message = std::nullopt, QWidget *parent = nullptr);
    QString message() const;

private:
    QLabel *_message;
};

// "v" and the terminal's version. Eight taps within 5 s of the first open the diagnostics page
// (Pages::openNamedRoute); the count lives only while the label does.
class AppVersionLabel final : public QLabel
{
    Q_OBJECT
public:
    static constexpr char kDiagnosticsRoute[] = "/j7diag";

    explicit AppVersionLabel(std::optional<TextStyle> style = std::nullopt, Qt::Alignment alignment = Qt::AlignCenter,
                             QWidget *parent = nullptr);
    int tapCount() const { return _count; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int _count = 0;
    qint64 _windowStartMs = 0;
};
