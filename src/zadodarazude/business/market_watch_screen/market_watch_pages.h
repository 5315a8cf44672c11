#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MarketWatchRowsView;
class MarketWatchSparklineDataManager;
class MarketWatchSparklineView;
class QLabel;
class QLineEdit;
class QStackedLayout;

// How the header drives its page.
class TradeEditAction
{
public:
    virtual ~TradeEditAction() = default;
    virtual void startEditMode() = 0;
    virtual void cancelEditMode() = 0;
    virtual void startSearchMode() = 0;
    virtual void cancelSearchMode() = 0;
    virtual void searchAction(const QString &text) = 0;
};

// The bar above a market watch list: search and edit entries (normal), the search field
// (search), or the edit title with its done button (edit). Rebuilt alone when the mode changes.
// UI thread.
class MarketWatchEditHeader final : public QWidget
{
    Q_OBJECT
public:
    MarketWatchEditHeader(Observable<TradeEditMode> &mode, TradeEditAction &action, QWidget *parent = nullptr);

    // Follows the page's mode (the search mode starts without a notification).
    void showMode(TradeEditMode mode);
    TradeEditMode shownMode() const { return _shown; }
    QLineEdit *searchField() const { return _field; }
    QWidget *searchEntry() const { return _searchEntry; }
    QWidget *editEntry() const { return _editEntry; }
    QWidget *settingsEntry() const { return _settingsEntry; }
    QWidget *doneButton() const { return _done; }
    QWidget *closeSearch() const { return _close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TradeEditAction &_action;
    TradeEditMode _shown = TradeEditMode::normal;
    QStackedLayout *_stack = nullptr;
    QWidget *_searchEntry = nullptr;
    QWidget *_editEntry = nullptr;
    QWidget *_settingsEntry = nullptr;
    QLineEdit *_field = nullptr;
    QWidget *_close = nullptr;
    QWidget *_done = nullptr;
    QLabel *_editTitle = nullptr;
};

// What the two pages share: the header, the rows and the row actions. Rebuilds its rows each
// time the view model tells of a change. UI thread.
class MarketWatchPageBase : public QWidget, public TradeEditAction
{
    Q_OBJECT
public:
    MarketWatchPageBase(TradeViewModelDesktop *viewModel, bool favorites, QWidget *parent = nullptr);
    ~MarketWatchPageBase() override;

    MarketWatchEditHeader *header() const { return _header; }
    MarketWatchRowsView *rows() const { return _rows; }
    TradeViewModelDesktop *viewModel() const { return _vm; }
    // The activity indicator shown while the lists have not been retrieved.
    QWidget *activity() const { return _activity; }

    // TradeEditAction
    void startEditMode() override;
    void cancelEditMode() override;
    void startSearchMode() override;
    void cancelSearchMode() override;
    void searchAction(const QString &text) override;

    virtual bool searchResult(const SymbolModel &symbol) const = 0;
    // Lists the rows again from the view model.
    void rebuild();

    // The list's sparklines; null without a sparkline loader.
    MarketWatchSparklineView *sparklines() const { return _sparklines; }

protected:
    virtual Observable<TradeEditMode> &mode() = 0;
    virtual std::optional<QString> &searchText() = 0;
    virtual std::vector<std::shared_ptr<TradeSymbolInterface>> rowItems() const = 0;
    virtual void moveRow(TradeListModelAbstract *section, int from, int to) = 0;
    void resizeEvent(QResizeEvent *event) override;
    virtual void layoutOverlays();
    void attachSparklines(MarketWatchSparklineDataManager *manager);
    // Moves a row within its section, stores the section's new order and uploads it.
    void moveWithin(TradeListModelAbstract *section, int from, int to);
    void syncSparklines();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    QPointer<TradeViewModelDesktop> _vm;
    bool _favorites;
    MarketWatchEditHeader *_header = nullptr;
    MarketWatchRowsView *_rows = nullptr;
    QWidget *_activity = nullptr;
    MarketWatchSparklineView *_sparklines = nullptr;
    static constexpr int kScrollSettleMs = 200;
};

// All symbols in collapsible sections, with search across every symbol and the edit list.
class MarketWatchListPage final : public MarketWatchPageBase
{
    Q_OBJECT
public:
    explicit MarketWatchListPage(TradeViewModelDesktop *viewModel, QWidget *parent = nullptr);
    ~MarketWatchListPage() override;

    bool searchResult(const SymbolModel &symbol) const override;
    // The loading overlay shown until the first server list arrives; null when gone.
    QWidget *loadingOverlay() const { return _loading; }
    QWidget *noData() const { return _noData; }

protected:
    Observable<TradeEditMode> &mode() override { return _vm->listEditMode; }
    std::optional<QString> &searchText() override { return _vm->listSearchText; }
    std::vector<std::shared_ptr<TradeSymbolInterface>> rowItems() const override;
    void moveRow(TradeListModelAbstract *section, int from, int to) override;
    void layoutOverlays() override;

private:
    QPointer<QWidget> _loading;
    QWidget *_noData = nullptr;
};

// The favourites as one flat list.
class MarketWatchFavoritePage final : public MarketWatchPageBase
{
    Q_OBJECT
public:
    explicit MarketWatchFavoritePage(TradeViewModelDesktop *viewModel, QWidget *parent = nullptr);

    bool searchResult(const SymbolModel &symbol) const override;

protected:
    Observable<TradeEditMode> &mode() override { return _vm->favoriteEditMode; }
    std::optional<QString> &searchText() override { return _vm->favoriteSearchText; }
    std::vector<std::shared_ptr<TradeSymbolInterface>> rowItems() const override;
    void moveRow(TradeListModelAbstract *section, int from, int to) override;
};
