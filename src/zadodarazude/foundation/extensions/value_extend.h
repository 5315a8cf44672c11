#pragma once

#include <QLineEdit>
#include <QString>

namespace ValueExtend {

// Replaces the field's whole text and puts the caret, with no selection, after its last
// UTF-16 unit.
inline void customValue(QLineEdit &field, const QString &text)
{
    field.setText(text);
    field.deselect();
    field.setCursorPosition(int(text.size()));
}

} // namespace ValueExtend
