#pragma once

#include "foundation/utils/number_text_input_formatter.h"
#include "themes/text_style.h"

#include <QLineEdit>

#include <functional>
#include <optional>
#include <vector>

// One input rule of a text field: the text before an edit and the text the edit would give in,
// the text the field keeps out. A rule that refuses answers the old value.
using TextInputFormatter = std::function<TextEditValue(const TextEditValue &oldValue, const TextEditValue &newValue)>;

// The bare single-line text input of the books' filter bars and the order ticket's expandable
// inputs: no frame, a hint while empty, the interface language's direction, and a chain of input
// rules run on every edit (what they refuse leaves the previous text and caret). It takes the
// keyboard focus when first shown. The text belongs to the owner, who reads it from the field.
// UI thread.
class FilterSearchCommon final : public QLineEdit
{
    Q_OBJECT
public:
    enum class Alignment { start, center, end };

    struct Options {
        std::optional<TextStyle> textStyle;    // default: primary display-medium, regular face
        Alignment alignment = Alignment::start;
        std::optional<TextStyle> hintStyle;    // default: primary label-large, regular face
        std::optional<QString> hintText;       // default: the translation of "input_default"
        std::function<void(const QString &)> onChanged;  // after every edit that changed the text
        std::function<void()> onTap;
        std::vector<TextInputFormatter> inputFormatters;
    };

    explicit FilterSearchCommon(Options options, QWidget *parent = nullptr);

    // The owner's text, set without running the input rules or the change callback.
    void setOwnerText(const QString &text);
    QColor hintColor() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void onEdited(const QString &text);
    void followCaret();
    void applyLook();

    Options _options;
    TextEditValue _value;
    bool _shownOnce = false;
};
