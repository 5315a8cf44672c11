// The slot table against the code: the slots the headers declare, the composition the terminal
// starts with (this binary's main builds it), and app/screen_slots.h. A slot declared and not
// filled, or a stand-in the table does not list, fails here.
#include "app/app_context.h"
#include "app/screen_slots.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <vector>

namespace {

using Filling = AppContext::Filling;
using SlotState = AppContext::SlotState;
// Slot name -> the header it is declared in, relative to src/zadodarazude.
using Declarations = std::map<QString, QString>;

// Every interface under root that derives from ContextSlot of itself, read from the sources.
Declarations declaredSlots(const QString &root)
{
    // Group 1 is the class name and group 2 the argument of ContextSlot. The stretch between the
    // colon and ContextSlot may hold other bases and line breaks but no semicolon or brace, so a
    // match cannot run from one declaration into the next. For example, "class Foo : public
    // QObject, public ContextSlot<Foo>" gives Foo twice, while "class Foo;" gives nothing.
    static const QRegularExpression declaration(
        QStringLiteral(R"(\bclass\s+(\w+)\s+(?:final\s+)?:[^;{}]*\bContextSlot<\s*(\w+)\s*>)"));
    Declarations found;
    QDirIterator files(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // A file that cannot be opened adds no slots, so a composed slot declared there would be
        // reported as one no header declares.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Only a class that names itself as the argument is a slot. Paths are kept relative to
        // root because the table writes them that way, and they are compared as text. If a name
        // turns up in two files, the one read last stays.
        for (const QRegularExpressionMatch &match : declaration.globalMatch(text))
            if (match.captured(1) == match.captured(2))
                found[match.captured(1)] = QDir(root).relativeFilePath(path);
    }
    return found;
}

QString text(std::string_view view)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// What is wrong between the declarations, the composition and the table; empty when they agree.
QStringList slotTableProblems(const Declarations &declared, const std::vector<SlotState> &composed,
                              std::span<const ScreenSlot> table)
{
    QStringList problems;
    // Points into composed, which must not change while this function runs.
    std::map<QString, const SlotState *> byName;
    for (const SlotState &slot : composed) {
        // The map keeps the first entry under a name, and the failed insert reveals the second.
        if (!byName.emplace(slot.name, &slot).second)
            problems << slot.name + QStringLiteral(" is composed twice");
        if (!declared.contains(slot.name))
            problems << QStringLiteral("the composition names ") + slot.name + QStringLiteral(", which no header declares");
        // filling is what the composition says it did, filled is whether the slot holds an object;
        // this check and the next catch the two ways they can contradict each other.
        if (slot.filling == Filling::none && slot.filled)
            problems << slot.name + QStringLiteral(" is left empty on purpose, yet holds something");
        if (slot.filling != Filling::none && !slot.filled)
            problems << slot.name + QStringLiteral(" is filled, yet holds nothing");
        // A stand-in put in by fill() would pass for the real thing.
        if (slot.filling == Filling::real && slot.implementation.contains(QLatin1String("StandIn")))
            problems << slot.name + QStringLiteral(" holds ") + slot.implementation
                            + QStringLiteral(", a stand-in filled as the real thing (fillStandIn)");
    }
    // The reverse of the check above: every declared slot must appear in the composition, and one
    // left empty on purpose counts as long as it is named there.
    for (const auto &[name, header] : declared)
        if (!byName.contains(name))
            problems << name + QStringLiteral(" (") + header
                            + QStringLiteral(") is declared, and the composition neither fills it nor leaves it empty");
    std::map<QString, const ScreenSlot *> rows;
    for (const ScreenSlot &row : table)
        rows.emplace(text(row.slot), &row);
    for (const SlotState &slot : composed)
        if (slot.filling == Filling::standIn && !rows.contains(slot.name))
            problems << slot.name + QStringLiteral(" holds a stand-in that app/screen_slots.h does not list");
    for (const auto &[name, row] : rows) {
        const auto slot = byName.find(name);
        // One message covers both a slot missing from the composition and one filled with
        // something else or nothing.
        if (slot == byName.end() || slot->second->filling != Filling::standIn)
            problems << QStringLiteral("app/screen_slots.h lists a stand-in for ") + name
                            + QStringLiteral(", which the composition does not fill with one");
        const auto header = declared.find(name);
        // The header is compared only for a declared name. A composed slot without a declaration
        // has been reported by the first loop, and this keeps it to one problem.
        if (header != declared.end() && header->second != text(row->declaredIn))
            problems << QStringLiteral("app/screen_slots.h has ") + name + QStringLiteral(" in ") + text(row->declaredIn)
                            + QStringLiteral(", declared in ") + header->second;
    }
    return problems;
}

TEST(ScreenSlotsTest, TheTableAgreesWithTheDeclaredSlotsAndTheComposition)
{
    // The root given here is what the table's header paths are relative to. A wrong directory
    // would yield no declarations at all, which the known names below would expose.
    const Declarations declared = declaredSlots(QStringLiteral(RAVLEN_SOURCE_DIR "/src/zadodarazude"));
    // The reading finds the slots: ones of several layers, one with a second base.
    for (const char *known : {"SessionAccess", "ChartPanelFactory", "BookPanelFactory", "OrderEntryScreen",
                              "SettingsScreen", "BackOfficeSignInEvents", "BackgroundFetchScheduler"})
        EXPECT_TRUE(declared.contains(QLatin1String(known))) << known << " was not found among the declarations";
    // Stops the test here, since the next line dereferences the current context.
    ASSERT_TRUE(AppContext::current());
    const QStringList problems = slotTableProblems(declared, AppContext::current()->slotStates(), kScreenSlots);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// Three slots declared: one real, one with a stand-in the table lists, one left empty.
struct SlotTableCase {
    const char *name;
    // Edits copies of the three inputs in place; a case usually touches just one of them.
    std::function<void(Declarations &, std::vector<SlotState> &, std::vector<ScreenSlot> &)> change;
    // What the one problem found names; empty: none.
    const char *problem;
};

TEST(ScreenSlotsTest, TheCheckFindsEachDisagreement)
{
    const Declarations declared{{QStringLiteral("Real"), QStringLiteral("a/real.h")},
                                {QStringLiteral("Waiting"), QStringLiteral("b/waiting.h")},
                                {QStringLiteral("Nothing"), QStringLiteral("c/nothing.h")}};
    // The implementation strings carry characters around the class name, which is why the check
    // searches for StandIn inside them instead of comparing whole names.
    const std::vector<SlotState> composed{{QStringLiteral("Real"), true, Filling::real, QStringLiteral("N4RealImplE")},
                                          {QStringLiteral("Waiting"), true, Filling::standIn, QStringLiteral("N14WaitingStandInE")},
                                          {QStringLiteral("Nothing"), false, Filling::none, QString()}};
    // Only the first two fields, the slot and its header, are read by the check; the other two are
    // free text to it.
    const std::vector<ScreenSlot> table{{"Waiting", "b/waiting.h", "a stand-in", "the screen"}};

    // Each change is cut so that it breaks one rule only. Turning Waiting into a real filling, for
    // instance, also clears its implementation, because the StandIn left in that name would raise
    // a second problem. The copy of Real pushed at the end passes the other checks, so just the
    // duplicate is reported.
    const SlotTableCase cases[] = {
        {"all agree", [](auto &, auto &, auto &) {}, ""},
        {"a slot declared and not filled",
         [](Declarations &d, auto &, auto &) { d[QStringLiteral("Forgotten")] = QStringLiteral("d/forgotten.h"); },
         "Forgotten (d/forgotten.h) is declared, and the composition neither fills it nor leaves it empty"},
        {"a stand-in the table does not list", [](auto &, auto &, std::vector<ScreenSlot> &t) { t.clear(); },
         "Waiting holds a stand-in that app/screen_slots.h does not list"},
        {"a stand-in filled as the real thing",
         [](auto &, std::vector<SlotState> &c, auto &) { c[0].implementation = QStringLiteral("N11RealStandInE"); },
         "Real holds N11RealStandInE, a stand-in filled as the real thing (fillStandIn)"},
        {"a row whose screen has landed",
         [](auto &, std::vector<SlotState> &c, auto &) { c[1].filling = Filling::real; c[1].implementation.clear(); },
         "app/screen_slots.h lists a stand-in for Waiting, which the composition does not fill with one"},
        {"a row naming another header",
         [](auto &, auto &, std::vector<ScreenSlot> &t) { t[0].declaredIn = "b/elsewhere.h"; },
         "app/screen_slots.h has Waiting in b/elsewhere.h, declared in b/waiting.h"},
        {"a name no header declares",
         [](Declarations &d, auto &, auto &) { d.erase(QStringLiteral("Real")); },
         "the composition names Real, which no header declares"},
        {"a slot filled twice", [](auto &, std::vector<SlotState> &c, auto &) { c.push_back(c[0]); },
         "Real is composed twice"},
        {"a filled slot holding nothing", [](auto &, std::vector<SlotState> &c, auto &) { c[0].filled = false; },
         "Real is filled, yet holds nothing"},
        {"a slot left empty holding something", [](auto &, std::vector<SlotState> &c, auto &) { c[2].filled = true; },
         "Nothing is left empty on purpose, yet holds something"},
    };
    for (const SlotTableCase &c : cases) {
        SCOPED_TRACE(c.name);
        // New copies for each case, so one case's damage does not reach the next.
        Declarations d = declared;
        std::vector<SlotState> s = composed;
        std::vector<ScreenSlot> t = table;
        c.change(d, s, t);
        // Comparing the joined text also fixes the number of problems: a second one would add a
        // line break and more text, and agreement gives an empty string.
        EXPECT_EQ(slotTableProblems(d, s, t).join(QLatin1Char('\n')).toStdString(), c.problem);
    }
}

} // namespace
