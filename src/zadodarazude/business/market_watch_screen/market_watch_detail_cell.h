#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/place_orders_price.h"
#include "business/market_watch_controls/widgets/list_frames.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class LotsQtyEditorDataModel;
class MarketLotsEditorWidget;
class MarketWatchRowsView;
class PlaceOrdersViewWidget;
class QLabel;
class QPainter;

// The expanded market watch row: the symbol's icon, name and daily change with its action
// icons (add, order entry, chart, favourite, details) and its low and high; the one-click sell
// and buy buttons with the size editor floating between them; and the place of the depth view.
// A tap on the information line outside its icons collapses the row. The size editor's data
// lives as long as this widget, that is while the row stays expanded. Given the list's frames,
// its prices, change, low and high (and its depth view) are taken at those frames, so that one
// flush of the window paints the list and this row together. UI thread.
class MarketWatchSymbolDetailCell final : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> close;
        std::function<void(const QString &name)> add;
        std::function<void(const QString &name)> chart;
        std::function<void(const QString &name)> star;
        std::function<void(QWidget *context, const QString &name)> details;
        std::function<bool(const QString &name)> isFavorite;
    };

    static constexpr double kInfoHeight = 64;
    static constexpr double kPriceHeight = 76;
    static constexpr double kDepthHeight = 200;

    MarketWatchSymbolDetailCell(SymbolModelPtr model, Actions actions, bool addFlag, bool showDailyChange,
                                QWidget *parent = nullptr);
    ~MarketWatchSymbolDetailCell() override;

    const SymbolModelPtr &model() const { return _model; }
    PlaceOrdersViewWidget *priceButtons() const { return _buttons; }
    MarketLotsEditorWidget *lotsEditor() const { return _lots; }
    LotsQtyEditorDataModel *editorData() const { return _editorData.get(); }
    // The symbol's depth view.
    QWidget *depthArea() const { return _depth; }
    QWidget *iconControl(const QString &name) const;

    // The frames to show quotes at (null: each quote at once).
    void setListFrames(ListFrames *frames);

    // The one-click order of a price button (also what a test's click reaches).
    void placeOneClickOrder(TradingType side);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void markFrame();
    void takeFrame();
    void showTrend();
    void applyTextColours();
    // The low and the high, each as wide as its text.
    void placeLimits();
    void layoutTexts();
    void updateOpaque();
    // Also what the depth view paints under its bars, so that they repaint without this row.
    // Only dirty (in this row's coordinates) needs painting.
    void paintBackground(QPainter &painter, const QRect &dirty) const;

    SymbolModelPtr _model;
    Actions _actions;
    std::unique_ptr<LotsQtyEditorDataModel> _editorData;
    QWidget *_info = nullptr;
    QLabel *_name = nullptr;
    QLabel *_trend = nullptr;
    QLabel *_low = nullptr;
    QLabel *_high = nullptr;
    QWidget *_icons = nullptr;
    PlaceOrdersViewWidget *_buttons = nullptr;
    MarketLotsEditorWidget *_lots = nullptr;
    QWidget *_depth = nullptr;
    QWidget *_groupImage = nullptr;
    QPointer<ListFrames> _frames;
    // A change waits for the next frame.
    bool _marked = false;
};

// Lends frames to the expanded rows of rows, the one shown now and those made later; they repaint
// in the frame clock's frames after the list.
void followListFrames(MarketWatchRowsView &rows, ListFrames &frames);
