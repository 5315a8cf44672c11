// The kind of trade event of every execution type under each of the six maps.
#include "business/books/message_event_define.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using T = TradeEventType;
using D = MessageEventDefine;

// The six maps, each called with one execution type and one comment (the maps without a
// comment ignore it).
std::array<T, 6> allMaps(const QString &execType, const QString &comment)
{
    // The position in this list is the map's number less one, so Row::kinds must keep the same
    // order. Only the first and fourth maps take the comment: going from "5" with no comment to
    // "5" with "Replace" turns the first kind from x to replace and leaves the other five as they
    // were.
    return {D::getOrderEventStrByExecType(execType, comment),
            D::closeTicketInitialNoSLAndTPEventStrByExecType(execType),
            D::closeTicketInitialExitSLAndTPEventStrByExecType(execType),
            D::modifyTicketInitialNoSLAndTPEventStrByExecType(execType, comment),
            D::modifyTicketInitialExitSLAndTPEventStrByExecType(execType),
            D::modifyTicketZeroSettingSLAndTPEventStrByExecType(execType)};
}

// One expectation: the two texts handed to allMaps and the six kinds it must give back for them.
struct Row {
    const char *execType;
    const char *comment;
    // Compared slot by slot with the array from allMaps, so reordering one without the other
    // shifts every expectation to the wrong map.
    std::array<T, 6> kinds;  // maps (1) to (6)
};

TEST(MessageEventDefineTest, EveryExecutionTypeThroughEveryMap)
{
    // The answer expected where a map does not know the code. That is decided map by map: "F" is
    // filled in maps (1) to (3) and na in (4) to (6), and "RE" is known to map (1) alone.
    const T na = T::na;
    const T mc = T::modifyConfirmed;
    const T mr = T::modifyRejected;
    // Codes are repeated where the comment changes the answer. "4" gives modifyConfirmed in map
    // (4) only with the exact comment "X"; an empty comment or "x" gives modifyRejected. "8" gives
    // rejectCancel in map (1) only for "Reject Cancel" in that spelling. A new code needs one row,
    // plus one for each comment that a map tells apart.
    const Row rows[] = {
        {"0", "", {T::enter, T::enter, T::enter, T::enter, T::enter, T::enter}},
        {"1", "", {T::filled, T::filled, T::filled, T::filled, T::filled, T::filled}},
        {"2", "", {T::filled, T::filled, T::filled, T::filled, T::filled, T::filled}},
        {"F", "", {T::filled, T::filled, T::filled, na, na, na}},
        {"4", "X", {T::x, T::x, T::enter, mc, mc, mc}},
        {"4", "", {T::x, T::x, T::enter, mr, mc, mc}},
        {"4", "x", {T::x, T::x, T::enter, mr, mc, mc}},
        {"5", "", {T::x, T::enter, T::enter, mr, T::modify, mc}},
        {"5", "Replace", {T::replace, T::enter, T::enter, mr, T::modify, mc}},
        {"5", "X", {T::replace, T::enter, T::enter, mc, T::modify, mc}},
        {"6", "", {T::cancel, T::cancel, T::enter, T::modify, mc, T::modify}},
        {"8", "", {T::rejectEnter, T::rejectEnter, T::rejectEnter, mr, mr, mr}},
        {"8", "Reject Cancel", {T::rejectCancel, T::rejectEnter, T::rejectEnter, mr, mr, mr}},
        {"8", "reject cancel", {T::rejectEnter, T::rejectEnter, T::rejectEnter, mr, mr, mr}},
        {"8", "Reject Enter", {T::rejectEnter, T::rejectEnter, T::rejectEnter, mr, mr, mr}},
        {"E", "", {T::replace, T::replace, T::enter, T::replace, T::modify, T::replace}},
        {"RC", "", {T::rejectCancel, T::rejectCancel, T::rejectEnter, mr, mr, mr}},
        {"RP", "", {T::rejectReplace, T::rejectReplace, T::rejectEnter, mr, mr, mr}},
        {"RE", "", {T::rejectEnter, na, na, na, na, na}},
        {"K", "", {T::distributed, T::distributed, T::distributed, T::distributed, T::distributed, T::distributed}},
        {"J", "", {T::allocated, T::allocated, T::allocated, T::allocated, T::allocated, T::allocated}},
        {"M", "", {T::merged, T::merged, T::merged, T::merged, T::merged, T::merged}},
        // FIX types no map knows, and texts that only look like a code: exact, case-sensitive,
        // untrimmed, whole.
        {"3", "", {na, na, na, na, na, na}},
        {"7", "", {na, na, na, na, na, na}},
        {"9", "", {na, na, na, na, na, na}},
        {"A", "", {na, na, na, na, na, na}},
        {"C", "", {na, na, na, na, na, na}},
        {"D", "", {na, na, na, na, na, na}},
        {"G", "", {na, na, na, na, na, na}},
        {"H", "", {na, na, na, na, na, na}},
        {"I", "", {na, na, na, na, na, na}},
        {"L", "", {na, na, na, na, na, na}},
        {"f", "", {na, na, na, na, na, na}},
        {"e", "", {na, na, na, na, na, na}},
        {"m", "", {na, na, na, na, na, na}},
        {"rc", "", {na, na, na, na, na, na}},
        {"Rc", "", {na, na, na, na, na, na}},
        {"R", "", {na, na, na, na, na, na}},
        {"RCX", "", {na, na, na, na, na, na}},
        {" 4", "X", {na, na, na, na, na, na}},
        {"4 ", "X", {na, na, na, na, na, na}},
        {"44", "X", {na, na, na, na, na, na}},
        {"08", "", {na, na, na, na, na, na}},
        {"", "", {na, na, na, na, na, na}},
        {"", "Reject Cancel", {na, na, na, na, na, na}},
    };
    for (const Row &row : rows) {
        // All six maps are asked before anything is compared, and both texts are converted from
        // the same row that the failure message prints.
        const std::array<T, 6> got = allMaps(QString::fromUtf8(row.execType), QString::fromUtf8(row.comment));
        // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every wrong pair of
        // code and map. The index starts at 0 and the message prints it plus one, so index 3 is
        // reported as map (4).
        for (std::size_t map = 0; map < got.size(); ++map)
            EXPECT_EQ(got[map], row.kinds[map])
                << '"' << row.execType << "\" with \"" << row.comment << "\" in map (" << map + 1 << "): got "
                << tradeEventTypeLabel(got[map]).toStdString() << ", want "
                << tradeEventTypeLabel(row.kinds[map]).toStdString();
    }
}

} // namespace
