#pragma once

#include "business/book_views/book_panel_tab_bar.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QStackedWidget;

// A tab bar over pages that only the bar switches (no swiping): the bar's row tabBarHeight high
// with an optional decoration over its end, a divider, then the page area pageHeight high
// (negative counts as 0). A tap jumps to the tab's page at once, then calls onTap. UI thread.
class CommonPanelView final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        int initialIndex = 0;
        double tabBarHeight = 50;
        double pageHeight = 0;
        QStringList titles;
        QStringList positionedTitles;
        std::vector<QWidget *> pages;  // taken over: main tabs, then positioned tabs
        QWidget *decoration = nullptr;  // taken over
        bool showScrollIndicator = true;
        std::map<QString, int> counts;
        std::function<void(int)> onTap;
    };

    explicit CommonPanelView(Options options, QWidget *parent = nullptr);

    BookPanelTabBar *tabBar() const { return _tabBar; }
    QStackedWidget *pages() const { return _pages; }
    QWidget *decoration() const { return _decoration; }
    int currentPage() const;
    double pageHeight() const { return _pageHeight; }
    void setPageHeight(double height);
    // Places the bar, the decoration and the pages again (after a change of text direction).
    void place();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double _tabBarHeight;
    double _pageHeight;
    BookPanelTabBar *_tabBar;
    QStackedWidget *_pages;
    QWidget *_decoration;
    std::function<void(int)> _onTap;
};
