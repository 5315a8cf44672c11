#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// An icon button of the book tables that grows by 1.5 while the pointer is over it (in a box of
// the grown size, so nothing moves) and shows its tip in a bubble above itself, with a pointer at
// the icon. An empty tip shows no bubble and gives no accessible name; a disabled one is faded,
// still shows its tip, and ignores taps. UI thread.
class HoverImageTipWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString tip;
        bool disabled = false;
        double width = 16;
        double height = 16;
        QString imagePath;
        bool matchTextDirection = false;
        std::function<void()> onTap;
    };

    // Where the bubble goes along the screen: its start, and the pointer's start inside it (none:
    // centred).
    struct Placement {
        double start = 0;
        std::optional<double> triangleStart;
    };
    // The bubble B wide over an icon Wi wide at x0 on a screen screenWidth wide: centred over the
    // icon, moved to end with the icon where it would leave the screen's end, to start with it
    // where it would leave the start.
    static Placement placeBubble(double x0, double iconWidth, double bubbleWidth, double screenWidth, bool rightToLeft);

    explicit HoverImageTipWidget(Options options, QWidget *parent = nullptr);
    ~HoverImageTipWidget() override;

    bool hovered() const { return _hovering; }
    // The bubble while shown.
    QWidget *bubble() const { return _bubble; }
    void setHovered(bool hovering);

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showTip();
    void hideTip();

    Options _options;
    bool _hovering = false;
    QPointer<QWidget> _bubble;
};
