/*
 * Times the cost of a nesting limit on an ordinary quote and the speed of refusal on a very deep
 * document. Each benchmark passes one of two static texts through one parsing route, and both
 * local capped routes report a refusal as a discarded value rather than an exception. The uncapped
 * parse runs on the quote alone and is the figure the capped quote runs are read against.
 */
#include <benchmark/benchmark.h>

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>

#include <string>
#include <string_view>

// Three ways to refuse outside JSON nested beyond the cap, on the text of one quote message as
// the dispatcher reads it, beside the plain parse without any cap. The terminal uses the depth
// count in front of the parser's tree builder (mds::readJson).

namespace {

const std::string &quoteText()
{
    static const std::string text =
        R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":1.08544,"t":"20241203-10:11:12.346","sTp":"1"},)"
        R"("close":1.08401,"high":1.08733,"low":1.08311,"open":1.08455,"lastMsg":true})";
    return text;
}

// An array inside an object that then grows: 100,000 levels, about 200 KB.
const std::string &hostileText()
{
    // The brackets balance, so depth is the only ground for refusal; the size is 5 + 200,000 + 1 =
    // 200,006 bytes.
    static const std::string text = [] {
        std::string t = R"({"a":)";
        t.append(100000, '[');
        t.append(100000, ']');
        t += '}';
        return t;
    }();
    return text;
}

bool nestsWithin(std::string_view text, int cap)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Brackets inside strings are text and must not count. A backslash skips the next
        // character, so an escaped quote does not end the string.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Depth equal to the cap passes. In the deep text the object is level 1, so the scan
            // stops at bracket number cap, after 5 + cap characters.
            if (++depth > cap)
                return false;
        } else if (c == '}' || c == ']') {
            // Closers are not matched to their openers; malformed text can pass here and is left
            // to the parser.
            --depth;
        }
    }
    return true;
}

Json parseWithCallback(std::string_view text)
{
    try {
        // Throwing ends the parse at once, whereas returning false would only drop the value and
        // read on.
        return Json::parse(text, [](int depth, Json::parse_event_t, Json &) {
            if (depth > mds::kMaxJsonNesting)
                throw std::runtime_error("too deep");
            return true;
        });
    } catch (const std::exception &) {
        // Syntax errors land here too, so malformed and too deep text give the same result.
        return Json(Json::value_t::discarded);
    }
}

Json parseAfterPrescan(std::string_view text)
{
    if (!nestsWithin(text, mds::kMaxJsonNesting))
        return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

void BM_QuoteJsonUncapped(benchmark::State &state)
{
    // The temporary tree is destroyed within the iteration, so freeing it is timed as well.
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(quoteText(), nullptr, false));
}
BENCHMARK(BM_QuoteJsonUncapped)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QuoteJsonCapByCallback(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithCallback(quoteText()));
}
BENCHMARK(BM_QuoteJsonCapByCallback)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QuoteJsonCapByPrescan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAfterPrescan(quoteText()));
}
BENCHMARK(BM_QuoteJsonCapByPrescan)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QuoteJsonCapByCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mds::readJson(quoteText()));
}
BENCHMARK(BM_QuoteJsonCapByCount)->Repetitions(5)->ReportAggregatesOnly(true);

// How soon a 100,000-level document is refused.
void BM_HostileJsonRefusedByCallback(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithCallback(hostileText()));
}
BENCHMARK(BM_HostileJsonRefusedByCallback)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_HostileJsonRefusedByPrescan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAfterPrescan(hostileText()));
}
BENCHMARK(BM_HostileJsonRefusedByPrescan)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_HostileJsonRefusedByCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mds::readJson(hostileText()));
}
BENCHMARK(BM_HostileJsonRefusedByCount)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
