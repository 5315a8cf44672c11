/*
 * Checks the bookkeeping of which symbol codes are in demand and the rules for repeating a failed
 * Level-1 subscription. The dictionary lets several types hold one code at once, and its calls
 * report a change when the first holder arrives or the last one leaves. The rule tests call the
 * subscriber's static helpers directly, so they need no server, clock or session. One helper turns
 * an attempt count and a random number into a delay, the other sorts a failure into retry, defer
 * or permanent.
 */
#include <ravlen_mds/business/essential_symbol_subscribe.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace mds;

using Type = EssentialSymbolType;

TEST(EssentialSymbolDictTest, CodesHeldByAnotherTypeDoNotChangeTheDemand)
{
    EssentialSymbolDict dict;
    EXPECT_TRUE(dict.addSymName("A", Type::market));
    EXPECT_FALSE(dict.addSymName("A", Type::market));
    EXPECT_FALSE(dict.addSymName("A", Type::chart));  // held by market already
    EXPECT_FALSE(dict.addSymName("  ", Type::chart));
    // The chart was recorded as a holder although its add returned false; otherwise this removal
    // would have ended the demand.
    EXPECT_FALSE(dict.removeSymName("A", Type::market));  // chart still holds it
    EXPECT_TRUE(dict.removeSymName("A", Type::chart));
    EXPECT_FALSE(dict.removeSymName("A", Type::chart));
    EXPECT_TRUE(dict.essentialSymList().isEmpty());
}

TEST(EssentialSymbolDictTest, SetSymNamesReportsWhatStartedAndStopped)
{
    EssentialSymbolDict dict;
    dict.addSymName("F", Type::favorite);
    struct Step {
        QStringList codes;
        QStringList added;
        QStringList removed;
    };
    const Step steps[] = {
        {{"A", "B", " ", "", "F"}, {"A", "B"}, {}},  // F is held by the favourites
        {{"A", "B", "F"}, {}, {}},
        {{"A", "C", "F"}, {"C"}, {"B"}},
        {{" X "}, {" X "}, {"A", "C"}},  // stored as given; F stays with the favourites
    };
    for (const Step &step : steps) {
        // Each step replaces the whole market set and builds on the state left by the step before,
        // so the order of the table matters.
        const auto [added, removed] = dict.setSymNames(step.codes, Type::market);
        EXPECT_EQ(added, step.added) << step.codes.join('|').toStdString();
        EXPECT_EQ(removed, step.removed) << step.codes.join('|').toStdString();
    }
    EXPECT_EQ(dict.essentialSymList(), (QStringList{"F", " X "}));
}

TEST(EssentialSymbolDictTest, ChangeSwapsOneCode)
{
    EssentialSymbolDict dict;
    dict.addSymName("A", Type::chart);
    dict.addSymName("B", Type::order);
    using Change = std::pair<std::optional<QString>, std::optional<QString>>;
    EXPECT_EQ(dict.change("A", "A", Type::chart), Change());
    // A blank replacement is refused as a whole: A stays with the chart, as the next call shows by
    // reporting it as removed.
    EXPECT_EQ(dict.change("A", " ", Type::chart), Change());
    EXPECT_EQ(dict.change("A", "C", Type::chart), Change(QString("C"), QString("A")));
    EXPECT_EQ(dict.change("C", "B", Type::chart), Change(std::nullopt, QString("C")));  // B held by orders
    // Z was not held by this type, so nothing stops, but D is still taken on.
    EXPECT_EQ(dict.change("Z", "D", Type::priceAlert), Change(QString("D"), std::nullopt));
    EXPECT_EQ(dict.essentialSymList(), (QStringList{"B", "D"}));
    dict.clear();
    EXPECT_TRUE(dict.essentialSymList().isEmpty());
}

TEST(EssentialSymbolSubscribeRules, RetryDelaysBackOffWithJitter)
{
    struct Case {
        int attempts;
        double r;
        qint64 ms;
    };
    // The values fit 2000 ms doubled per attempt, times a factor from 0.8 (r = 0) to 1.2 (r near
    // 1), rounded: attempt 3 gives 16000 * 1.2 = 19200. The 30000 cap applies after the jitter, so
    // attempt 4 stays at 30000 even with r near 1. From attempt 30 the base is 300000 and that cap
    // is gone, giving 240000 to 360000.
    const Case cases[] = {
        {0, 0.5, 2000},  {1, 0.5, 4000},     {2, 0.5, 8000},     {3, 0.5, 16000},    {4, 0.5, 30000},
        {29, 0.5, 30000}, {0, 0.0, 1600},    {3, 0.999999, 19200}, {4, 0.999999, 30000}, {30, 0.0, 240000},
        {30, 0.999999, 360000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EssentialSymbolSubscribe::l1RetryDelay(c.attempts, c.r), c.ms) << c.attempts << " " << c.r;
}

TEST(EssentialSymbolSubscribeRules, RetryDecisionFollowsTheFailure)
{
    using D = EssentialSymbolSubscribe::_L1RetryDecision;
    struct Case {
        const char *name;
        const char *reply;
        QString message;
        D decision;
    };
    // Code 7 is deferred with the hint Tok and permanent without it. The loading text is
    // recognised even with the request appended to it.
    const Case cases[] = {
        {"sessionToken", R"({"ErrInfo":{"code":17}})", "x", D::defer},
        {"tokenHint", R"({"ErrInfo":{"code":7,"hint":"Tok"}})", "x", D::defer},
        {"wrongValue", R"({"ErrInfo":{"code":7}})", "x", D::permanent},
        {"notReady", R"({"ErrInfo":{"code":106004}})", "x", D::retry},
        {"other", R"({"ErrInfo":{"code":5}})", "x", D::permanent},
        {"ecText", R"({"ErrInfo":{"EC":"9"}})", "x", D::retry},
        {"tooMany", R"({"StatusCode":429})", "x", D::retry},
        {"notFound", R"({"StatusCode":404})", "x", D::permanent},
        {"redirect", R"({"StatusCode":302})", "x", D::retry},
        {"serverError", R"({"StatusCode":503})", "x", D::retry},
        {"loading", "{}", "Data loading...{\"MT\":\"QReq\"}", D::defer},
        {"loggedOut", "{}", "Requires to login first", D::defer},
        {"noToken", "{}", "Session token is empty.", D::defer},
        {"noCode", R"({"ErrInfo":{"desc":"?"}})", "?", D::retry},
    };
    for (const Case &c : cases) {
        const RequestResult result{false, c.message, Json::parse(c.reply)};
        EXPECT_EQ(EssentialSymbolSubscribe::_retryDecision(result, nullptr), c.decision) << c.name;
    }
    // Neither a missing result nor an exception says anything about the request itself, so both
    // lead to another try.
    EXPECT_EQ(EssentialSymbolSubscribe::_retryDecision(std::nullopt, nullptr), D::retry);
    EXPECT_EQ(EssentialSymbolSubscribe::_retryDecision(
                  RequestResult{}, std::make_exception_ptr(std::runtime_error("gone"))),
              D::retry);
}
