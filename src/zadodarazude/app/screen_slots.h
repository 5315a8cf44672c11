#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// The places where a screen that is not built yet plugs into the terminal. Each is a
// ContextSlot declared by the code that calls it and filled by AppContext (fillStandIn) with a
// clearly minimal stand-in until its screen lands; the screen then fills the same slot with the
// real thing (fill), its row goes, and nothing else changes.
//
// The table is checked (composition_test): every slot declared under src/zadodarazude is filled
// by the composition or left empty on purpose; every stand-in the composition puts in a slot has
// a row here and every row's slot holds one; a row names the header its slot is declared in.
struct ScreenSlot
{
    std::string_view slot;        // the interface
    std::string_view declaredIn;  // its header, under src/zadodarazude
    std::string_view standIn;     // what fills it now
    std::string_view replacedBy;  // the screen that fills it for real
};

// Sorted by slot.
inline constexpr std::array kScreenSlots{
    ScreenSlot{"AccountPageIndicator", "app/global.h", "does nothing",
               "the account page's trading-disabled indicator"},
    ScreenSlot{"OrderMessageSettings", "ui/order_message_settings.h", "compose_pages.cpp: the choice is logged, not kept",
               "the settings screen"},
    ScreenSlot{"SettingsScreen", "business/market_watch_screen/settings_screen.h",
               "a card titled with the settings entry", "the settings dialog"},
    ScreenSlot{"TicketOperatePanelScreen", "business/place_orders/ticket_operate_panel_screen.h",
               "a small panel naming the ticket and the page asked for", "the books' ticket operate panel"},
};

static_assert(std::adjacent_find(kScreenSlots.begin(), kScreenSlots.end(),
                                 [](const ScreenSlot &a, const ScreenSlot &b) { return a.slot >= b.slot; })
                  == kScreenSlots.end(),
              "kScreenSlots: one row a slot, sorted by slot");

// The members of the session's scope (GlobalDataManager) that app/session_scope.cpp still makes
// as stand-ins, until the screen that owns the real object lands and changes the member's type
// and its maker. Checked the same way (session_scope_test): every member made as a stand-in has
// a row, and every row's member is made as the stand-in it names.
struct SessionStandIn
{
    std::string_view member;      // the GlobalDataManager getter
    std::string_view standIn;     // the class the maker makes now
    std::string_view replacedBy;  // the object the screen brings
};

// Sorted by member.
inline constexpr std::array kSessionStandIns{
    SessionStandIn{"accountPageDataManager", "AccountPageDataManagerStandIn", "the account page's data manager"},
    SessionStandIn{"assetsPageDataManager", "SharedViewModelStandIn", "the assets page's data manager"},
    SessionStandIn{"notificationSettingsViewModel", "SharedViewModelStandIn",
                   "the notification settings' view model"},
    SessionStandIn{"orderManager", "SharedViewModelStandIn", "the orders book's data manager"},
    SessionStandIn{"positionManager", "SharedViewModelStandIn", "the positions book's data manager"},
    SessionStandIn{"priceAlertViewModel", "SharedViewModelStandIn", "the price alerts' data manager"},
    SessionStandIn{"ticketManager", "SharedViewModelStandIn", "the tickets book's data manager"},
};

static_assert(std::adjacent_find(kSessionStandIns.begin(), kSessionStandIns.end(),
                                 [](const SessionStandIn &a, const SessionStandIn &b) { return a.member >= b.member; })
                  == kSessionStandIns.end(),
              "kSessionStandIns: one row a member, sorted by member");
