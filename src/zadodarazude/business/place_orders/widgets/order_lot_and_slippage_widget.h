#pragma once

#include "business/market_watch_controls/widgets/order_input_expand_model.h"
#include "business/place_orders/data/behavior_type.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/ticket_popup_layer.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LotsEditorCommonWidget;
class LotsQtyEditorDataModel;
class OrderInputExpandWidget;
class OrderMarginValueTip;
class PlaceOrdersItemModel;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The upper block of every order form: the size (in lots or in quantity, with presets), an
// optional slippage in pips (with presets, the first of which is "at market": no slippage), an
// optional margin tip, and under them the rows the form hands in. Whatever unit the trader types
// in, the quantity item holds the size in lots, so "10K" of a 100,000-unit symbol is 0.1 there.
// It tells the form through onLotValidChanged whether the size may be sent. When the ticket's
// symbol changes (setSymbol), the quantity item takes the new symbol's size at once, so an order
// button pressed at once never sends the old symbol's size on the new one. The items outlive the
// block; the form owns them. UI thread.
class OrderLotAndSlippageWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString symbolName;  // key of symbolMap
        QList<QWidget *> extraRows;  // taken over; shown below the size and slippage rows
        std::function<void(bool)> onLotValidChanged;
        PlaceOrdersItemModel *quantityModel = nullptr;  // the size in lots
        PlaceOrdersItemModel *slippageModel = nullptr;  // none: no slippage row
        // Largest size, in lots when trading by lots, else in quantity; none: no limit.
        std::optional<double> maxSize;
        std::optional<BehaviorType> behaviorType;  // marketEnter and orderModify show the margin tip
        std::optional<mds::OrderSide> side;
        double initialMargin = 0;
        int lotSize = 0;
        bool readOnly = false;
        int serverKind = 0;  // 0: the platform's own server; else a MetaTrader bridge
    };

    static constexpr int kPresetListWidth = 100;
    static constexpr int kLotListTop = 32;
    static constexpr int kSlippageListTop = 25;
    static constexpr qint64 kSymbolChangeDelayMs = 500;

    // session: the pools and the account for the margin tip; the composition's when none.
    explicit OrderLotAndSlippageWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                       QWidget *parent = nullptr);
    ~OrderLotAndSlippageWidget() override;

    // The ticket now trades another symbol: the size editor takes that symbol's size and the
    // quantity item follows at once.
    void setSymbol(const QString &symbolName);
    // Connected by the ticket to the main window's quote signal for its chart panes: the margin
    // tip values the order again.
    void marketDataUpdated();
    // The form's rebuild with the side its stop loss and take profit point to and the symbol's
    // loaded margin setting: the margin tip values the order with them.
    void setMarginInputs(std::optional<mds::OrderSide> side, double initialMargin, int lotSize);

    // The default number text: the shortest text that reads back as the same double, whole
    // numbers with ".0".
    static QString numberText(double value);
    // The slippage text as the slippage item holds it: "," dropped, "K" and "M" as thousands
    // and millions, no number read as 0.
    static QString slippageTransform(const QString &text);

    // Converts a size in lots into the unit of the editor: 1 in lots, the symbol's lot size in
    // quantity (1 when the lot size is missing or 0).
    double lotSizeIntegerMultiple() const;
    bool lotValueEmptyOrLessThanMin() const;
    bool lotValueGreaterThanMax() const;

    void showLotExpandList();
    void showSlippageExpandList();
    void chooseLotPreset(int index);
    void chooseSlippagePreset(const QString &label);
    void closeDropdown();

    QStringList lotPresets() const { return _lotPresets; }
    QStringList slippagePresets() const { return _slippagePresets; }
    LotsQtyEditorDataModel *lotsModel() const { return _lotsModel.get(); }
    LotsEditorCommonWidget *lotsEditor() const { return _editor; }
    OrderInputExpandWidget *slippageInput() const { return _slippageField; }
    OrderInputExpandModel &slippageInputModel() { return _slippageInput; }
    OrderMarginValueTip *marginTip() const { return _marginTip; }
    TicketPopupLayer *openDropdown() const { return _popup; }
    QLabel *sizeTitle() const { return _sizeTitle; }
    QLabel *readOnlyValue() const { return _readOnlyValue; }
    QWidget *slippageRow() const { return _slippageRow; }

private:
    void makeLotsModel(const mds::SymbolPtr &symbol);
    void applyStoredSize();
    void buildSizeRow();
    void buildEditor(const mds::SymbolPtr &symbol);
    void sizeChanged();
    void sizeCommitted();
    void writeQuantityFromModel();
    void changeLotSelectList();
    void tradeModeChanged();
    void redraw();
    bool marginTipShown() const;
    void openPresets(QWidget *anchor, int topGap, const QStringList &items, const QString &selected,
                     std::function<void(int, const QString &)> onSelected);
    void reportValid();
    mds::SymbolPtr symbolOf(const QString &name) const;
    QString lotText() const;

    Options _options;
    PlaceOrdersSession *_session;
    QStringList _lotPresets;
    QStringList _slippagePresets;
    OrderInputExpandModel _lotInput;
    OrderInputExpandModel _slippageInput;
    std::unique_ptr<LotsQtyEditorDataModel> _lotsModel;
    QPointer<TicketPopupLayer> _popup;
    bool _showMarginTip = false;
    std::unique_ptr<mds::Timer> _symbolChangeTimer;
    mds::EventBus::Subscription _businessEvents;
    mds::EventBus::Subscription _settingsEvents;

    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    QWidget *_sizeRow = nullptr;
    QLabel *_sizeTitle = nullptr;
    LotsEditorCommonWidget *_editor = nullptr;
    QLabel *_readOnlyValue = nullptr;
    QLabel *_readOnlyUnit = nullptr;
    OrderMarginValueTip *_marginTip = nullptr;
    QWidget *_slippageRow = nullptr;
    QLabel *_slippageTitle = nullptr;
    OrderInputExpandWidget *_slippageField = nullptr;
    QLabel *_pips = nullptr;
};
