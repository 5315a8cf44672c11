/*
 * Tests the title bar in two layers. The first checks the menu row lists, the menu panel, the live
 * or demo badge and the framed box on their own; the second puts a whole bar in a window with an
 * overlay host and drives it with synthetic enter, move and click events. The code under test
 * reads process-wide state such as the session, the white-label record, the skins and the theme,
 * so the fixtures set it before building widgets and put it back afterwards. Many checks drain the
 * event queue first, because pop-ups open and close partly through posted events.
 */
#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/spin.h"
#include "zadodarazude/state/local_settings_guard.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/main/global_data_manager.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "ui/alert_dialog.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/main/title_bar/title_bar_menus.h"
#include "ui/classic_style_shadow_border_widget.h"
#include "business/main/title_bar/widgets/host_live_or_demo_view_desktop.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/main/title_bar/widgets/user_setting_widget.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "platform/system_utils.h"
#include "ui/overlay_host.h"
#include "ui/navigator.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <QDialog>
#include <QEnterEvent>
#include <QTest>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace TitleBarMenus;
using testsupport::drainEvents;

// Keeps the order of the rows, so a comparison with an expected list also checks their sequence.
QStringList titles(const std::vector<SettingWidgetData> &rows)
{
    QStringList list;
    for (const SettingWidgetData &row : rows)
        list << row.title;
    return list;
}

// Delivers the event synchronously and without moving the real cursor. The widget must not be
// null, since its rectangle is read first.
void enter(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent event(centre, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
}

// A move with no button pressed, which is what a menu panel takes as hovering. The point is in the
// widget's own coordinates.
void moveTo(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The point is given in the widget's coordinates but the click is addressed to its window, as a
// user's click would be.
void click(QWidget *widget, QPoint at)
{
    uitest::clickAt(widget->window(), widget->mapTo(widget->window(), at));
}

// The edition's switches, the skins and the session each test changes, put back afterwards.
class TitleBarMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before a test writes to either; TearDown assigns both back.
        record = AppConfigs::instance().whiteLabelConfigs.record;
        user = Session::instance().userInfo();
        // Three skins with the first one active: the skin menu tests rely on this count and on
        // "neon" being at index 2.
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    }
    void TearDown() override
    {
        AppConfigs::instance().whiteLabelConfigs.record = record;
        Session::instance().userInfo() = user;
        SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
        drainEvents();
    }

    Json record;
    UserInfo user;
};

TEST_F(TitleBarMenusTest, SettingsRowsFollowTheEditionAndTheSignIn)
{
    // Each case lists the expected titles in order, and then those rows that carry a divider. With
    // a single skin the skin row is absent. With the MCP switch on, the divider moves from
    // main_tab_settings to settings_mcp_server. The login RV000001 adds the "View Logs" row.
    const struct {
        const char *name;
        bool mcp;
        QStringList skins;
        const char *login;
        QStringList rows;
        QStringList dividers;
    } cases[] = {
        {"plain", false, {"ravlen", "electric"}, "demo1001",
         {"settings_language", "settings_theme", "settings_skin", "main_tab_settings", "menu_about",
          translate(QStringLiteral("switch_login")), "settings_logout"},
         {"main_tab_settings", "menu_about", translate(QStringLiteral("switch_login"))}},
        {"mcpAndOneSkin", true, {"ravlen"}, "demo1001",
         {"settings_language", "settings_theme", "settings_mcp_server", "main_tab_settings", "menu_about",
          translate(QStringLiteral("switch_login")), "settings_logout"},
         {"settings_mcp_server", "menu_about", translate(QStringLiteral("switch_login"))}},
        {"internalLoginSeesLogs", false, {"ravlen", "electric", "neon"}, "RV000001",
         {"settings_language", "settings_theme", "settings_skin", "main_tab_settings", "menu_about", "View Logs",
          translate(QStringLiteral("switch_login")), "settings_logout"},
         {"main_tab_settings", "menu_about", translate(QStringLiteral("switch_login"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppConfigs::instance().whiteLabelConfigs.record["wl_display_mcp_server"] = c.mcp;
        // The first skin of the case is also the active one, so a case needs at least one skin.
        SkinService::instance().initFromWhiteLabel({c.skins, c.skins.first()}, {});
        Session::instance().userInfo().defaultAccount = QString::fromLatin1(c.login);
        Session::instance().userInfo().hostUrl = QStringLiteral("127.0.0.1");
        // Built anew in each case, after the switches, the skins and the login are set.
        const std::vector<SettingWidgetData> rows = settingsRows({});
        EXPECT_EQ(titles(rows), c.rows);
        QStringList dividers;
        for (const SettingWidgetData &row : rows)
            if (row.showDivider)
                dividers << row.title;
        EXPECT_EQ(dividers, c.dividers);
        EXPECT_TRUE(rows.back().isDanger);
        EXPECT_EQ(rows[std::size_t(titles(rows).indexOf(QStringLiteral("menu_about")))].trailingText,
                  QStringLiteral("v") + AppUtils::instance().getAboutVersion());
    }
}

// The three choice lists share one rule: a tap calls close, and the pick callback runs only if the
// tapped row is not the current choice.
TEST_F(TitleBarMenusTest, SubMenusCheckTheCurrentChoiceAndOnlyPickAnother)
{
    // Shared by the three lists. Two taps in each of them give the 6 expected at the end.
    int closed = 0;
    std::vector<int> languages;
    std::vector<bool> themes;
    QStringList skins;
    auto close = [&] { ++closed; };

    const std::vector<SettingWidgetData> language = languageDataList(close, [&](int index) { languages.push_back(index); });
    // Must hold before the fixed indexes below are read.
    ASSERT_EQ(language.size(), std::size_t(MultiLanguage::count));
    EXPECT_EQ(language[0].title, MultiLanguage(MultiLanguage::enUS).displayName());
    EXPECT_EQ(language[13].title, MultiLanguage(MultiLanguage::thTH).displayName());
    const int current = LanguageUtils::indexOfSelectLanguage();
    for (std::size_t i = 0; i < language.size(); ++i)
        EXPECT_EQ(language[i].isChecked, int(i) == current) << i;
    // First the current language, which must report nothing, then its neighbour. The modulo wraps
    // from the last index to the first: with current at 13 the neighbour is 14 % 14 = 0. The 14
    // has to match MultiLanguage::count.
    language[std::size_t(current)].onTap();
    language[std::size_t((current + 1) % 14)].onTap();
    EXPECT_EQ(languages, std::vector<int>{(current + 1) % 14});

    const bool dark = ThemeSettings::isDarkMode();
    const std::vector<SettingWidgetData> theme = themeDataList(close, [&](bool d) { themes.push_back(d); });
    EXPECT_EQ(titles(theme), (QStringList{"settings_dark", "settings_light"}));
    EXPECT_EQ(theme[0].isChecked, dark);
    EXPECT_EQ(theme[1].isChecked, !dark);
    // The checked row is tapped first and the other one second. In dark mode that is row 0 and
    // then row 1, so the only value reported is false.
    theme[dark ? 0 : 1].onTap();
    theme[dark ? 1 : 0].onTap();
    EXPECT_EQ(themes, std::vector<bool>{!dark});

    const std::vector<SettingWidgetData> skin = skinDataList(close, [&](const QString &s) { skins << s; });
    ASSERT_EQ(skin.size(), 3u);
    EXPECT_TRUE(skin[0].isChecked);
    EXPECT_FALSE(skin[1].isChecked);
    // Row 0 is the active skin set in SetUp, so only the tap on row 2 reaches the callback.
    skin[0].onTap();
    skin[2].onTap();
    EXPECT_EQ(skins, QStringList{QStringLiteral("neon")});
    // Every pick closes the menu first, also the one that changes nothing.
    EXPECT_EQ(closed, 6);
    for (const auto *rows : {&language, &theme, &skin})
        for (const SettingWidgetData &row : *rows)
            EXPECT_TRUE(row.isSingleChoice && !row.showDivider && !row.isDanger);
}

TEST_F(TitleBarMenusTest, MenuPanelChecksHighlightsAndReportsEachEntry)
{
    int hovers = 0;
    int taps = 0;
    std::vector<SettingWidgetData> items(3);
    for (int i = 0; i < 3; ++i) {
        items[std::size_t(i)].title = QStringLiteral("row%1").arg(i);
        items[std::size_t(i)].isSingleChoice = true;
    }
    // Row 1 carries the check mark while row 2 carries the callbacks, so the check mark and the
    // hover highlight can be told apart in the image later.
    items[1].isChecked = true;
    items[2].onHover = [&] { ++hovers; };
    items[2].onTap = [&] { ++taps; };
    items[2].showDivider = true;
    QWidget window;
    window.resize(400, 300);
    // The window owns the panel and frees it. No layout is used, so the panel has to be moved and
    // sized by hand.
    auto *panel = new UserSettingWidget(items, 108, &window);
    panel->move(50, 50);
    panel->resize(panel->sizeHint());
    window.show();
    drainEvents();
    EXPECT_GE(panel->width(), 108);
    // The padding counts once above and once below the rows. Row 2 has a divider, yet the expected
    // height has no extra term for it.
    EXPECT_EQ(panel->height(), 2 * UserSettingWidget::kPadding + 3 * UserSettingWidget::kRowHeight);

    const QPoint third = panel->rowRect(2).center();
    moveTo(panel, third);
    moveTo(panel, third + QPoint(3, 0));  // still the same row: no second hover
    EXPECT_EQ(hovers, 1);
    EXPECT_EQ(panel->hoveredTitle(), QStringLiteral("row2"));
    // Leaving for row 0 and coming back counts as a new hover. Row 0 has no onHover of its own,
    // and passing over it must work all the same.
    moveTo(panel, panel->rowRect(0).center());
    moveTo(panel, third);
    EXPECT_EQ(hovers, 2);
    click(panel, third);
    EXPECT_EQ(taps, 1);

    // One check mark: the checked row's check column has ink, the others none.
    const QImage image = panel->grab().toImage();
    const DesktopTheme &theme = QtTheme::instance().theme();
    // Counts the pixels in a 16 by 16 square of the row, x from 14 to 29 and y from 9 to 24 below
    // its top, that differ from the row's own background near its corner. Taking the background
    // per row keeps a highlight from counting as ink. Widget coordinates are used as image pixels,
    // which holds at a device pixel ratio of 1.
    auto inkIn = [&](int row) {
        const QRect r = panel->rowRect(row);
        const QColor background = image.pixelColor(r.left() + 2, r.top() + 2);
        int ink = 0;
        for (int x = 14; x < 30; ++x)
            for (int y = r.top() + 9; y < r.top() + 25; ++y)
                ink += image.pixelColor(x, y) != background ? 1 : 0;
        return ink;
    };
    EXPECT_EQ(inkIn(0), 0);
    EXPECT_GT(inkIn(1), 5);
    // The hovered row is highlighted.
    EXPECT_NE(image.pixelColor(panel->rowRect(2).right() - 4, panel->rowRect(2).center().y()),
              image.pixelColor(panel->rowRect(0).right() - 4, panel->rowRect(0).center().y()));
    Q_UNUSED(theme);
}

TEST_F(TitleBarMenusTest, BadgeFollowsTheLiveFlagAtAccountEvents)
{
    // Set before the badge is built, because the badge takes its first text from the flag at
    // construction.
    Session::instance().userInfo().isLiveHost = false;
    HostLiveOrDemoViewDesktop badge;
    EXPECT_EQ(badge.text(), QStringLiteral("Demo"));
    EXPECT_EQ(badge.color().alpha(), 255);
    Session::instance().userInfo().isLiveHost = true;
    EXPECT_EQ(badge.text(), QStringLiteral("Demo"));  // only at the next account event
    // The event is a default AccountInfo and serves as the trigger; the new value is the flag set
    // in the session above.
    mds::businessEventBus().fire(mds::AccountInfo{});
    drainEvents();
    EXPECT_EQ(badge.text(), QStringLiteral("Live"));
    EXPECT_EQ(badge.color(), QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::liveBadge]));
    const QImage image = badge.grab().toImage();
    // The pixel at the left edge, halfway down, shows that the fill reaches the border of the
    // badge.
    EXPECT_EQ(image.pixelColor(0, badge.height() / 2), badge.color());
}

TEST_F(TitleBarMenusTest, FramedBoxColoursFollowTheHighlight)
{
    ClassicStyleShadowBorderWidget box(new QLabel(QStringLiteral("x")), 100, 60);
    // The frame colour is the default border at 60 percent of its alpha, rounded: an opaque border
    // of 255 gives 153.
    EXPECT_EQ(box.frameColor().alpha(), qRound(0.6 * QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::borderDefault]).alpha()));
    // Read before highlighting, since the highlighted colour is checked as its inverse. Each
    // colour channel becomes 255 minus its value and alpha stays, so a grey of 200 turns into 55.
    const QColor normal = box.innerBorderColor();
    box.setHighlighted(true);
    EXPECT_EQ(box.frameColor(), QtTheme::qColor(QtTheme::instance().theme().scheme.primary));
    EXPECT_EQ(box.innerBorderColor(), QColor(255 - normal.red(), 255 - normal.green(), 255 - normal.blue(), normal.alpha()));
    const QImage image = box.grab().toImage();
    // rgb() leaves out the alpha, so the painted pixel is compared by its colour channels alone.
    // The two points lie on the frame at the left and in the middle of the 100 by 60 box.
    EXPECT_EQ(image.pixelColor(2, 30).rgb(), box.frameColor().rgb());
    EXPECT_EQ(image.pixelColor(50, 30), box.innerBackground());
}

// The bar in a window with an overlay host, the pop-ups above it.
class TopTitleBarTest : public TitleBarMenusTest
{
protected:
    void SetUp() override
    {
        // Goes first, as it saves the user info that the next lines overwrite.
        TitleBarMenusTest::SetUp();
        Session::instance().userInfo().account = QStringLiteral("demo1001");
        Session::instance().userInfo().defaultAccount = QStringLiteral("demo1001");
        Session::instance().userInfo().viewOnly = false;
        Session::instance().setIsEnabledTrading(true);
        Session::instance().currentAccountInfo.reset();
        clock.install();
        // Each test's clock starts at the same time: no earlier test's press may guard this one's.
        SystemUtils::resetDebounce();
        // The bar's window is the only one: the platform toasts open over it, not over a terminal
        // window an earlier test of the process left as the root.
        savedRoot = Navigator::root();
        Navigator::setRoot(nullptr);
        window = std::make_unique<QWidget>();
        window->resize(1400, 600);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The bar works on the session scope opened here, which therefore has to outlive the
        // window.
        bar = new TopTitleBarWidget(&AppContext::current()->sessionScope().open(), window.get());
        layout->addWidget(bar);
        layout->addStretch(1);
        host = new OverlayHost(window.get());
        window->show();
        drainEvents();
    }
    void TearDown() override
    {
        // The bar and its pop-ups are destroyed before the scope they were built on ends.
        window.reset();
        AppContext::current()->sessionScope().end();
        Session::instance().setIsEnabledTrading(true);
        // The saved root is a QPointer, so if that navigator has been destroyed meanwhile, null is
        // set instead of a dangling pointer.
        Navigator::setRoot(savedRoot);
        TitleBarMenusTest::TearDown();
    }
    // Zones are children of an open pop-up, not of the bar, so one can be found only while a menu
    // is open; otherwise the result is null. The settings pop-up is searched before the
    // place-order one.
    QWidget *zone(const char *name)
    {
        for (QWidget *entry : {bar->settingsEntry(), bar->placeOrderEntry()})
            if (entry)
                if (auto *found = entry->findChild<QWidget *>(QString::fromLatin1(name)))
                    return found;
        return nullptr;
    }
    // Does nothing unless the environment variable is set. The directory must already exist,
    // because saving an image does not create it.
    void shot(const QString &name)
    {
        if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
            window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The messages of the platform toasts (alerts) open over the window, oldest first.
    QStringList toasts() const
    {
        QStringList texts;
        // An alert may still be a child of the window after it was closed, so only those whose
        // dialog is open are counted.
        for (MovableAlertDialog *alert : window->findChildren<MovableAlertDialog *>())
            if (OverlayDialog::of(alert) && OverlayDialog::of(alert)->isOpen())
                texts << alert->message();
        return texts;
    }

    // Lets a test step over the guard time between presses with advance() instead of sleeping.
    mds::ManualClock clock;
    QPointer<Navigator> savedRoot;
    std::unique_ptr<QWidget> window;
    TopTitleBarWidget *bar = nullptr;
    OverlayHost *host = nullptr;
};

TEST_F(TopTitleBarTest, HoverOpensTheMenusAndHandsOverAlongTheBar)
{
    enter(bar->settingsButton());
    drainEvents();
    ASSERT_TRUE(bar->settingsEntry());
    EXPECT_TRUE(bar->hasFlag(settingsOpen));
    EXPECT_TRUE(bar->settingsButton()->highlighted());
    // The menu hangs 40 below the top, 149 from the end.
    const QRect menu(bar->settingsMenu()->mapTo(window.get(), QPoint()), bar->settingsMenu()->size());
    EXPECT_EQ(menu.top(), 40);
    // QRect::right() is left + width - 1, hence the extra 1: in the 1400 wide window a right edge
    // at 1250 leaves 1400 - 1 - 1250 = 149.
    EXPECT_EQ(window->width() - 1 - menu.right(), 149);
    shot(QStringLiteral("title_bar_settings_menu"));

    // Along the menu: language opens its sub-menu level with the row, theme replaces it, a row
    // below the skin row closes it.
    UserSettingWidget *panel = bar->settingsMenu();
    moveTo(panel, panel->rowRect(0).center());
    ASSERT_TRUE(bar->subMenu());
    EXPECT_TRUE(bar->hasFlag(languageOpen));
    EXPECT_EQ(bar->subMenu()->items().size(), std::size_t(MultiLanguage::count));
    EXPECT_EQ(bar->subMenu()->geometry().top(), bar->settingsMenu()->geometry().top());
    // The sub-menu sits to the left of the menu and touches it without a gap or overlap; right()
    // is its last column, so the menu starts one further.
    EXPECT_EQ(bar->subMenu()->geometry().right() + 1, bar->settingsMenu()->geometry().left());
    shot(QStringLiteral("title_bar_language_menu"));
    moveTo(panel, panel->rowRect(1).center());
    EXPECT_FALSE(bar->hasFlag(languageOpen));
    EXPECT_TRUE(bar->hasFlag(themeOpen));
    EXPECT_EQ(titles(bar->subMenu()->items()), (QStringList{"settings_dark", "settings_light"}));
    // The theme sub-menu starts one row lower than the language one, level with row 1, which
    // opened it.
    EXPECT_EQ(bar->subMenu()->geometry().top(), bar->settingsMenu()->geometry().top() + UserSettingWidget::kRowHeight);
    moveTo(panel, panel->rowRect(3).center());
    // The flags are checked right after the move, but the sub-menu widget only once the events
    // have run.
    EXPECT_FALSE(bar->hasFlag(themeOpen) || bar->hasFlag(languageOpen) || bar->hasFlag(skinOpen));
    drainEvents();
    EXPECT_FALSE(bar->subMenu());

    // The pointer moves on to the advance-order button's zone: settings closes, advance order opens.
    QWidget *advanceZone = zone("advanceOrderZone");
    ASSERT_TRUE(advanceZone);
    // Both rectangles are taken in window coordinates so that they can be compared, and before the
    // zone is entered, since that closes the pop-up holding it.
    const QRect zoneRect(advanceZone->mapTo(window.get(), QPoint()), advanceZone->size());
    const QRect button(bar->advanceOrderButton()->mapTo(window.get(), QPoint()), bar->advanceOrderButton()->size());
    // The zones lie over the buttons (the bar's end margin is 150, the zones' 144 + 12).
    EXPECT_EQ(zoneRect.size(), button.size());
    // The margins differ by 144 + 12 - 150 = 6, so the overlap may fall short of the button's
    // width by that much.
    EXPECT_GE(zoneRect.intersected(button).width(), button.width() - 6);
    enter(advanceZone);
    drainEvents();
    EXPECT_FALSE(bar->settingsEntry());
    EXPECT_FALSE(bar->hasFlag(settingsOpen));
    ASSERT_TRUE(bar->placeOrderEntry());
    EXPECT_TRUE(bar->hasFlag(advanceOrderOpen));
    // Opening it again does nothing; the lock's zone closes it.
    QWidget *entry = bar->placeOrderEntry();
    bar->_placeOrder();
    EXPECT_EQ(bar->placeOrderEntry(), entry);
    // This zone is looked up in the place-order pop-up, which is the open one now.
    enter(zone("lockZone"));
    drainEvents();
    EXPECT_FALSE(bar->placeOrderEntry());
    // The two bits are masked out together, so other flags may be set without failing the check.
    EXPECT_EQ(bar->flags() & (settingsOpen | advanceOrderOpen), 0);

    // A click beside an open menu closes it.
    bar->_openSettings();
    click(window.get(), QPoint(100, 400));
    drainEvents();
    EXPECT_FALSE(bar->settingsEntry());
}

TEST_F(TopTitleBarTest, TradingLockTogglesExceptForViewOnly)
{
    Session::instance().setIsEnabledTrading(true);
    // Makes the bar show the session's trading state, which was set directly and not through the
    // lock button.
    bar->_hideSettings();
    EXPECT_TRUE(bar->lockImage().endsWith(QLatin1String("home_nav_lock_open.svg")));
    // Each click flips the session's trading flag, so two clicks lead back to the start.
    click(bar->lockButton(), bar->lockButton()->rect().center());
    EXPECT_FALSE(Session::instance().isEnabledTrading());
    EXPECT_TRUE(bar->lockImage().endsWith(QLatin1String("home_nav_lock_lock.svg")));
    EXPECT_TRUE(bar->hasFlag(lockHovered));
    click(bar->lockButton(), bar->lockButton()->rect().center());
    EXPECT_TRUE(Session::instance().isEnabledTrading());

    Session::instance().userInfo().viewOnly = true;
    Session::instance().setIsEnabledTrading(true);
    bar->_hideSettings();  // rebuilds the bar
    QEvent leave(QEvent::Leave);
    // Ends the hover left by the clicks above, so the ban icon is checked on a lock the pointer is
    // not over.
    QApplication::sendEvent(bar->lockButton(), &leave);
    EXPECT_TRUE(bar->lockImage().endsWith(QLatin1String("home_nav_lock_ban.svg")));
    enter(bar->lockButton());
    click(bar->lockButton(), bar->lockButton()->rect().center());
    // Trading was on before the click and must stay on: a view-only user's click does not toggle
    // it.
    EXPECT_TRUE(Session::instance().isEnabledTrading());
}

TEST_F(TopTitleBarTest, AdvanceOrderWithoutSymbolWaitsAndIgnoresARepeat)
{
    bar->_placeOrder();
    drainEvents();
    ASSERT_TRUE(bar->advanceOrderMenu());
    UserSettingWidget *menu = bar->advanceOrderMenu();
    EXPECT_EQ(menu->items().front().title, QStringLiteral("advance_order"));
    // The first row leads to the same action as _advanceOrder(). The menu closes even though no
    // ticket can be opened without a symbol.
    click(menu, menu->rowRect(0).center());
    drainEvents();
    EXPECT_FALSE(bar->placeOrderEntry());
    EXPECT_EQ(toasts(), QStringList{translate(QStringLiteral("waiting_for_update"))});
    // Within 500 ms a second press does nothing.
    bar->_advanceOrder();
    drainEvents();
    EXPECT_EQ(toasts().size(), 1);

    // A view-only user is refused by the trading guard before any symbol is looked up.
    Session::instance().userInfo().viewOnly = true;
    // More than the 500 ms guard, so the press gets through and the refusal is not mistaken for an
    // ignored repeat.
    clock.advance(520);
    bar->_advanceOrder();
    drainEvents();
    // The first toast is still open, so the list grows to two, with the refusal last.
    EXPECT_EQ(toasts(), QStringList({translate(QStringLiteral("waiting_for_update")),
                                     translate(QStringLiteral("user_exceeding_permission_level"))}));
}

TEST_F(TopTitleBarTest, AdvanceOrderTakesTheFirstShownSymbolRow)
{
    // The order tickets opened, by their symbol.
    const auto opened = [this] {
        // Only panels in an open dialog count, and no events are drained before reading, so a
        // ticket must be open as soon as the press returns.
        QStringList symbols;
        for (PlaceOrderEntryWidget *panel : window->findChildren<PlaceOrderEntryWidget *>())
            if (OverlayDialog *dialog = OverlayDialog::of(panel); dialog && dialog->isOpen())
                symbols << panel->symbol();
        return symbols;
    };
    auto row = std::make_shared<SymbolModel>();
    row->symbolName = QStringLiteral("EURUSD");
    // The shown rows below are separate models with the same names; the ticket needs a symbol
    // known to this map. GBPUSD is left out of it, as only the first shown row matters.
    symbolMap().set(QStringLiteral("EURUSD"), row);
    // The market watch of the sign-in shows EURUSD, then GBPUSD.
    auto *marketWatch = qobject_cast<TradeViewModelDesktop *>(AppContext::current()->sessionScope().open().tradeViewModelDesktop());
    ASSERT_TRUE(marketWatch);
    auto shown = std::make_shared<TradeListModel>();
    for (const char *name : {"EURUSD", "GBPUSD"}) {
        auto model = std::make_shared<SymbolModel>();
        model->symbolName = QString::fromLatin1(name);
        shown->symbolModels.push_back(model);
    }
    // The view model and the test share this list object, so replacing its symbolModels later
    // takes effect without assigning it again.
    marketWatch->tradeListViewModel->usedTradeList = {shown};
    clock.advance(520);  // clear of an earlier press's guard time
    bar->_advanceOrder();
    EXPECT_EQ(opened(), QStringList{QStringLiteral("EURUSD")});
    EXPECT_TRUE(toasts().isEmpty());
    // A shown row the symbol list does not know waits like an empty list.
    auto unknown = std::make_shared<SymbolModel>();
    unknown->symbolName = QStringLiteral("NOPE");
    shown->symbolModels = {unknown};
    clock.advance(520);
    bar->_advanceOrder();
    // The one ticket is still that of the first press; the unknown symbol opened none.
    EXPECT_EQ(opened().size(), 1);
    drainEvents();
    EXPECT_EQ(toasts(), QStringList{translate(QStringLiteral("waiting_for_update"))});
    // The map is shared beyond this test, so the entry must not stay behind for later ones.
    symbolMap().clear();
}

TEST_F(TopTitleBarTest, ThemeAndSkinPicksTakeEffectAtOnce)
{
    // The device setting as the theme engine reads and stores it.
    std::optional<LocalSettingsGuard> settings(std::in_place);
    // The starting mode is not fixed, so the test picks the opposite one and compares against this
    // value.
    const bool before = settings->settings().isDarkMode();
    const int version = QtTheme::instance().paletteVersion();
    bar->_openSettings();
    UserSettingWidget *panel = bar->settingsMenu();
    ASSERT_TRUE(panel);
    moveTo(panel, panel->rowRect(1).center());  // the theme row
    ASSERT_TRUE(bar->subMenu());
    UserSettingWidget *themes = bar->subMenu();
    // Row 0 is dark and row 1 is light: starting from dark, row 1 is clicked.
    click(themes, themes->rowRect(before ? 1 : 0).center());
    drainEvents();
    EXPECT_EQ(settings->settings().isDarkMode(), !before);
    EXPECT_EQ(QtTheme::instance().theme().isDark(), !before);
    EXPECT_GT(QtTheme::instance().paletteVersion(), version);
    EXPECT_FALSE(bar->settingsEntry());  // the pick closed the menu

    // The theme pick closed the menu, so it is opened again and the panel pointer fetched anew;
    // the old one must not be used.
    bar->_openSettings();
    panel = bar->settingsMenu();
    moveTo(panel, panel->rowRect(2).center());  // the skin row
    ASSERT_TRUE(bar->subMenu());
    UserSettingWidget *skins = bar->subMenu();
    ASSERT_EQ(skins->items().size(), 3u);
    click(skins, skins->rowRect(2).center());
    drainEvents();
    EXPECT_EQ(SkinService::instance().activeSkinName(), QStringLiteral("neon"));
    EXPECT_EQ(settings->settings().skinName(), QStringLiteral("neon")) << "the pick is kept for the next start";

    // The order matters: the mode is set back while the guard is still held, then the guard is
    // released, and only then does the theme engine apply the settings it left.
    QtTheme::instance().setDarkMode(before);
    settings.reset();
    QtTheme::instance().apply();
    drainEvents();
}

TEST_F(TopTitleBarTest, LongAccountNameIsElidedAndZeroWidthHidesIt)
{
    // 200 wide letters do not fit even in the 1400 wide window, so the text has to be shortened;
    // U+2026 is the ellipsis. _hideSettings() makes the bar take up the new name.
    Session::instance().userInfo().account = QString(200, QLatin1Char('W'));
    bar->_hideSettings();
    drainEvents();
    QLabel *name = bar->accountLabel();
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    EXPECT_LE(name->width(), bar->width());
    EXPECT_TRUE(bar->accountButton()->isVisible());

    window->resize(300, 600);
    drainEvents();
    // The label is laid out again for the 300 wide window, where no room is left for the name.
    bar->_hideSettings();
    EXPECT_FALSE(name->isVisible());
    EXPECT_TRUE(bar->accountButton()->isVisible());  // the drop-down stays
    EXPECT_DOUBLE_EQ(bar->accountsTextWidth(), 28);
}

} // namespace
