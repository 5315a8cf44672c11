/*
 * Checks the canonical text that SignedText::of derives from a JSON request, and the conversion
 * between time texts and epoch milliseconds. Requests go through textOf, which supplies the
 * version 1 spec and a symbol lookup. Where no canonical text exists the JSON comes back
 * unchanged, so a refusal is recognised by output equal to input. The rules sit in tables whose
 * entries are independent of each other.
 */
#include <ravlen_mds/zelk/signed_text.h>

#include <gtest/gtest.h>

using namespace zelk;

namespace {

// Only EURUSD has a known type; the cases use XAUUSD as the symbol without one.
StringMap<std::string> fxTypes()
{
    StringMap<std::string> types;
    types.emplace("EURUSD", "FX");
    return types;
}

std::string textOf(const std::string &json, const StringMap<std::string> &types = fxTypes())
{
    // The lookup returns a pointer into the map, with null for an unknown symbol. The map is
    // captured by reference, which holds even for the default argument, since that temporary lives
    // until the full expression calling textOf ends.
    return SignedText::of(*Spec::ofVersion(1), json, [&types](std::string_view symbol) -> const std::string * {
        const auto known = types.find(symbol);
        return known == types.end() ? nullptr : &known->second;
    });
}

} // namespace

TEST(SignedTextTest, WorkedExample)
{
    const std::string request =
        R"({"MT":"OrdReq","OrdReq":{"txTime":"20240102-03:04:05.678","sym":"EURUSD","side":"1","type":"2","qty":"10000",)"
        R"("px":"1.0950","tif":"1","acct":"A1","sl":"0","tp":"0","execInst":""},"Tok":"t","Fingerprint":{"rstId":3}})";
    // The time becomes epoch milliseconds and names become short aliases, while "1.0950" keeps its
    // trailing zero. The fields sl, tp and execInst hold neutral values and leave no trace,
    // whereas certain absent fields are listed with a minus, so absent and neutral stay
    // distinguishable. Tok and Fingerprint do not appear in the text.
    EXPECT_EQ(textOf(request), "Ord t=1704164645678 s=EURUSD sd=1 ty=2 q=10000 px=1.0950 tif=1 a=A1 -tt -rt -tk -slp "
                               "-px2 -qr -stp -mq -eb -hi -ms -pa -st");
}

TEST(SignedTextTest, FieldRules)
{
    struct Case {
        const char *name;
        const char *request;
        const char *text;  // null: no canonical text, the JSON is signed as it is
    };
    // One misfit refuses the whole request. Several refusals prevent two requests from sharing a
    // text: "a" is already the alias of acct, a leading minus marks an absent field, and a time
    // given as bare digits would look like a converted one. A security type is left out when it
    // equals the symbol's known type, written when it differs, and marked "-st" when absent
    // although the type is known. Escaping covers "=", "%", spaces and control characters, but
    // leaves é as it is.
    const Case cases[] = {
        {"extraTopLevelKey", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":"A1"},"password":"p"})", nullptr},
        {"nullValue", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":null}})", nullptr},
        {"listValue", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":["A1"]}})", nullptr},
        {"numberInNs", R"({"MT":"OrdCxlReq","OrdCxlReq":{"user":5}})", nullptr},
        {"numberInId", R"({"MT":"TktsMergeReq","TktsMergeReq":{"tktNo":5}})", nullptr},
        {"numberInStr", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":5}})", nullptr},
        {"textInN", R"({"MT":"EnterDoneawayTrade","EnterDoneawayTrade":{"px":"1.5"}})", nullptr},
        {"boolInBs", R"({"MT":"OrdCxlReq","OrdCxlReq":{"orgUser":true}})", nullptr},
        {"numbersInN", R"({"MT":"EnterDoneawayTrade","EnterDoneawayTrade":{"px":1.0,"qty":10,"refTktNo":"7"}})",
         "DoneAwy px=1.0 q=10 rt=7"},
        {"shortestReal", R"({"MT":"EnterDoneawayTrade","EnterDoneawayTrade":{"px":0.1,"qty":1e21}})",
         "DoneAwy px=0.1 q=1e+21"},
        {"unknownFieldKeepsItsName", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":"A1","memo":"m"}})",
         "TktMrg a=A1 memo=m"},
        {"nameIsAnotherAlias", R"({"MT":"TktsMergeReq","TktsMergeReq":{"a":"x"}})", nullptr},
        {"nameStartsWithMinus", R"({"MT":"TktsMergeReq","TktsMergeReq":{"-x":"x"}})", nullptr},
        {"nameWithSpace", R"({"MT":"TktsMergeReq","TktsMergeReq":{"a b":"x"}})", nullptr},
        {"nameWithPercent", R"({"MT":"TktsMergeReq","TktsMergeReq":{"a%":"x"}})", nullptr},
        {"emptyName", R"({"MT":"TktsMergeReq","TktsMergeReq":{"":"x"}})", nullptr},
        {"invalidDateStaysText", R"({"MT":"OrdCxlReq","OrdCxlReq":{"txTime":"20240230-00:00:00.000"}})",
         "Cxl t=20240230-00:00:00.000"},
        {"digitsOnlyTime", R"({"MT":"OrdCxlReq","OrdCxlReq":{"txTime":"1704164645678"}})", nullptr},
        {"emptyTime", R"({"MT":"OrdCxlReq","OrdCxlReq":{"txTime":""}})", "Cxl t="},
        {"escaped", R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":"a=b c%","sym":"x\ty\u007f\u00e9"}})",
         "TktMrg a=a%3Db%20c%25 s=x%09y%7F\u00e9"},
        {"secTypeImplied", R"({"MT":"OrdCxlReq","OrdCxlReq":{"sym":"EURUSD","secType":"FX"}})", "Cxl s=EURUSD"},
        {"secTypeDiffers", R"({"MT":"OrdCxlReq","OrdCxlReq":{"sym":"EURUSD","secType":"CFD"}})", "Cxl s=EURUSD st=CFD"},
        {"secTypeAbsentKnown", R"({"MT":"OrdCxlReq","OrdCxlReq":{"sym":"EURUSD"}})", "Cxl s=EURUSD -st"},
        {"secTypeAbsentUnknown", R"({"MT":"OrdCxlReq","OrdCxlReq":{"sym":"XAUUSD"}})", "Cxl s=XAUUSD"},
        {"neutralOnlyWhenEqual", R"({"MT":"OrdReq","OrdReq":{"sl":"1.5","tp":"0","sym":"XAUUSD"}})",
         "Ord sl=1.5 s=XAUUSD -tt -rt -tk -slp -px2 -qr -stp -mq -ei -eb -hi -ms -pa"},
        {"notSigned", R"({"MT":"QReq","QReq":{"sym":["EURUSD"]}})", nullptr},
        {"bodyNotObject", R"({"MT":"TktsMergeReq","TktsMergeReq":"x"})", nullptr},
        {"noBody", R"({"MT":"TktsMergeReq"})", nullptr},
        {"notJson", R"({"MT":"TktsMergeReq")", nullptr},
        {"notObject", R"(["TktsMergeReq"])", nullptr},
    };
    // The case name is printed on failure, because EXPECT_EQ lets the loop go on to the next case.
    for (const Case &c : cases) EXPECT_EQ(textOf(c.request), c.text ? c.text : c.request) << c.name;
}

TEST(SignedTextTest, Times)
{
    struct Case {
        const char *text;
        // Optional rather than a sentinel number, since -1 is a valid result: the last millisecond
        // before 1970.
        std::optional<std::int64_t> ms;
    };
    // Nothing carries over here: 29 February passes in 2024 and fails in 2023, and month 13, day
    // 0, hour 24 and minute 60 are all refused. The separators and exactly three millisecond
    // digits are required.
    const Case cases[] = {
        {"20240102-03:04:05.678", 1704164645678},
        {"19700101-00:00:00.000", 0},
        {"19691231-23:59:59.999", -1},
        {"20240229-12:00:00.000", 1709208000000},
        {"20230229-12:00:00.000", std::nullopt},
        {"20241301-00:00:00.000", std::nullopt},
        {"20240100-00:00:00.000", std::nullopt},
        {"20240101-24:00:00.000", std::nullopt},
        {"20240101-23:60:00.000", std::nullopt},
        {"2024-01-01 00:00:00.000", std::nullopt},
        {"20240101-00:00:00.00", std::nullopt},
        {"20240101-00:00:00", std::nullopt},
        {"2024010a-00:00:00.000", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SignedText::epochOf(c.text), c.ms) << c.text;
        // Only valid times have a way back, and it must reproduce the text exactly, so the
        // conversion loses nothing.
        if (c.ms) {
            EXPECT_EQ(SignedText::timeOf(*c.ms), c.text);
        }
    }
}
