#pragma once

#include "business/book_views/book_panel_tab_measure.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/util/event_bus.h>
#include <ravlen_mds/util/json.h>

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class BookPanelTabItem;
class CommonScrollIndicator;
class HorizontalScrollController;

// The book panel's tab bar: the main titles from the start in a strip that scrolls (with arrows
// when they overflow and showScrollIndicator is set), the positioned titles at the end, each with
// its count badge. The counts start from the session's and follow the count events of the
// business bus; a change is measured at once and laid out and painted at the next frame (one
// layout and paint a frame however many events came). A tap selects the tab and calls onTap, also
// on the selected tab. UI thread.
class BookPanelTabBar final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QStringList titles;
        QStringList positionedTitles;
        int initialIndex = 0;
        bool showScrollIndicator = true;
        std::map<QString, int> counts;  // the session's counts when the bar is made
        std::function<void(int)> onTap;
    };

    explicit BookPanelTabBar(Options options, QWidget *parent = nullptr);
    ~BookPanelTabBar() override;

    int currentIndex() const { return _currentIndex; }
    const QStringList &allTitles() const { return _allTitles; }
    const std::map<QString, int> &tabCounts() const { return _tabCounts; }
    BookPanelTabMeasure &measure() { return _measure; }
    double titlesWidth() const { return _measure.titlesWidth(); }
    double positionedWidth() const { return _measure.positionedWidth(); }
    // Selects the tab at index as a tap does.
    void tap(int index);

    BookPanelTabItem *item(int index) const;
    HorizontalScrollController *scrollController() const { return _controller; }
    // Shown while the main titles overflow.
    CommonScrollIndicator *scrollIndicator() const { return _indicator; }
    QWidget *strip() const { return _strip; }
    bool overflowing() const { return _overflowing; }
    // The bar is at least the positioned titles plus 100 wide; narrower than that, the whole bar
    // scrolls (by the wheel outside the title strip) between 0 and barScrollExtent.
    double barScrollExtent() const { return _barExtent; }
    double barOffset() const { return _barOffset; }
    void scrollBarTo(double offset);
    // Layouts and paints the bar has taken (one per frame with changes).
    int layouts() const { return _layouts; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void remeasure();
    void scheduleLayout();
    void relayout();
    void placeStripContent();
    void placeContent();
    void onCountEvent(const Json &event);

    Options _options;
    int _currentIndex;
    QStringList _allTitles;
    std::map<QString, int> _tabCounts;
    BookPanelTabMeasure _measure;
    std::vector<BookPanelTabItem *> _items;
    QWidget *_content;  // the whole bar, wider than the bar's space when that is narrow
    QWidget *_strip;
    QWidget *_stripContent;
    QWidget *_positioned;
    HorizontalScrollController *_controller = nullptr;
    CommonScrollIndicator *_indicator = nullptr;
    bool _overflowing = false;
    double _barExtent = 0;
    double _barOffset = 0;
    bool _startScrolled = false;
    int _layouts = 0;
    FrameClock::Subscriber _frame;
    mds::EventBus::Subscription _countEvents;
    mds::EventBus::Subscription _settingsEvents;
};
