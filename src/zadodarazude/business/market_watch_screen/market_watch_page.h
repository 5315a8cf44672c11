#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class MarketWatchFavoritePage;
class MarketWatchListPage;
class QScrollArea;
class QStackedWidget;
class TradeViewModelDesktop;

// The two tabs over the market watch pages. A tap on a tab reports its index, also when it is
// already selected. UI thread.
class MarketWatchTabBar final : public QWidget
{
    Q_OBJECT
public:
    MarketWatchTabBar(QStringList titles, int selected, std::function<void(int)> onSelect, QWidget *parent = nullptr);

    void setSelected(int index);
    int selected() const { return _selected; }
    QStringList titles() const { return _titles; }
    // The rectangle of a tab, for taps.
    QRect tabRect(int index) const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList _titles;
    int _selected;
    std::function<void(int)> _onSelect;
};

// The market watch column of the main window: the tab bar over the list page (all symbols) and
// the favourites page, both alive while the other is shown so that their scroll positions
// stay. The content keeps its width of 378 and is cut when the column is narrower. UI thread.
class MarketWatchPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 378;

    explicit MarketWatchPage(TradeViewModelDesktop *viewModel, QWidget *parent = nullptr);
    ~MarketWatchPage() override;

    int selectedTab() const { return _selected; }
    void selectTab(int index);
    MarketWatchTabBar *tabBar() const { return _tabs; }
    MarketWatchListPage *listPage() const { return _list; }
    MarketWatchFavoritePage *favoritePage() const { return _favorites; }
    QWidget *content() const { return _content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TradeViewModelDesktop *_ownViewModel = nullptr;
    int _selected = 0;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    MarketWatchTabBar *_tabs = nullptr;
    QStackedWidget *_pages = nullptr;
    MarketWatchListPage *_list = nullptr;
    MarketWatchFavoritePage *_favorites = nullptr;
};
