/*
 * Builds the rows of the settings menu and of its language, theme and skin sub-menus as plain
 * data, with the behaviour held in closures that run on hover or tap. Check marks, optional rows
 * and dividers are settled while a list is built, so a list is a snapshot and must be built again
 * to show a later change. The main menu's rows steer the sub-menus through one shared hover
 * callback; a sub-menu's rows close the menu and report a pick to the caller, which applies it.
 */
#include "business/main/title_bar/title_bar_menus.h"

#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "themes/skin_names.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"

namespace TitleBarMenus {

namespace Icons {
namespace {
// Wraps shapes in a shared 16 by 16 frame that strokes outlines and fills nothing, so a shape that
// should be solid sets its own fill. The body goes in unescaped and must be valid SVG markup in
// Latin-1. The constants below are filled during static initialisation, so initialisers in other
// source files must not rely on them.
QString icon(const char *body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" "
                          "fill=\"none\" stroke=\"#000\" stroke-width=\"1.3\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">") +
           QLatin1String(body) + QStringLiteral("</svg>");
}
} // namespace
const QString language = icon("<circle cx=\"8\" cy=\"8\" r=\"6\"/><path d=\"M2 8h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12\"/>");
const QString contrast = icon("<circle cx=\"8\" cy=\"8\" r=\"6\"/><path d=\"M8 2a6 6 0 0 1 0 12z\" fill=\"#000\"/>");
const QString palette = icon("<path d=\"M8 2a6 6 0 1 0 0 12c1 0 1.3-.8.8-1.5-.6-.8 0-1.8 1-1.8H12a2 2 0 0 0 2-2A6 6 0 0 0 8 2z\"/>"
                             "<circle cx=\"5\" cy=\"7\" r=\".6\"/><circle cx=\"8\" cy=\"5\" r=\".6\"/><circle cx=\"11\" cy=\"7\" r=\".6\"/>");
const QString star = icon("<path d=\"M8 1.5l1.6 4.9L14.5 8l-4.9 1.6L8 14.5l-1.6-4.9L1.5 8l4.9-1.6z\"/>");
const QString settings = icon("<circle cx=\"8\" cy=\"8\" r=\"2.2\"/><path d=\"M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4\"/>");
const QString info = icon("<circle cx=\"8\" cy=\"8\" r=\"6\"/><path d=\"M8 7v4.5\"/><circle cx=\"8\" cy=\"4.8\" r=\".5\" fill=\"#000\"/>");
const QString lines = icon("<path d=\"M3 4h10M3 8h10M3 12h10\"/>");
const QString switchArrows = icon("<path d=\"M2.5 5.5h10l-2.5-2.5M13.5 10.5h-10l2.5 2.5\"/>");
const QString logout = icon("<path d=\"M6 2.5H3.5v11H6M10 5l3 3-3 3M13 8H6\"/>");
} // namespace Icons

// The three flags given to hideSubHovers stand for language, skin and theme, in that order, which
// is not the order of the rows: the theme row, second in the menu, sets the third flag. A row with
// a sub-menu sets only its own flag.
std::vector<SettingWidgetData> settingsRows(const Actions &actions)
{
    // All flags false: hovering a plain row leaves no sub-menu asked for. The callback is copied
    // into the closure, so the rows do not depend on the lifetime of actions.
    auto closeSubs = [hide = actions.hideSubHovers] {
        if (hide)
            hide(false, false, false);
    };
    const bool mcp = AppConfigs::instance().whiteLabelConfigs.displayMcpServer();
    std::vector<SettingWidgetData> rows;

    SettingWidgetData language;
    language.title = QStringLiteral("settings_language");
    language.svg = Icons::language;
    language.trailingChevron = true;
    language.onHover = [hide = actions.hideSubHovers] {
        if (hide)
            hide(true, false, false);
    };
    rows.push_back(language);

    SettingWidgetData theme;
    theme.title = QStringLiteral("settings_theme");
    theme.svg = Icons::contrast;
    theme.trailingChevron = true;
    theme.onHover = [hide = actions.hideSubHovers] {
        if (hide)
            hide(false, false, true);
    };
    rows.push_back(theme);

    // With one allowed skin or none there is nothing to choose, so the row is left out.
    if (SkinService::instance().allowedSkinNames().size() > 1) {
        SettingWidgetData skin;
        skin.title = QStringLiteral("settings_skin");
        skin.svg = Icons::palette;
        skin.trailingChevron = true;
        skin.onHover = [hide = actions.hideSubHovers] {
            if (hide)
                hide(false, true, false);
        };
        rows.push_back(skin);
    }

    // Returns a pointer into rows so that a caller can set one more field. The next push_back may
    // move the elements, so use the pointer within the same statement and don't keep it.
    auto row = [&](const QString &title, const QString &svg, bool divider, std::function<void()> onTap) {
        SettingWidgetData data;
        data.title = title;
        data.svg = svg;
        data.showDivider = divider;
        data.onTap = std::move(onTap);
        data.onHover = closeSubs;
        rows.push_back(std::move(data));
        return &rows.back();
    };
    if (mcp)
        row(QStringLiteral("settings_mcp_server"), Icons::star, true, actions.openAiAgent);
    // The divider under the sub-menu rows belongs to whichever row follows them: the MCP row when
    // it is displayed, otherwise this one.
    row(QStringLiteral("main_tab_settings"), Icons::settings, !mcp, actions.openSettings);
    row(QStringLiteral("menu_about"), Icons::info, true, actions.openAbout)->trailingText =
        QStringLiteral("v") + AppUtils::instance().getAboutVersion();
    if (Session::instance().userInfo().canViewLogs())
        row(QStringLiteral("View Logs"), Icons::lines, false, actions.openLogs);
    row(translate(QStringLiteral("switch_login")), Icons::switchArrows, true, actions.openSwitchLogin);
    row(QStringLiteral("settings_logout"), Icons::logout, false, actions.logOut)->isDanger = true;
    return rows;
}

namespace {

// onHover stays empty, so moving over a choice does not change which sub-menu is open.
SettingWidgetData choice(const QString &title, bool checked, std::function<void()> onTap)
{
    SettingWidgetData data;
    data.title = title;
    data.isSingleChoice = true;
    data.isChecked = checked;
    data.onTap = std::move(onTap);
    return data;
}

} // namespace

// A tap closes the menu first, whichever row it hits, and calls pick only for another language
// than the one selected when the list was built. With index 2 selected, tapping row 2 only closes;
// tapping row 0 closes, then calls pick(0).
std::vector<SettingWidgetData> languageDataList(std::function<void()> close, std::function<void(int index)> pick)
{
    std::vector<SettingWidgetData> rows;
    const int selected = LanguageUtils::indexOfSelectLanguage();
    for (const MultiLanguage language : MultiLanguage::values()) {
        const int index = language.index();
        rows.push_back(choice(language.displayName(), index == selected, [close, pick, index, selected] {
            if (close)
                close();
            if (index != selected && pick)
                pick(index);
        }));
    }
    return rows;
}

std::vector<SettingWidgetData> themeDataList(std::function<void()> close, std::function<void(bool dark)> pick)
{
    std::vector<SettingWidgetData> rows;
    const bool darkNow = ThemeSettings::isDarkMode();
    for (const bool dark : {true, false}) {
        rows.push_back(choice(dark ? QStringLiteral("settings_dark") : QStringLiteral("settings_light"), dark == darkNow,
                              [close, pick, dark] {
                                  if (close)
                                      close();
                                  // The mode is read anew at the tap, unlike the check mark, which
                                  // keeps the state from building. If the theme changed while the
                                  // menu was open, the tap is judged against the theme now in
                                  // force.
                                  if (dark != ThemeSettings::isDarkMode() && pick)
                                      pick(dark);
                              }));
    }
    return rows;
}

std::vector<SettingWidgetData> skinDataList(std::function<void()> close, std::function<void(const QString &skin)> pick)
{
    std::vector<SettingWidgetData> rows;
    const QString current = SkinService::instance().activeSkinName();
    for (const QString &name : SkinService::instance().allowedSkinNames()) {
        // Skins are compared and picked by their internal name; the display name serves only as
        // the title. The name is captured by value because the loop's reference ends before any
        // tap.
        rows.push_back(choice(SkinCatalog::displayNameFor(name), name == current, [close, pick, name, current] {
            if (close)
                close();
            if (name != current && pick)
                pick(name);
        }));
    }
    return rows;
}

} // namespace TitleBarMenus
