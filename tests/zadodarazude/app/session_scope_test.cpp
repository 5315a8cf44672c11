// The session's scope as the composition makes it: each member is the real class or a stand-in
// that app/screen_slots.h lists, and nothing else.
#include "app/screen_slots.h"
#include "app/session_scope.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "support/spin.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

// Every member the scope holds, by its getter's name.
std::map<std::string, std::function<QObject *(GlobalDataManager &)>> members()
{
    // The keys must be spelled as the member names in kSessionStandIns, since the test looks rows
    // up by them. Each lambda converts its member to QObject so that one loop can ask any of them
    // for its class name.
    return {
        {"chartAndBooksPanelModel", [](GlobalDataManager &s) -> QObject * { return s.chartAndBooksPanelModel(); }},
        {"tradeViewModelDesktop", [](GlobalDataManager &s) -> QObject * { return s.tradeViewModelDesktop(); }},
        {"accountPageDataManager", [](GlobalDataManager &s) -> QObject * { return s.accountPageDataManager(); }},
        {"assetsPageDataManager", [](GlobalDataManager &s) -> QObject * { return s.assetsPageDataManager(); }},
        {"menuSettingsViewModel", [](GlobalDataManager &s) -> QObject * { return s.menuSettingsViewModel(); }},
        {"notificationSettingsViewModel",
         [](GlobalDataManager &s) -> QObject * { return s.notificationSettingsViewModel(); }},
        {"priceAlertViewModel", [](GlobalDataManager &s) -> QObject * { return s.priceAlertViewModel(); }},
        {"orderManager", [](GlobalDataManager &s) -> QObject * { return s.orderManager(); }},
        {"ticketManager", [](GlobalDataManager &s) -> QObject * { return s.ticketManager(); }},
        {"positionManager", [](GlobalDataManager &s) -> QObject * { return s.positionManager(); }},
        {"accessServerViewModel", [](GlobalDataManager &s) -> QObject * { return s.accessServerViewModel(); }},
    };
}

TEST(SessionScopeTest, EveryMemberMadeAsAStandInIsListedAndEveryListedOneIsOne)
{
    // A scope of the test's own, built with the makers the composition uses, so the classes found
    // are the ones a session would get.
    GlobalDataManager scope(SessionScopeHolder::makers());
    const auto all = members();
    QSet<QString> listed;
    for (const SessionStandIn &row : kSessionStandIns) {
        const std::string member(row.member);
        listed.insert(QString::fromStdString(member));
        const auto getter = all.find(member);
        // Must stop the test on a miss, because the iterator is dereferenced just below.
        ASSERT_NE(getter, all.end()) << "the table lists " << member << ", which the scope does not hold";
        QObject *made = getter->second(scope);
        ASSERT_TRUE(made) << member << " has no maker";
        EXPECT_EQ(std::string(made->metaObject()->className()), std::string(row.standIn))
            << member << " is made as another class than the table says";
    }
    for (const auto &[member, getter] : all) {
        if (listed.contains(QString::fromStdString(member)))
            continue;
        QObject *made = getter(scope);
        // A null member would crash the class name lookup below, so the test ends here instead.
        ASSERT_TRUE(made) << member << " has no maker";
        EXPECT_FALSE(QString::fromLatin1(made->metaObject()->className()).contains(QLatin1String("StandIn")))
            << member << " is made as the stand-in " << made->metaObject()->className()
            << ", which app/screen_slots.h does not list";
    }
    // The getters above made every member: the scope holds each once.
    EXPECT_EQ(scope.heldObjects().size(), all.size());
    // Cleared before the drain, so that events queued while the members are let go are handled
    // inside this test and not during a later one.
    scope.clear();
    testsupport::drainEvents();
}

} // namespace
