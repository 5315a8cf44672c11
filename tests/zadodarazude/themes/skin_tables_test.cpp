// The skins' constant colours against an independent transcription of the skins' colour
// tables: a typo in either shows as a mismatch naming the section, skin, brightness and field.
#include <themes/editable_tokens.h>
#include "support/test_data.h"
#include <themes/skin.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>

namespace {

// One line of the data file, its five tab-separated cells in order. All stay text because the test
// compares strings, which lets a cell say "-" for an unset colour.
struct Row
{
    QString section, skin, brightness, field, value;
};

// Empty lines and lines starting with # are skipped. The checks in here are non-fatal, so a line
// without exactly five cells fails the test but is left out, and reading goes on to report further
// bad lines.
std::vector<Row> readRows()
{
    QFile file(testsupport::testDataDir() + QStringLiteral("/themes/skin_tables.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<Row> rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        EXPECT_EQ(cells.size(), 5) << line.toStdString();
        if (cells.size() == 5)
            rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    return rows;
}

// Eight upper-case hex digits, padded with zeros so that 0x00112233 gives 00112233; an unset
// colour gives "-". The data file has to use the same form, as the comparison is by text.
QString hex(OptArgb color)
{
    return color ? QStringLiteral("%1").arg(*color, 8, 16, QLatin1Char('0')).toUpper() : QStringLiteral("-");
}

QString hexList(const std::vector<Argb> &colors)
{
    QStringList parts;
    for (Argb c : colors)
        parts << hex(c);
    return parts.join(QLatin1Char(','));
}

Brightness brightnessOf(const QString &text)
{
    return text == QLatin1String("dark") ? Brightness::dark : Brightness::light;
}

// Finds an enumerator by comparing the name with nameOf for the values 0 to N - 1, so the enum
// must count up from 0 without gaps and N must be its number of values. The match is
// case-sensitive, and an unknown name gives nullopt.
template <class Enum, int N>
std::optional<Enum> byName(const char *(*nameOf)(Enum), const QString &name)
{
    for (int i = 0; i < N; ++i)
        if (name == QLatin1String(nameOf(Enum(i))))
            return Enum(i);
    return std::nullopt;
}

// The code's value of one row, written like the data file writes it; an error text when the
// row names something the code lacks.
QString codeValue(const Row &row)
{
    const Brightness b = brightnessOf(row.brightness);
    const Skin &skin = SkinCatalog::family(row.skin);
    if (row.section == QLatin1String("tokens")) {
        const auto field = themeColorByName(row.field);
        return field ? hex(skin.tokensFor(b).get(*field)) : QStringLiteral("no such token");
    }
    if (row.section == QLatin1String("controls")) {
        const auto field = byName<ControlColor, kControlColorCount>(controlColorName, row.field);
        return field ? hex(skin.controlsFor(b)[*field]) : QStringLiteral("no such control colour");
    }
    if (row.section == QLatin1String("accountCard")) {
        const auto card = skin.themeFor(b).accountCard;
        // The field name is resolved before the card is looked at, so a misspelt field is reported
        // even for a theme without a card. A valid field of a missing card gives "-".
        const auto field = byName<AccountCardColor, kAccountCardColorCount>(accountCardColorName, row.field);
        if (!field)
            return QStringLiteral("no such card colour");
        return card ? hex((*card)[*field]) : QStringLiteral("-");
    }
    if (row.section == QLatin1String("marketWatchDefault")) {
        const RavlenMarketWatchTheme t =
            b == Brightness::dark ? RavlenMarketWatchTheme::darkDefault() : RavlenMarketWatchTheme::lightDefault();
        const std::map<QString, Argb> fields = {{"rowBg", t.rowBg},         {"rowText", t.rowText},
                                                {"rowBorder", t.rowBorder}, {"rowHoverBg", t.rowHoverBg},
                                                {"upColor", t.upColor},     {"downColor", t.downColor},
                                                {"flatColor", t.flatColor}};
        const auto it = fields.find(row.field);
        return it == fields.end() ? QStringLiteral("no such field") : hex(it->second);
    }
    if (row.section == QLatin1String("paletteBase")) {
        const EditableToken *token = editableTokenByKey(row.field);
        // The value is read through the editable token's own accessor, applied to the skin's
        // palette base tokens.
        return token ? hex(token->read(skin.paletteBaseTokens(b))) : QStringLiteral("not editable");
    }
    if (row.section == QLatin1String("depth")) {
        const RavlenMarketDepthTheme &d = skin.marketDepthFor(b);
        if (row.field == QLatin1String("levels"))
            return hexList(d.levels);
        if (row.field == QLatin1String("barAlpha"))
            return QString::number(d.barAlpha);
        if (row.field == QLatin1String("barAlphaStrong"))
            return QString::number(d.barAlphaStrong);
        // The optional type keeps an unset colour apart from a transparent one: unset prints "-",
        // while 0 prints 00000000.
        const std::map<QString, OptArgb> fields = {
            {"divider", d.divider},   {"text", d.text},         {"mutedText", d.mutedText},
            {"bidColor", d.bidColor}, {"askColor", d.askColor}, {"footerBidColor", d.footerBidColor},
            {"footerAskColor", d.footerAskColor}};
        const auto it = fields.find(row.field);
        return it == fields.end() ? QStringLiteral("no such field") : hex(it->second);
    }
    return QStringLiteral("unknown section");
}

TEST(SkinTables, EveryValueOfEverySkinMatchesThePublishedTables)
{
    const std::vector<Row> rows = readRows();
    std::map<QString, int> perSection;
    for (const Row &row : rows) {
        ++perSection[row.section];
        QString expected = row.value;
        // The prefix covers barAlpha and barAlphaStrong. Passing the cell through a double gives
        // it the spelling QString::number uses, so a cell of 0.50 becomes 0.5 and can match by
        // text.
        if (row.field.startsWith(QLatin1String("barAlpha")))
            expected = QString::number(row.value.toDouble());
        EXPECT_EQ(codeValue(row).toStdString(), expected.toStdString())
            << row.section.toStdString() << " " << row.skin.toStdString() << " " << row.brightness.toStdString()
            << " " << row.field.toStdString();
    }
    // Every field of the code is in the data, so a field left out of either shows too.
    EXPECT_EQ(perSection["tokens"], kThemeColorCount * 6);
    EXPECT_EQ(perSection["controls"], kControlColorCount * 6);
    EXPECT_EQ(perSection["accountCard"], kAccountCardColorCount * 6);
    // Ten depth fields: the seven named colours plus levels, barAlpha and barAlphaStrong, 60 rows
    // in all. A section absent from the data reads as 0 here and fails.
    EXPECT_EQ(perSection["depth"], 10 * 6);
    // Seven fields in two brightnesses make 14 rows, with no factor for skins.
    EXPECT_EQ(perSection["marketWatchDefault"], 7 * 2);
}

// One theme serves as the reference for every skin and brightness. The literal checks pin the
// reference itself, since equality alone would also hold if all themes shared a wrong value.
TEST(SkinTables, ConstantExtensionsAreTheSameForEverySkinAndBrightness)
{
    const DesktopTheme first = SkinCatalog::family(SkinNames::ravlen).themeFor(Brightness::light);
    EXPECT_EQ(first.kycStatus.first, 0x80FFFFFFu);
    EXPECT_EQ(first.hollinDisclaimer.colors.back(), 0xFFA5A8B8u);
    EXPECT_EQ(first.assetChart.series.size(), 6u);
    for (SkinNames s : SkinCatalog::skins())
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            const DesktopTheme t = SkinCatalog::family(s).themeFor(b);
            EXPECT_EQ(t.kycStatus, first.kycStatus);
            EXPECT_EQ(t.hollinDisclaimer, first.hollinDisclaimer);
            EXPECT_EQ(t.assetChart, first.assetChart);
            EXPECT_EQ(t.tokens.announcementTextStyle.family, "Inter_Regular");
        }
}

} // namespace
