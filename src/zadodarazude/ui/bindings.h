#pragma once

#include "foundation/utils/observable.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QWidget>

#include <functional>

// Helpers that make a widget follow an observable field of a view model: each applies the
// current value at once and again on every change, and the connection ends with the widget.
namespace bindings {

// Calls apply(value) now and whenever the field changes, for as long as context lives.
template <class T, class F>
QMetaObject::Connection follow(const Observable<T> &field, QObject *context, F apply)
{
    apply(field.value());
    const Observable<T> *source = &field;
    return QObject::connect(source, &ObservableBase::changed, context,
                            [source, apply = std::move(apply)] { apply(source->value()); });
}

inline QMetaObject::Connection bindText(const Observable<QString> &field, QLabel *label)
{
    return follow(field, label, [label](const QString &text) { label->setText(text); });
}

inline QMetaObject::Connection bindVisible(const Observable<bool> &field, QWidget *widget)
{
    return follow(field, widget, [widget](bool visible) { widget->setVisible(visible); });
}

inline QMetaObject::Connection bindEnabled(const Observable<bool> &field, QWidget *widget)
{
    return follow(field, widget, [widget](bool enabled) { widget->setEnabled(enabled); });
}

// Two-way: the field shows in the editor and the user's edits go back to the field. Setting
// the same text again is skipped so the cursor does not jump while the user types.
inline void bindLineEdit(Observable<QString> &field, QLineEdit *edit)
{
    follow(field, edit, [edit](const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    });
    QObject::connect(edit, &QLineEdit::textEdited, &field, [&field](const QString &text) { field.set(text); });
}

} // namespace bindings
