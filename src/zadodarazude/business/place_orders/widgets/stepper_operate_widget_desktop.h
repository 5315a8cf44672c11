#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DesktopStepperIconButton;
class QLineEdit;
class StepperInputValidator;

// Editability and look of a price stepper: `enable` takes input; `normal` shows an inactive
// value (an unticked optional price); `disable` a read-only one on the window's background.
enum class StepperOperateStyleType { disable, normal, enable };

// One price of an order form: a text field between a minus button and a plus button. A tap
// counts one step from the number shown, or from the origin while the field is empty; the
// field shows the number grouped in thousands only while it has no focus, and a 0 as an empty
// field. The owner hears every change as a number. Parameters may change while the field
// lives (setOptions); the text typed stays. UI thread.
class StepperOperateWidgetDesktop final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        StepperOperateStyleType styleType = StepperOperateStyleType::enable;
        // Shown when the field is made, or found empty when the options are set again.
        std::optional<double> initialPrice;
        // What a tap counts from while the field reads 0; 0 when none.
        std::optional<double> originPrice;
        double gapValue = 0;
        int decimal = 0;
        QString hintText;
        std::function<void(double)> onValueChanged;
        std::optional<int> width;  // 160 when none
    };

    static constexpr int kDefaultWidth = 160;
    static constexpr int kHeight = 40;
    // Two taps of one field closer than this count once.
    static constexpr int kTapWindowMs = 200;

    explicit StepperOperateWidgetDesktop(Options options, QWidget *parent = nullptr);
    ~StepperOperateWidgetDesktop() override;

    // The owner's rebuild: the new parameters take effect, the text stays (an empty field takes
    // the initial price).
    void setOptions(Options options);
    const Options &options() const { return _options; }

    // The field's number: separators dropped; 0 when empty or no number.
    double editPrice() const;
    static double readEditPrice(const QString &text);
    // Shows x (empty for 0) and reports the number the field then reads.
    void toSetValue(double x);
    // Shows x without reporting: empty for 0, else at the field's decimals, trailing zeros
    // dropped, grouped while the field has no focus.
    void setTextByPrice(double x);
    // Sets the text as it stands, without the typing rule or a report.
    void setOwnerText(const QString &text);
    // A plus or minus tap, as the buttons make it.
    void stepperTap(bool plus);

    QLineEdit *field() const { return _field; }
    DesktopStepperIconButton *minusButton() const { return _minus; }
    DesktopStepperIconButton *plusButton() const { return _plus; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();

    Options _options;
    QLineEdit *_field;
    StepperInputValidator *_validator;
    DesktopStepperIconButton *_minus;
    DesktopStepperIconButton *_plus;
    QString _tapKey;
};
