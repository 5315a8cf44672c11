#pragma once

#include "business/main/title_bar/setting_widget_data.h"

#include <QString>

#include <functional>
#include <vector>

// The rows of the title bar's settings menu and its three sub-menus, built from the edition's
// switches and the device's settings at the moment the menu opens. No widgets: the title bar
// hands the rows to UserSettingWidget. UI thread.
namespace TitleBarMenus {

// The title bar's flag set: which pop-up is open and whether the pointer is over the lock.
enum Flag : int {
    settingsOpen = 1,
    advanceOrderOpen = 16,
    lockHovered = 256,
    languageOpen = 4096,
    themeOpen = 65536,
    skinOpen = 1048576,
};

// What the rows do; each is called after the menu closed (the sub-menu hovers excepted).
struct Actions {
    std::function<void(bool language, bool skin, bool theme)> hideSubHovers;
    std::function<void()> openAiAgent;
    std::function<void()> openSettings;
    std::function<void()> openAbout;
    std::function<void()> openLogs;
    std::function<void()> openSwitchLogin;
    std::function<void()> logOut;
};

// Rows of the main menu, in order; the skin, AI-agent and logs rows only under their condition.
std::vector<SettingWidgetData> settingsRows(const Actions &actions);
// One row per interface language in the fixed order, the current one checked. pick runs for
// another language with its index.
std::vector<SettingWidgetData> languageDataList(std::function<void()> close, std::function<void(int index)> pick);
// "settings_dark" and "settings_light"; pick runs only for the other brightness.
std::vector<SettingWidgetData> themeDataList(std::function<void()> close, std::function<void(bool dark)> pick);
// One row per allowed skin, the current one checked; pick runs only for another skin.
std::vector<SettingWidgetData> skinDataList(std::function<void()> close, std::function<void(const QString &skin)> pick);

// The icons of the rows, as SVG drawn in one line style.
namespace Icons {
extern const QString language;
extern const QString contrast;
extern const QString palette;
extern const QString star;
extern const QString settings;
extern const QString info;
extern const QString lines;
extern const QString switchArrows;
extern const QString logout;
} // namespace Icons

} // namespace TitleBarMenus
