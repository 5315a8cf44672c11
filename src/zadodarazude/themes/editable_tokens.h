#pragma once

#include "themes/ravlen_theme.h"

#include <QString>

#include <vector>

// One colour of RavlenTheme that the user may change in the palette editor.
struct EditableToken
{
    QString key;        // field name and JSON key
    ThemeColor field;
    QString labelKey;   // translation key of the editor row
    bool basic = false; // in the editor's short list
    bool hidden = false; // never an editor row, but exported, imported and applied
    std::optional<ThemeColor> fallback;  // read when the field is unset

    Argb read(const RavlenTheme &theme) const;
    RavlenTheme apply(const RavlenTheme &theme, Argb color) const { return theme.copyWith(field, color); }
};

// The 30 tokens in editor, export and preview order.
const std::vector<EditableToken> &editableTokens();
// kEditableTokenByKey: the token of a key, or nullptr.
const EditableToken *editableTokenByKey(QStringView key);
