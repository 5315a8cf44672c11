#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

// One row of a title-bar pop-up menu, drawn by UserSettingWidget. The title is a translation
// key, or a text that has none (language and skin names), shown through the translation table.
struct SettingWidgetData
{
    QString title;
    bool isSingleChoice = false;  // a check column (sub-menu rows)
    bool isChecked = false;
    bool isDanger = false;
    std::optional<QIcon> icon;
    std::optional<QString> svg;  // leading icon as SVG source; wins over icon
    bool showDivider = false;    // a divider line above the row
    std::optional<QString> trailingText;
    // The chevron marks a row with a sub-menu; it is drawn as the glyph "›".
    bool trailingChevron = false;
    std::function<void()> onTap;
    std::function<void()> onHover;
};
