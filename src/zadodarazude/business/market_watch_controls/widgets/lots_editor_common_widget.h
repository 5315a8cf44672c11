#pragma once

#include "business/market_watch_controls/lots_input_formatters.h"

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/event_bus.h>

#include <QFont>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class LotsQtyEditorDataModel;
class QLabel;
class QLineEdit;

enum class LotsEditorMode { market, chart, order };

// The size field bound to a LotsQtyEditorDataModel: keeps the text a well-formed size as it
// is typed (digits, one point, limited decimals, a "K" or "M" suffix in quantity mode,
// thousands separators, a length limit), shows the unit word in lots mode and, in the market
// row, a bubble when the size is below the minimum; every open editor follows the size of the
// last trade. The host owns the model and outlives the widget. UI thread.
class LotsEditorCommonWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        LotsEditorMode mode = LotsEditorMode::market;
        int height = 32;
        int maxWidth = 96;
        QFont textFont;
        QFont unitFont;
        int dropdownSize = 25;
        std::function<void()> onTap;                   // a tap on the box: hosts toggle their presets
        std::function<void(const QString &)> onChanged;  // the text without separators, after each edit
        std::function<void()> onCommitted;             // focus lost, or a refresh rounded the size
        std::function<void()> onFocused;
        std::function<void()> onUnitModeChanged;
    };

    LotsEditorCommonWidget(LotsQtyEditorDataModel *model, mds::SymbolPtr symbol, Options options,
                           QWidget *parent = nullptr);
    ~LotsEditorCommonWidget() override;

    QLineEdit *field() const { return _field; }
    QString text() const;
    LotsQtyEditorDataModel *dataModel() const { return _model; }
    // A new symbol from the host: the held size is dropped and the new symbol's last traded
    // size or default is shown.
    void setSymbol(mds::SymbolPtr symbol);
    // Brings model and text in line (see the market row's refresh).
    void updateLotsQtyEditor(bool keepEmpty = true, bool setMin = false);
    // Called by the settings when the lots-or-quantity switch flipped: the held size is
    // converted into the new unit exactly once.
    void tradeByLotsChanged();
    // Shows a preset: the text, the model's value and unit and the unit word follow.
    void applyPreset(double value, const QString &unit);

    bool showMinHint() const { return _showMinHint; }
    // The bubble is shown only in the market row with trade-by-lots on.
    bool isMinHintVisible() const;
    QWidget *minHintBubble() const { return _bubble; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void _onEdited(const QString &text);
    void _valueChanged(const QString &text);
    void _updateLots(const QString &unit, std::optional<double> value);
    void _setFieldText(const QString &text);
    void _setShowMinHint(bool show);
    void _placeBubble();
    std::pair<std::optional<double>, QString> _defaultLotValue() const;

    LotsQtyEditorDataModel *_model;
    mds::SymbolPtr _symbol;
    Options _options;
    QLineEdit *_field = nullptr;
    QLabel *_unitLabel = nullptr;
    QWidget *_arrow = nullptr;
    QPointer<QWidget> _bubble;
    QLabel *_bubbleText = nullptr;
    TextEditValue _value;
    bool _showMinHint = false;
    mds::EventBus::Subscription _accountSub;
};

// The outline of the minimum-size bubble: a box whose lower edge carries an arrow 20 wide and
// 10 high pointing down at the editor.
QPainterPath lotsAlertPath(double width, double height);
