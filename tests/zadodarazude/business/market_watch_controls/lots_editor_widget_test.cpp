#include "controls_support.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/lots_editor_common_widget.h"
#include "business/market_watch_controls/widgets/market_lots_editor_widget.h"
#include "common/ui/hover_color_widget.h"

#include "support/spin.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using controlstest::Environment;
using controlstest::makeSymbol;
using controlstest::SymbolLimits;

namespace {

// A shown window with one size editor and a second field to move the focus to.
struct EditorHost
{
    explicit EditorHost(LotsEditorMode mode = LotsEditorMode::market, SymbolLimits limits = {})
        : symbol(makeSymbol(limits)), model(*symbol)
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(60, 60, 60, 20);
        LotsEditorCommonWidget::Options options;
        options.mode = mode;
        options.onCommitted = [this] { ++commits; };
        options.onChanged = [this](const QString &text) { changes << text; };
        editor = new LotsEditorCommonWidget(&model, symbol, options, &window);
        other = new QLineEdit(&window);
        column->addWidget(editor);
        column->addWidget(other);
        window.resize(240, 160);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field()->setFocus();
    }
    QLineEdit *field() const { return editor->field(); }
    void retype(const QString &keys)
    {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), keys);
    }
    void leave()
    {
        other->setFocus();
        testsupport::drainEvents();
    }

    mds::SymbolPtr symbol;
    LotsQtyEditorDataModel model;
    QWidget window;
    LotsEditorCommonWidget *editor = nullptr;
    QLineEdit *other = nullptr;
    int commits = 0;
    QStringList changes;
};

} // namespace

TEST(LotsEditorWidget, QuantitySuffixKeepsTheCaretBeforeIt)
{
    Environment env(false);
    EditorHost host;
    EXPECT_EQ(host.field()->text(), QStringLiteral("100K"));  // the default size

    host.retype(QStringLiteral("10k"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("10K"));
    EXPECT_EQ(host.field()->cursorPosition(), 2);
    EXPECT_DOUBLE_EQ(*host.model.inputValue, 10);
    EXPECT_EQ(host.model.unit, QStringLiteral("K"));

    QTest::keyClick(host.field(), Qt::Key_5);
    EXPECT_EQ(host.field()->text(), QStringLiteral("105K"));
    QTest::keyClick(host.field(), Qt::Key_End);
    QTest::keyClicks(host.field(), QStringLiteral("5m"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("105K"));  // nothing behind the suffix
    EXPECT_DOUBLE_EQ(host.model.inputRealVolume(), 105000);
    EXPECT_EQ(host.changes.last(), QStringLiteral("105K"));
}

TEST(LotsEditorWidget, GroupsLimitsLengthAndCompletesThePoint)
{
    Environment env(true);
    EditorHost host;
    EXPECT_EQ(host.field()->text(), QStringLiteral("1"));

    host.retype(QStringLiteral("12345678901"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("1,234,567,890"));  // the 11th digit is refused
    EXPECT_EQ(host.changes.last(), QStringLiteral("1234567890"));

    host.retype(QStringLiteral("."));
    EXPECT_EQ(host.field()->text(), QStringLiteral("0."));
    QTest::keyClicks(host.field(), QStringLiteral("125"));
    EXPECT_EQ(host.field()->text(), QStringLiteral("0.12"));  // two decimals at most
}

TEST(LotsEditorWidget, LeavingTheFieldDropsATrailingPoint)
{
    struct Case {
        const char *typed;
        const char *left;
    } cases[] = {{"12.", "12"}, {"1234.", "1234"}, {"12.5", "12.5"}};
    Environment env(true);
    EditorHost host;
    for (const Case &c : cases) {
        host.retype(QString::fromLatin1(c.typed));
        const int commits = host.commits;
        host.leave();
        EXPECT_EQ(host.field()->text(), QString::fromLatin1(c.left)) << c.typed;
        EXPECT_EQ(host.commits, commits + 1);
    }
}

TEST(LotsEditorWidget, MinimumHintOnlyInTheMarketRowWithLots)
{
    struct Case {
        LotsEditorMode mode;
        bool byLots;
        bool hintWhenEmpty;
    } cases[] = {
        {LotsEditorMode::market, true, true},
        {LotsEditorMode::market, false, false},
        {LotsEditorMode::chart, true, false},
        {LotsEditorMode::order, true, false},
    };
    for (const Case &c : cases) {
        Environment env(c.byLots);
        EditorHost host(c.mode);
        host.retype(QString());
        EXPECT_EQ(host.editor->isMinHintVisible(), c.hintWhenEmpty);
        if (!c.hintWhenEmpty)
            continue;
        const QWidget *bubble = host.editor->minHintBubble();
        ASSERT_TRUE(bubble);
        EXPECT_TRUE(bubble->isVisible());
        const QLabel *label = bubble->findChild<QLabel *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("Min. 0.01"));
        // Above the editor, not over it.
        EXPECT_LT(bubble->geometry().top(), host.editor->mapTo(&host.window, QPoint(0, 0)).y());
        controlstest::saveShot(host.window.grab().toImage(), QStringLiteral("lots_editor_min_hint"));

        QTest::keyClicks(host.field(), QStringLiteral("0.001"));  // the third decimal is refused: 0.00
        EXPECT_TRUE(host.editor->isMinHintVisible());
        QTest::keyClick(host.field(), Qt::Key_Backspace);
        QTest::keyClicks(host.field(), QStringLiteral("5"));
        EXPECT_EQ(host.field()->text(), QStringLiteral("0.05"));
        EXPECT_FALSE(host.editor->isMinHintVisible());
        EXPECT_FALSE(bubble->isVisible());

        host.retype(QStringLiteral("0"));
        EXPECT_TRUE(host.editor->isMinHintVisible());
        host.leave();
        EXPECT_FALSE(host.editor->isMinHintVisible());
    }
}

TEST(LotsEditorWidget, LastTradedSizeReachesEveryOpenEditor)
{
    Environment env(true);
    EditorHost first;
    EditorHost second;
    second.retype(QString());  // an empty field follows too
    LocalSettings::instance().setLastTradedSize(TradedSize{250000, 2.5});
    accountChangedEventBus().fire(QStringLiteral("lastTradedLotsChangedNotification"));
    testsupport::drainEvents();
    for (EditorHost *host : {&first, &second}) {
        EXPECT_EQ(host->field()->text(), QStringLiteral("2.5"));
        EXPECT_DOUBLE_EQ(*host->model.inputValue, 2.5);
        EXPECT_EQ(host->model.unitLabel(), QStringLiteral("lots"));
    }
}

TEST(LotsEditorWidget, SwitchingUnitsConvertsTheSizeOnce)
{
    Environment env(true);
    EditorHost host;
    host.retype(QStringLiteral("0.5"));
    int unitChanges = 0;
    SettingsDataManager::instance().isTradeByLots = false;
    host.editor->tradeByLotsChanged();
    EXPECT_EQ(host.field()->text(), QStringLiteral("50K"));
    EXPECT_DOUBLE_EQ(host.model.inputRealVolume(), 50000);

    SettingsDataManager::instance().isTradeByLots = true;
    host.editor->tradeByLotsChanged();
    EXPECT_EQ(host.field()->text(), QStringLiteral("0.5"));
    EXPECT_DOUBLE_EQ(host.model.inputRealLots(), 0.5);
    Q_UNUSED(unitChanges);
}

TEST(LotsEditorWidget, PresetListPicksAndCloses)
{
    Environment env(false);
    auto symbol = makeSymbol({});
    LotsQtyEditorDataModel model(*symbol);
    SymbolModel *row = nullptr;
    QWidget window;
    auto *host = new MarketLotsEditorWidget(row, &model, &window);
    window.resize(200, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Q_UNUSED(symbol);

    QTest::mouseClick(host->editor(), Qt::LeftButton, {}, QPoint(host->editor()->width() - 5, 5));
    EXPECT_TRUE(host->lotListVisible());
    ASSERT_EQ(host->presetRows().size(), 13);
    controlstest::saveShot(window.grab().toImage(), QStringLiteral("lots_editor_presets"));
    HoverColorWidget *oneMillion = host->presetRows()[8];
    EXPECT_EQ(oneMillion->child()->property("text").toString(), QStringLiteral("1M"));
    QTest::mouseClick(oneMillion, Qt::LeftButton, {}, oneMillion->rect().center());
    EXPECT_FALSE(host->lotListVisible());
    EXPECT_EQ(host->editor()->text(), QStringLiteral("1M"));
    EXPECT_DOUBLE_EQ(*model.inputValue, 1);
    EXPECT_EQ(model.unit, QStringLiteral("M"));
}
