#pragma once

#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "themes/text_style.h"

#include <ravlen_mds/util/event_bus.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DesktopCheckboxIcon;
class PlaceOrdersItemModel;
class QLabel;

// One labelled price line of an order form around a stepper, bound for its life to one input
// item: it picks the field's decimals, step and starting point from the symbol's market watch
// row and the item's kind, and writes what is entered back into the item as text. In check-box
// mode a box before the title switches the price on and off; unticking keeps the value to
// restore it, a symbol change of the ticket forgets it. A change of the price-increment
// preference rebuilds the line with the new step. The item outlives the row. UI thread.
class StepperOperateRowWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString symbolName;  // key of symbolMap
        std::optional<TextStyle> titleStyle;
        // The content the row starts from and applies again after a symbol change.
        std::optional<QString> initialContent;
        PlaceOrdersItemModel *itemModel = nullptr;
        std::function<void(PlaceOrdersItemModel &)> onItemChanged;
        bool isRadio = false;
        StepperOperateStyleType styleType = StepperOperateStyleType::enable;
    };

    static constexpr int kWidth = 278;
    static constexpr int kHeight = 40;

    // session: where the price increment is read; the composition's when none is given.
    explicit StepperOperateRowWidget(Options options, PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                     QWidget *parent = nullptr);

    // The ticket's rebuild for its symbol: the field takes the symbol's decimals, step and
    // origin; a row outside check-box mode shows its initial content again after a symbol
    // change.
    void setSymbol(const QString &symbolName, std::optional<QString> initialContent);
    // Reads the symbol's row, the price increment and the item again.
    void rebuild();
    // The owner's title in another language.
    void setTitle(const QString &title);
    // A tap on the check box.
    void tapCheckBox();

    bool isSelected() const { return _isSelected; }
    StepperOperateStyleType innerStyleType() const { return _innerStyleType; }
    StepperOperateWidgetDesktop *stepper() const { return _stepper; }
    // The check box's cell; hidden outside check-box mode.
    QWidget *checkBox() const { return _checkCell; }
    QLabel *titleLabel() const { return _title; }

    // The content written for a number: the shortest decimal text, a whole number with one
    // decimal ("1.0").
    static QString itemText(double value);

private:
    void resetRadioStepper();
    void callBackModel(bool changeSelect = true);
    void applyTitleLook();
    StepperOperateWidgetDesktop::Options fieldOptions();

    Options _options;
    PlaceOrdersSession *_session;
    bool _isSelected = false;
    bool _symbolChanged = false;
    StepperOperateStyleType _innerStyleType;
    std::optional<QString> _selectedContent;
    std::optional<QString> _initialContent;
    int _priceInc = 1;
    QWidget *_checkCell = nullptr;
    DesktopCheckboxIcon *_checkIcon = nullptr;
    QLabel *_title = nullptr;
    StepperOperateWidgetDesktop *_stepper = nullptr;
    mds::EventBus::Subscription _settingsChanges;
    mds::EventBus::Subscription _symbolChanges;
};
