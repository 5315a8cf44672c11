#pragma once

#include <ravlen_mds/util/clock.h>

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClassicStyleShadowBorderWidget;
class CustomWlImage;
class PositionChangeableByDraggingWidget;
class QLabel;
class QStackedWidget;
class TapLine;

// The floating panel the order ticket and the books' operate panels appear in: a framed panel
// 400 wide with a tab per page and a close icon, which the user drags about the window but
// never out of it. It fills the area it is given (the window's overlay layer) and takes every
// press there: a press outside the panel flashes its frame once for 50 ms, so the trader sees
// where the open ticket is instead of losing it behind a click. It opens centred in the area
// the first time it is laid out. UI thread.
class PlaceOrdersPositionedContainer final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        int selectedIndex = 0;
        QStringList titles;
        std::function<void(int)> onTabChanged;
        QList<QWidget *> pages;  // one per title; taken over
        int contentHeight = 0;   // the page area's height
        std::function<void()> onClose;  // the close icon: ends the panel shown
    };

    static constexpr int kWidth = 400;
    static constexpr int kChromeHeight = 62;
    static constexpr int kTabBarHeight = 48;
    static constexpr int kTop = 56;
    static constexpr qint64 kFlashMs = 50;

    explicit PlaceOrdersPositionedContainer(Options options, QWidget *parent = nullptr);
    ~PlaceOrdersPositionedContainer() override;

    // The panel's start offset, none before the first layout.
    std::optional<double> startOffset() const { return _left; }
    bool isFlashing() const { return _isFlashing; }
    int currentIndex() const;
    void setCurrentIndex(int index);
    // A press outside the panel.
    void flash();
    // The page area's new height; the panel keeps its place and grows or shrinks below.
    void setContentHeight(int height);
    int contentHeight() const { return _options.contentHeight; }
    // The page of a tab, or null.
    QWidget *page(int index) const { return _options.pages.value(index); }

    PositionChangeableByDraggingWidget *draggable() const { return _draggable; }
    ClassicStyleShadowBorderWidget *frame() const { return _frame; }
    QWidget *panel() const { return _panel; }
    QWidget *closeButton() const;
    QList<TapLine *> tabs() const { return _tabs; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void restyleTabs();

    Options _options;
    std::optional<double> _left;
    bool _isFlashing = false;
    std::unique_ptr<mds::Timer> _flashTimer;
    PositionChangeableByDraggingWidget *_draggable = nullptr;
    ClassicStyleShadowBorderWidget *_frame = nullptr;
    QWidget *_panel = nullptr;
    QStackedWidget *_stack = nullptr;
    TapLine *_close = nullptr;
    QList<TapLine *> _tabs;
    QList<QLabel *> _tabTexts;
};
