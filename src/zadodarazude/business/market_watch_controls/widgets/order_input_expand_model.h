#pragma once

#include "foundation/utils/observable.h"
#include "themes/text_style.h"

#include <QString>

#include <functional>
#include <optional>

// What one number input with a drop-down arrow shows and whom it tells: the text (read by the
// owner, also set by it, for example to a picked preset), the callbacks (each may be absent) and
// the label and hint. Owned by the order form that shows the input; UI thread.
class OrderInputExpandModel final
{
public:
    OrderInputExpandModel() = default;
    OrderInputExpandModel(const OrderInputExpandModel &) = delete;
    OrderInputExpandModel &operator=(const OrderInputExpandModel &) = delete;

    std::function<void(const QString &)> onChanged;  // the new text after every edit
    std::function<void()> onTap;                      // the field was tapped
    std::function<void()> onExpand;                   // the label or the arrow was tapped
    QString label;
    QString hint;
    std::optional<TextStyle> hintStyle;
    int decimals = 2;  // the input allows two decimals whatever this says
    Observable<QString> text;
};
