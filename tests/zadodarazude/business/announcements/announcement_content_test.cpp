/*
 * Checks how announcement HTML is admitted, sanitised, recoloured and turned into accessible text,
 * mostly through tables of input and expected result. Content goes through admit, which weighs its
 * length and nesting, and then sanitizeHtml, whose optional document carries the body that is
 * compared here as serialised HTML. An empty optional stands for plain text as well as for refused
 * content, so the admission tests also call admit to tell the two apart. The style and accessible
 * text helpers are called directly, which keeps their edge cases independent of the HTML around
 * them.
 */
#include "business/announcements/announcement_content.h"

#include <gtest/gtest.h>

namespace {

// The card is the surface contrast is measured against, and kText is the colour an unreadable one
// is moved towards; the expected hex values below are derived from this pair unless a case brings
// its own.
const QColor kCard(0xff, 0xff, 0xff);
const QColor kText(0x22, 0x22, 0x22);

// Maps an empty optional to a marker no serialised body can equal, so one string comparison covers
// both outcomes.
QString bodyOf(const QString &content)
{
    const auto document = AnnouncementContent::sanitizeHtml(content, kCard, kText);
    return document ? document->body.toHtml() : QStringLiteral("<none>");
}

// Each level costs 11 characters, 5 to open and 6 to close, so 10000 levels around "x" make 110001
// characters. That matters where a case must stay under the length limit.
QString nested(int levels, const QString &inner)
{
    return QStringLiteral("<div>").repeated(levels) + inner + QStringLiteral("</div>").repeated(levels);
}

struct SanitizeCase {
    // Becomes the suffix of the test's name, so it must be unique within its table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    QString input;
    QString body;  // the sanitised body as HTML, "<none>" for plain text
};

class AnnouncementSanitizerTest : public ::testing::TestWithParam<SanitizeCase> {};

// The match is on the exact string, so the order of style declarations and the placing of
// semicolons are part of what is checked.
TEST_P(AnnouncementSanitizerTest, KeepsOnlyWhatTheListsAllow)
{
    EXPECT_EQ(bodyOf(GetParam().input), GetParam().body);
}

// Red is too weak on the white card, so one 15 % step towards kText gives 255 - 0.15 * 221 =
// 221.85, or de, for red and 0.15 * 34 = 5.1, or 05, for green and blue. The table yields four
// blocks, not three, because an HTML parser inserts a tbody. An align attribute counts as a
// declaration ahead of the style attribute, so a later text-align replaces its value in place,
// while dir is appended last, with a leading semicolon when nothing precedes it.
INSTANTIATE_TEST_SUITE_P(
    Announcements, AnnouncementSanitizerTest,
    ::testing::Values(
        SanitizeCase{"plainTextStaysPlain", "Maintenance tonight & tomorrow", "<none>"},
        SanitizeCase{"handlersSizeAndScriptGone",
                     R"h(<p onclick="steal()" style="color: red; font-size: 30px; font-weight: bold">Hi</p><script>alert(1)</script>)h",
                     R"h(<body><p style="color:#de0505;font-weight:bold">Hi</p></body>)h"},
        SanitizeCase{"tableBecomesBlocks", "<table><tr><td>A</td></tr></table>",
                     "<body><div><div><div><div>A</div></div></div></div></body>"},
        SanitizeCase{"linkLosesItsTarget", R"h(<a href="https://evil.example" target="_blank" onclick="x()">Go</a>)h",
                     "<body><a>Go</a></body>"},
        SanitizeCase{"unknownElementUnwrapped", "<center>mid<b>dle</b></center>", "<body>mid<b>dle</b></body>"},
        SanitizeCase{"directionInCapitals", R"h(<p dir="RTL">x</p>)h", R"h(<body><p style=";direction:rtl">x</p></body>)h"},
        SanitizeCase{"directionAfterStyles", R"h(<p dir="ltr" style="font-style: italic">x</p>)h",
                     R"h(<body><p style="font-style:italic;direction:ltr">x</p></body>)h"},
        SanitizeCase{"laterDeclarationKeepsFirstPlace",
                     R"h(<p align="Center" style="font-style: italic; text-align: LEFT; bogus; :x; color: hsl(0,0%,0%)">x</p>)h",
                     R"h(<body><p style="text-align:left;font-style:italic">x</p></body>)h"},
        SanitizeCase{"fontColourAttribute", R"h(<font color="black" face="Comic Sans">x</font>)h",
                     R"h(<body><font style="color:#000000">x</font></body>)h"},
        SanitizeCase{"mediaAndFramesGoWithTheirContent",
                     R"h(<div><img src="https://t.example/p.png"><iframe src="https://t.example">inner</iframe><video><source src="a.mp4">v</video>ok</div>)h",
                     "<body><div>ok</div></body>"},
        SanitizeCase{"formsAndForeignMarkupGone",
                     R"h(<form action="/x"><input value="1"><button>b</button></form><svg><text>s</text></svg><math><mi>m</mi></math><p>kept</p>)h",
                     "<body><p>kept</p></body>"},
        SanitizeCase{"commentsGone", "<p>a<!-- hidden -->b</p>", "<body><p>ab</p></body>"},
        SanitizeCase{"deepNestingFlattened", nested(13, "one<br>two"),
                     "<body>" + nested(12, "one<br>two") + "</body>"},
        SanitizeCase{"mediaGoneBelowTheFlatteningDepth", nested(14, R"h(a<img src="https://t.example/x.png"><span>b<script>c</script></span>)h"),
                     "<body>" + nested(12, "ab") + "</body>"},
        SanitizeCase{"textIsEscapedOnTheWayOut", "<p>&lt;script&gt;1 &amp; 2</p>",
                     "<body><p>&lt;script&gt;1 &amp; 2</p></body>"}),
    [](const auto &info) { return std::string(info.param.name); });

struct StyleCase {
    const char *name;
    const char *property;
    const char *value;
    // Empty means the declaration is dropped altogether, not replaced by a default.
    std::optional<QString> result;
    // Defaults for cases where the colours play no part or the usual light card will do; light
    // colours need a dark surface to come back unchanged.
    QColor text = kText;
    QColor surface = kCard;
};

class AnnouncementStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(AnnouncementStyleTest, AcceptsOnlySafeValues)
{
    const StyleCase &c = GetParam();
    EXPECT_EQ(AnnouncementContent::_safeStyle(c.property, c.value, c.text, c.surface), c.result);
}

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

// Points become pixels at 4/3: 9pt is 12px and passes, while 8pt is about 10.67px and is dropped,
// as is 25px just above the upper bound. Out of range or unknown values are rejected, not clamped.
// Navy on black takes four steps towards white, each leaving 0.85 of the gap: 255 - 255 * 0.522 =
// 121.9, or 7a, for red and green, and 255 - 127 * 0.522 = 188.7, or bd, for blue.
INSTANTIATE_TEST_SUITE_P(
    Announcements, AnnouncementStyleTest,
    ::testing::Values(
        StyleCase{"rgbOverRange", "color", "rgb(300, 0, 0)", std::nullopt},
        StyleCase{"rgbInRange", "color", "rgb( 170 ,187, 204 )", "#aabbcc", kWhite, kBlack},
        StyleCase{"shortHexDoubled", "color", "#abc", "#aabbcc", kWhite, kBlack},
        StyleCase{"alphaHexDropped", "color", "#aabbccdd", std::nullopt},
        StyleCase{"unknownNameDropped", "color", "tomato", std::nullopt},
        StyleCase{"namedNavyOnDark", "color", " Navy ", "#7a7abd", kWhite, kBlack},
        StyleCase{"points9", "font-size", "9pt", "12.0px"},
        StyleCase{"points10", "font-size", "10pt", "13.333333333333332px"},
        StyleCase{"points12", "font-size", "12pt", "16.0px"},
        StyleCase{"pixelsUpperBound", "font-size", "24px", "24.0px"},
        StyleCase{"points8Dropped", "font-size", "8pt", std::nullopt},
        StyleCase{"pixels25Dropped", "font-size", "25px", std::nullopt},
        StyleCase{"emDropped", "font-size", "1em", std::nullopt},
        StyleCase{"weight700", "font-weight", "700", "700"},
        StyleCase{"weight750Dropped", "font-weight", "750", std::nullopt},
        StyleCase{"italic", "font-style", "italic", "italic"},
        StyleCase{"obliqueDropped", "font-style", "oblique", std::nullopt},
        StyleCase{"alignEnd", "text-align", "end", "end"},
        StyleCase{"twoDecorations", "text-decoration", "underline line-through", "underline line-through"},
        StyleCase{"blinkDropped", "text-decoration", "blink", std::nullopt},
        StyleCase{"positionDropped", "position", "fixed", std::nullopt},
        StyleCase{"backgroundDropped", "background", "url(https://t.example/x.png)", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnnouncementColour, UnreadableColoursArePulledTowardsTheTextColour)
{
    // White on a white card: 15 % steps towards the text colour until the contrast holds.
    const auto white = AnnouncementContent::_safeStyle("color", "white", kText, kCard);
    ASSERT_TRUE(white);
    // Each step covers 15 % of the gap that is left, not of the original one. After six steps 34 +
    // 221 * 0.85^6 = 117.35, which is 75 in hex; after five it would be about 132, still too light
    // for 4.5.
    EXPECT_EQ(*white, "#757575");
    EXPECT_GE(AnnouncementContent::contrastRatio(QColor(*white), kCard), 4.5);
    // A text colour that itself cannot reach the contrast is where every colour ends.
    const QColor weakText(0xee, 0xee, 0xee);
    EXPECT_EQ(AnnouncementContent::_safeStyle("color", "#ffffff", weakText, kCard), QStringLiteral("#eeeeee"));
    // Readable colours are kept as written.
    EXPECT_EQ(AnnouncementContent::_safeStyle("color", "#000080", kText, kCard), QStringLiteral("#000080"));
}

TEST(AnnouncementAccessibleText, ReadsListsAndBlocksAsLines)
{
    // List items are numbered or bulleted by their place, runs of spaces and tabs shrink to one
    // space, and blanks after a line break vanish. Cells land on separate lines because the
    // sanitiser has already turned them into blocks.
    const struct {
        QString html;
        QString text;
    } cases[] = {
        {"<ol><li>a</li><li>b</li><li>c</li></ol>", "1. a\n2. b\n3. c"},
        {"<ul><li>a</li><li>b</li></ul>", "\u2022 a\n\u2022 b"},
        {"<h1>Title</h1><p>one   two\t three</p>line<br>  next", "Title\none two three\nline\nnext"},
        {"<table><tr><td>A</td><td>B</td></tr></table>", "A\nB"},
    };
    for (const auto &c : cases) {
        const auto document = AnnouncementContent::sanitizeHtml(c.html, kCard, kText);
        ASSERT_TRUE(document) << c.html.toStdString();
        EXPECT_EQ(AnnouncementContent::_accessibleText(document->body), c.text) << c.html.toStdString();
    }
}

}  // namespace

namespace {

using Refusal = AnnouncementContent::Refusal;

struct AdmitCase {
    const char *name;
    QString input;
    Refusal refusal;
};

// Unlike nested, this adds no closing tags, so pieces that leave elements open pile up or become
// siblings according to HTML's own rules.
QString repeated(const char *piece, int times) { return QString::fromLatin1(piece).repeated(times); }

class AnnouncementAdmitTest : public ::testing::TestWithParam<AdmitCase> {};

// The scan must refuse what would stall or overflow the parser and the renderer, and must
// not refuse the long flat content a careless editor writes (unclosed paragraphs and items).
TEST_P(AnnouncementAdmitTest, RefusesLongOrDeepContentBeforeParsing)
{
    const AdmitCase &c = GetParam();
    if (c.refusal != Refusal::tooLong)
        ASSERT_LE(c.input.size(), AnnouncementContent::kMaxContentLength) << "the case must test the nesting alone";
    EXPECT_EQ(AnnouncementContent::admit(c.input), c.refusal);
    // An empty result alone would not prove a refusal, since plain text gives one too; the check
    // of admit above settles which it is.
    if (c.refusal != Refusal::none) {
        EXPECT_FALSE(AnnouncementContent::sanitizeHtml(c.input, kCard, kText)) << "refused content is not parsed";
        // The first 16 characters serve as a probe: a reason that quoted the start of the content
        // would contain them.
        EXPECT_FALSE(AnnouncementContent::refusalText(c.refusal, c.input).contains(c.input.left(16)))
            << "the log reason never quotes the content";
    }
}

constexpr int kLimit = AnnouncementContent::kMaxNesting;

// The 10000 nested blocks are too deep as well, yet the expected refusal is tooLong, so length has
// to be judged first. A slash in <div/> does not close it in HTML, and the > inside the quoted
// class value must not end the tag. Unclosed paragraphs, items, rows and cells are closed by the
// next of their kind and add no depth, and </b> also ends the <i> opened inside it.
INSTANTIATE_TEST_SUITE_P(
    Announcements, AnnouncementAdmitTest,
    ::testing::Values(
        AdmitCase{"plainKilobyte", "<p>" + QString(1000, QLatin1Char('a')) + "</p>", Refusal::none},
        AdmitCase{"atTheLengthLimit", QString(AnnouncementContent::kMaxContentLength, QLatin1Char('a')), Refusal::none},
        AdmitCase{"overTheLengthLimit", QString(AnnouncementContent::kMaxContentLength + 1, QLatin1Char('a')),
                  Refusal::tooLong},
        AdmitCase{"tenThousandNestedDivs", nested(10000, "x"), Refusal::tooLong},
        AdmitCase{"thirtyThreeThousandNestedDivs", nested(33000, "x"), Refusal::tooLong},
        AdmitCase{"nestedAtTheDepthLimit", nested(kLimit, "x"), Refusal::none},
        AdmitCase{"nestedOverTheDepthLimit", nested(kLimit + 1, "x"), Refusal::tooDeep},
        AdmitCase{"unclosedBoldsWithinTheLength", repeated("<b>", 10 * kLimit) + "x", Refusal::tooDeep},
        AdmitCase{"selfClosingDivsStillNest", repeated("<div/>", kLimit + 1), Refusal::tooDeep},
        AdmitCase{"upperCaseAndAttributesCount", repeated(R"(<DIV class="a>b" id='c'>)", kLimit + 1), Refusal::tooDeep},
        AdmitCase{"unclosedParagraphsAreSiblings", repeated("<p>line", 800), Refusal::none},
        AdmitCase{"unclosedItemsAreSiblings", "<ul>" + repeated("<li>item", 700) + "</ul>", Refusal::none},
        AdmitCase{"unclosedCellsAndRowsAreSiblings", "<table>" + repeated("<tr><td>a<td>b", 400) + "</table>",
                  Refusal::none},
        AdmitCase{"blockEndsAnOpenParagraph", repeated("<p>a<div>b</div>", 350), Refusal::none},
        AdmitCase{"closedSpans", repeated("<span>x</span>", 400), Refusal::none},
        AdmitCase{"misnestedEndTagsCloseWhatIsOpen", repeated("<b><i>x</b></i>", 370), Refusal::none},
        AdmitCase{"voidElementsHoldNothing", repeated("<br><img src=x><hr>", 300), Refusal::none},
        AdmitCase{"tagsInsideScriptAndCommentsAreText",
                  "<script>" + repeated("<div>", 500) + "</script><!--" + repeated("<div>", 500) + "--><p>ok</p>",
                  Refusal::none},
        AdmitCase{"loneAngleBracketsAreText", repeated("1 < 2 <3 <", 500), Refusal::none}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AnnouncementSanitizerLimits, ContentAtTheDepthLimitIsFlattenedBelowTheKeptDepth)
{
    // The deepest content admitted: its levels below the flattening depth come out as text,
    // copied with the sanitiser's own stack.
    const auto document = AnnouncementContent::sanitizeHtml(nested(kLimit, "deep<br>text"), kCard, kText);
    ASSERT_TRUE(document);
    // Only the wrappers beyond kFlattenDepth disappear; the line break inside them survives, so
    // the text keeps its two lines.
    EXPECT_EQ(document->body.toHtml(), "<body>" + nested(AnnouncementContent::kFlattenDepth, "deep<br>text") + "</body>");
}

}  // namespace
