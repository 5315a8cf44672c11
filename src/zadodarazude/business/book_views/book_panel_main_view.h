#pragma once

#include "business/book_views/book_panel_view_model.h"
#include "business/book_views/book_tab_stand_in.h"

#include <QPointer>
#include <QWidget>

class CommonPanelView;
class GlobalDataManager;

// The book panel below the chart: the tab bar over one page per tab, the tab set from its own
// BookPanelViewModel. The selected tab, the counts and the big-chart flag live in the session, so
// a panel made anew after the big chart was used opens on the stored tab; otherwise it opens on
// tickets, else positions, else the first tab. Picking a tab stores it in the session, asks the
// chosen book to catch up, runs the history search on the history tab, and tells the view model's
// observers. UI thread.
class BookPanelMainView final : public QWidget
{
    Q_OBJECT
public:
    // height: the panel's height now; the pages take it less the tab bar's row.
    BookPanelMainView(GlobalDataManager &session, double height, QWidget *parent = nullptr);
    ~BookPanelMainView() override;

    BookPanelViewModel &viewModel() { return _viewModel; }
    CommonPanelView *panel() const { return _panel; }
    // The page of a tab, null when the panel has no such tab.
    QWidget *page(BookPanelTitleType type) const;
    // The history page whose search the history tab runs; made in ticket execution mode only.
    BookTabStandIn *historyPage() const { return _historyPage; }
    // The page area's height for a panel height (negative ones give 0).
    static double pageHeightFor(double panelHeight);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTap(int index);
    QWidget *makeDecoration();
    void place();

    QPointer<GlobalDataManager> _session;
    BookPanelViewModel _viewModel;
    QPointer<BookTabStandIn> _historyPage;
    bool _historyKey = false;
    CommonPanelView *_panel = nullptr;
    class CustomWlImage *_decorationImage = nullptr;
};
