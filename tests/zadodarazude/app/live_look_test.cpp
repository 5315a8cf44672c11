// The signed-in terminal's main window as a user sees it after switching skin, brightness and
// language live: the whole window grabbed, every painted text checked against what lies under
// it, and the expanded market watch row checked for prices, signs and labels that go missing,
// change places or are cut. Isolated widget pictures miss what the composed window gets wrong
// (a colour set once under the old skin, a painter in the application's direction).
#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/main/global_data_manager.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/main/ticker/ticker_tape_widget.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/place_orders_price.h"
#include "business/market_watch_controls/widgets/market_lots_editor_widget.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/messages_controller.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"
#include "themes/text_styles.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// ---- colour arithmetic (WCAG relative luminance and contrast ratio)

double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with alpha as it shows over bg.
QColor over(const QColor &ink, const QColor &bg)
{
    const double a = ink.alphaF();
    return QColor::fromRgbF(ink.redF() * a + bg.redF() * (1 - a), ink.greenF() * a + bg.greenF() * (1 - a),
                            ink.blueF() * a + bg.blueF() * (1 - a));
}

// The colour most pixels of rect have: what the text stands on.
QColor dominant(const QImage &shot, const QRect &rect)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = shot.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[p];
            if (n > most) {
                most = n;
                best = p;
            }
        }
    return QColor::fromRgb(best);
}

// The strongest contrast any pixel of rect has with bg: what the eye finds of the text.
double paintedContrast(const QImage &shot, const QRect &rect, const QColor &bg)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrast(QColor::fromRgb(shot.pixel(x, y)), bg));
    return best;
}

// ---- the texts of the window

struct TextItem {
    QString what;
    QRect rect;                 // in window coordinates
    std::optional<QColor> ink;  // the colour the theme paints it in, when one is named
};

QRect inWindow(const QWidget *widget, const QRectF &rect, const QWidget *window)
{
    return QRect(widget->mapTo(window, rect.topLeft().toPoint()), rect.size().toSize()) & window->rect();
}

// Whether a widget stacked above widget (a later sibling of it or of one of its ancestors)
// covers part of rect: then what shows there is not this text.
bool covered(const QWidget *widget, const QRect &rect, const QWidget *window)
{
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings.at(i));
            if (!above || !above->isVisible() || above->isWindow())
                continue;
            const QRect area(above->mapTo(window, QPoint(0, 0)), above->size());
            if (area.intersects(rect))
                return true;
        }
    }
    return false;
}

QString nameOf(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
}

std::vector<TextItem> textItems(QWidget *window)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    std::vector<TextItem> items;
    const auto add = [&](const QWidget *w, const QString &what, const QRectF &local, std::optional<QColor> ink) {
        const QRect rect = inWindow(w, local, window);
        // A text held invisible on purpose (the tape's hide mark until the pointer comes) is
        // not painted.
        if (ink && ink->alpha() == 0)
            return;
        if (rect.width() < 2 || rect.height() < 2 || covered(w, rect, window))
            return;
        items.push_back({what, rect, ink});
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().trimmed().isEmpty()) {
            add(label, nameOf(label) + QStringLiteral(" \"") + label->text() + QLatin1Char('"'),
                label->contentsRect(), label->palette().color(label->foregroundRole()));
        } else if (auto *field = qobject_cast<QLineEdit *>(w); field && !field->text().isEmpty()) {
            add(field, nameOf(field) + QStringLiteral(" \"") + field->text() + QLatin1Char('"'), field->rect(),
                field->palette().color(QPalette::Text));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
            add(button, nameOf(button) + QStringLiteral(" \"") + button->text() + QLatin1Char('"'), button->rect(),
                button->palette().color(QPalette::ButtonText));
        } else if (auto *price = qobject_cast<PlaceOrdersButtonWidget *>(w)) {
            const QColor ink = QColor::fromRgba(theme.tokens[ThemeColor::primaryText]);
            add(price, QStringLiteral("price button label ") + price->label(), price->labelRect(), ink);
            add(price, QStringLiteral("price button price ") + price->priceText(), price->shownPriceRect(), ink);
        } else if (auto *rows = qobject_cast<MarketWatchRowsView *>(w)) {
            // The compact rows and section headers the delegate paints, where it paints them.
            MarketWatchRowModel *model = rows->rowModel();
            MarketWatchRowDelegate *delegate = rows->rowDelegate();
            QWidget *viewport = rows->viewport();
            const QColor rowText = QColor::fromRgba(theme.marketWatch.rowText);
            const bool rtl = rows->layoutDirection() == Qt::RightToLeft;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                const QRect rect = rows->visualRect(index);
                if (!rect.intersects(viewport->rect()))
                    continue;
                if (index.data(MarketWatchRowModel::IsSectionRole).toBool()) {
                    const double s = ScaleNum::scale(1.0);
                    add(viewport, QStringLiteral("section header %1").arg(row),
                        QRectF(rect).adjusted(14 * s, 0, -14 * s, 0) & QRectF(viewport->rect()), rowText);
                    continue;
                }
                const SymbolModel *symbol = model->symbolAt(row);
                if (!symbol || symbol->isExpanded)
                    continue;
                const auto g = MarketWatchRowDelegate::geometry(QRectF(rect), delegate->showsDelete(),
                                                                delegate->showsAdd(*symbol), ScaleNum::scale(1.0), rtl);
                const QString name = symbol->name();
                for (const auto &[part, box, ink] :
                     {std::tuple{QStringLiteral("name"), g.name, std::optional<QColor>(rowText)},
                      std::tuple{QStringLiteral("change"), g.change, std::optional<QColor>()},
                      std::tuple{QStringLiteral("bid"), g.bid, std::optional<QColor>(rowText)},
                      std::tuple{QStringLiteral("ask"), g.ask, std::optional<QColor>(rowText)}})
                    if (QRectF(viewport->rect()).contains(box))
                        add(viewport, QStringLiteral("row %1 %2").arg(name, part), box, ink);
            }
        } else if (qobject_cast<MarketWatchTabBar *>(w) || qobject_cast<TickerTapeWidget *>(w)) {
            // Painted texts whose places the widget keeps to itself: what shows of them at all.
            add(w, nameOf(w), w->rect(), std::nullopt);
        }
    }
    return items;
}

// Every text stands out from what it is painted on: the theme's colour by at least 3:1, and the
// pixels of the grab show it (antialiased strokes of small text reach a little less).
void expectReadable(const QImage &shot, const std::vector<TextItem> &items, const QString &when)
{
    ASSERT_GT(items.size(), 30u) << when.toStdString() << ": the window shows too few texts to judge";
    for (const TextItem &item : items) {
        const QColor bg = dominant(shot, item.rect);
        if (item.ink) {
            const QColor ink = over(*item.ink, bg);
            EXPECT_GE(contrast(ink, bg), 3.0)
                << when.toStdString() << ": " << item.what.toStdString() << " in " << ink.name().toStdString()
                << " on " << bg.name().toStdString();
        }
        EXPECT_GE(paintedContrast(shot, item.rect, bg), 2.5)
            << when.toStdString() << ": " << item.what.toStdString() << " hardly shows on "
            << bg.name().toStdString() << " at " << item.rect.x() << "," << item.rect.y();
    }
}

// ---- order of a text's characters as painted

// Ink per pixel column of rect against bg.
std::vector<double> columnInk(const QImage &image, const QRect &rect, const QColor &bg)
{
    std::vector<double> ink(std::size_t(rect.width()), 0);
    const double bgL = luminance(bg);
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            ink[std::size_t(x - rect.left())] += std::abs(luminance(QColor::fromRgb(image.pixel(x, y))) - bgL);
    return ink;
}

// How far the columns of the text in the grab lie from the text painted in the same font,
// colour and box as a paragraph of direction; the smallest over a few pixels of shift.
double distanceTo(const QImage &shot, const QRect &rect, const QColor &bg, const QColor &ink, const QFont &font,
                  int flags, const QString &text, Qt::LayoutDirection direction)
{
    QImage reference(rect.size(), QImage::Format_RGB32);
    reference.fill(bg);
    {
        QPainter painter(&reference);
        painter.setLayoutDirection(direction);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(reference.rect()), flags | Qt::AlignAbsolute, text);
    }
    const std::vector<double> shown = columnInk(shot, rect, bg);
    const std::vector<double> wanted = columnInk(reference, reference.rect(), bg);
    double best = 1e18;
    for (int shift = -4; shift <= 4; ++shift) {
        double d = 0;
        for (int x = 0; x < int(shown.size()); ++x) {
            const int at = x + shift;
            d += std::abs(shown[std::size_t(x)] - (at >= 0 && at < int(wanted.size()) ? wanted[std::size_t(at)] : 0));
        }
        best = std::min(best, d);
    }
    return best;
}

// The text reads as written (its sign in front) rather than reordered as a right-to-left
// paragraph would order it.
void expectReadsLeftToRight(const QImage &shot, const QRect &rect, const QColor &ink, const QFont &font, int flags,
                            const QString &text, const QString &what)
{
    const QColor bg = dominant(shot, rect);
    const double asWritten = distanceTo(shot, rect, bg, ink, font, flags, text, Qt::LeftToRight);
    const double reordered = distanceTo(shot, rect, bg, ink, font, flags, text, Qt::RightToLeft);
    EXPECT_LT(asWritten, reordered * 0.5)
        << what.toStdString() << " \"" << text.toStdString() << "\" is not painted as written (" << asWritten
        << " against " << reordered << " for the reordered text)";
}

QStringList marketWatchRows(QWidget *page)
{
    QStringList names;
    for (MarketWatchRowsView *view : page->findChildren<MarketWatchRowsView *>())
        if (view->rowModel())
            names += view->rowModel()->symbolNames();
    names.removeAll(QString());
    return names;
}

QString shotDir()
{
    // Never in the working folder: the system's temporary folder unless one is named.
    const QString dir =
        qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir(QDir::tempPath()).filePath(QStringLiteral("ravlen_live_look")));
    QDir().mkpath(dir);
    return dir;
}

class LiveLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.depthStream = true;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        page = terminal.signIn(testsupport::hostOf(server));
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        window = terminal.window();
        auto *marketWatch = qobject_cast<TradeViewModelDesktop *>(AppContext::current()->sessionScope().open().tradeViewModelDesktop());
        ASSERT_TRUE(marketWatch);
        // The list an earlier sign-in cached shows first and is replaced by the server's once it
        // comes, with new rows: a row expanded before that is no longer in the list.
        ASSERT_TRUE(spinUntil(
            [&] {
                return marketWatch->tradeListViewModel && marketWatch->tradeListViewModel->isLoadedFromServer
                       && !marketWatchRows(page).isEmpty();
            },
            10000))
            << "the market watch shows no rows of the server's list";
        skin = SkinService::instance().activeSkinName.value();
        dark = ThemeSettings::isDarkMode();

        // A symbol of the list that has had a quote of the stream expanded, as a click on its row
        // does. The day's low comes only with such a quote: a row holding the symbol list's
        // prices alone shows none.
        const QRegularExpression figure(QStringLiteral("\\d"));
        const auto quotedRow = [&] {
            for (const SymbolModelPtr &row : marketWatch->usedSymbolModels())
                if (row && row->symbol && row->lowText().contains(figure))
                    return row;
            return SymbolModelPtr();
        };
        // A loaded machine running the whole suite has taken more than 10 s here.
        ASSERT_TRUE(spinUntil([&] { return bool(expanded = quotedRow()); }, 30000))
            << "no row of the market watch got a quote";
        marketWatch->openSymbol(expanded);
        const auto listed = [&] {
            const std::vector<SymbolModelPtr> rows = marketWatch->usedSymbolModels();
            return std::find(rows.begin(), rows.end(), expanded) != rows.end();
        };
        ASSERT_TRUE(spinUntil(
            [&] {
                // Should the list be laid out anew all the same, a row of the new list is opened.
                if (!listed()) {
                    if (SymbolModelPtr row = quotedRow()) {
                        expanded = row;
                        marketWatch->openSymbol(expanded);
                    }
                    return false;
                }
                return expandedRow() && expanded->bidPrice.priceText().contains(figure)
                       && expanded->lowText().contains(figure) && expanded->trendText().contains(figure);
            },
            30000))
            << "the expanded row did not get its quote: " << (expandedRow() ? "shown" : "not shown") << ", bid "
            << expanded->bidPrice.priceText().toStdString() << ", low " << expanded->lowText().toStdString()
            << ", trend " << expanded->trendText().toStdString();
        // The market holds still from here, so that what the row shows is what its model holds
        // once the last frame is taken.
        server->setQuoteIntervalMs(3600 * 1000);
        ASSERT_TRUE(spinUntil([this] { return showsItsModel(); }, 5000)) << "the expanded row lags its quote";
        // A toast of each kind over the window.
        UIUtils::showToast(QStringLiteral("Order filled"), 600);
        ToastUtilsDesktop::show(QStringLiteral("Buy 0.01 lot filled"));
        drainEvents();
    }

    void TearDown() override
    {
        ToastUtilsDesktop::hide();
        // The plain toast of the set-up stays ten minutes: it would greet the next suite's
        // sign-in as a notice of this session.
        if (OverlayHost *host = OverlayHost::current())
            host->showToast(QString(), 0);
        changeLanguage(QStringLiteral("en"), QStringLiteral("US"));
        SkinService::instance().selectSkin(skin);
        QtTheme::instance().setDarkMode(dark);
        drainEvents();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
    }

    // The expanded row shows the texts and prices its model holds.
    bool showsItsModel() const
    {
        MarketWatchSymbolDetailCell *row = expandedRow();
        if (!row)
            return false;
        const auto text = [row](const char *name) {
            const QLabel *label = row->findChild<QLabel *>(QLatin1String(name));
            return label ? label->text() : QString();
        };
        return text("expandedLow") == expanded->lowText() && text("expandedHigh") == expanded->highText()
               && text("expandedTrend") == expanded->trendText()
               && row->priceButtons()->leftButton()->priceText() == expanded->bidPrice.priceText()
               && row->priceButtons()->rightButton()->priceText() == expanded->askPrice.priceText();
    }

    MarketWatchSymbolDetailCell *expandedRow() const
    {
        for (MarketWatchRowsView *view : page->findChildren<MarketWatchRowsView *>())
            if (auto *cell = qobject_cast<MarketWatchSymbolDetailCell *>(view->expandedRow()); cell && cell->isVisible())
                return cell;
        return nullptr;
    }

    void changeLanguage(const QString &language, const QString &country)
    {
        MessagesController controller;
        QCoro::waitFor(controller.changeLanguage(language, country));
        drainEvents();
    }

    // The window after the switch has been painted, saved under name.
    QImage settledShot(const QString &name)
    {
        drainEvents();
        // A few frames of quotes for the lists that take their changes at frames.
        spinUntil([] { return false; }, 200);
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QDir(shotDir()).filePath(name + QStringLiteral(".png")));
        return shot;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QWidget *page = nullptr;
    QWidget *window = nullptr;
    SymbolModelPtr expanded;
    QString skin;
    bool dark = true;
};

TEST_F(LiveLookTest, EveryTextStandsOutAfterALiveSwitchToEverySkinInLightAndDark)
{
    // The edition the tests start with allows one skin, and a start-up test puts it back: the
    // skins to switch through are set here, not left to whichever test ran before.
    SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    const QStringList skins = SkinService::instance().allowedSkinNames();
    ASSERT_GE(skins.size(), 2);
    for (const QString &name : skins)
        for (const bool darkMode : {false, true}) {
            // From the other brightness, so that each picture follows a switch.
            QtTheme::instance().setDarkMode(!darkMode);
            drainEvents();
            SkinService::instance().selectSkin(name);
            QtTheme::instance().setDarkMode(darkMode);
            const QString when = name + (darkMode ? QStringLiteral("_dark") : QStringLiteral("_light"));
            // The toasts shown under the skin before; the stack of order messages covers the
            // title bar's end, so the window is looked at again without it.
            expectReadable(settledShot(when), textItems(window), when);
            ToastUtilsDesktop::hide();
            const QString bare = when + QStringLiteral("_title_bar");
            const QImage shot = settledShot(bare);
            expectReadable(shot, textItems(window), bare);
            // The window buttons and the edition's logo (its name) are images drawn for the
            // brightness in use.
            for (const char *button : {"windowMinimize", "windowMaximize", "windowClose"}) {
                QWidget *cell = window->findChild<QWidget *>(QLatin1String(button));
                ASSERT_TRUE(cell) << button;
                const QRect area(cell->mapTo(window, QPoint(0, 0)), cell->size());
                ASSERT_FALSE(covered(cell, area, window)) << button;
                // A thin stroke antialiased reaches a little less than its colour.
                EXPECT_GE(paintedContrast(shot, area, dominant(shot, area)), 2.5) << bare.toStdString() << " " << button;
            }
            QWidget *logo = window->findChild<QWidget *>(QStringLiteral("wlIconWidget"));
            ASSERT_TRUE(logo);
            const QRect logoArea(logo->mapTo(window, QPoint(0, 0)), logo->size());
            // The name's part of the logo, after its mark.
            const QRect nameArea = logoArea.adjusted(logoArea.width() / 3, 0, 0, 0);
            EXPECT_GE(paintedContrast(shot, nameArea, dominant(shot, nameArea)), 3.0) << bare.toStdString() << " logo";
            ToastUtilsDesktop::show(QStringLiteral("Buy 0.01 lot filled"));
        }
}

TEST_F(LiveLookTest, TheExpandedRowKeepsEveryPriceSignAndLabelInArabicAndJapanese)
{
    for (const auto &[language, country] : {std::pair{"ar", "AE"}, std::pair{"ja", "JP"}}) {
        const QString code = QString::fromLatin1(language) + QLatin1Char('_') + QString::fromLatin1(country);
        SCOPED_TRACE(code.toStdString());
        changeLanguage(QString::fromLatin1(language), QString::fromLatin1(country));
        const bool rtl = code == QLatin1String("ar_AE");
        ASSERT_EQ(QGuiApplication::layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // The limits' labels are translated with the next quote: the market moves until one came,
        // then holds still again.
        server->setQuoteIntervalMs(100);
        const QString lowLabel = translate(QStringLiteral("trading_l"));
        ASSERT_TRUE(spinUntil([&] { return expanded->lowText().startsWith(lowLabel); }, 10000))
            << expanded->lowText().toStdString() << " is not in the new language";
        server->setQuoteIntervalMs(3600 * 1000);
        ASSERT_TRUE(spinUntil([this] { return showsItsModel(); }, 5000)) << "the expanded row lags its quote";
        // A latency measured, for the status bar's figure.
        ASSERT_TRUE(spinUntil(
            [this] {
                auto *bar = window->findChild<BottomStatusBarWidget *>();
                return bar && bar->latency()->latencyMs() > 0;
            },
            15000));
        const QImage shot = settledShot(QStringLiteral("expanded_row_") + code);
        MarketWatchSymbolDetailCell *row = expandedRow();
        ASSERT_TRUE(row);
        const QRect rowArea(row->mapTo(window, QPoint(0, 0)), row->size());
        const DesktopTheme &theme = SkinService::instance().currentTheme();

        // The labels of the information block: each whole inside its box, inside the row, and
        // shown in the grab.
        const auto label = [row](const char *name) { return row->findChild<QLabel *>(QLatin1String(name)); };
        for (const char *name : {"expandedName", "expandedTrend", "expandedLow", "expandedHigh"}) {
            QLabel *text = label(name);
            ASSERT_TRUE(text) << name;
            ASSERT_FALSE(text->text().isEmpty()) << name;
            const QRect area(text->mapTo(window, QPoint(0, 0)), text->size());
            EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->contentsRect().width())
                << name << " \"" << text->text().toStdString() << "\" is cut";
            EXPECT_TRUE(rowArea.contains(area)) << name;
            EXPECT_GE(paintedContrast(shot, area, dominant(shot, area)), 3.0) << name << " does not show";
        }
        EXPECT_EQ(label("expandedName")->text(), mds::displayNameOf(expanded->symbolName));
        EXPECT_EQ(label("expandedLow")->text(), expanded->lowText());
        EXPECT_EQ(label("expandedHigh")->text(), expanded->highText());
        EXPECT_TRUE(expanded->lowText().contains(QRegularExpression(QStringLiteral("\\d"))));
        // Low before high in the language's reading order, apart.
        const QRect low = label("expandedLow")->geometry();
        const QRect high = label("expandedHigh")->geometry();
        EXPECT_FALSE(low.intersects(high));
        EXPECT_TRUE(rtl ? low.left() > high.right() : low.right() < high.left());

        // The daily change keeps its sign in front, as written, in every language.
        QLabel *trend = label("expandedTrend");
        ASSERT_TRUE(trend->text().contains(QRegularExpression(QStringLiteral("^[-+]?\\d"))))
            << trend->text().toStdString();
        expectReadsLeftToRight(shot, QRect(trend->mapTo(window, trend->contentsRect().topLeft()),
                                           trend->contentsRect().size()),
                               trend->palette().color(trend->foregroundRole()), trend->font(),
                               int(QStyle::visualAlignment(Qt::LeftToRight, trend->alignment())), trend->text(),
                               QStringLiteral("the expanded row's change"));

        // Sell on the left and buy on the right in every language, each with its side word and
        // its price painted whole inside the button.
        PlaceOrdersViewWidget *buttons = row->priceButtons();
        ASSERT_TRUE(buttons);
        PlaceOrdersButtonWidget *sell = buttons->leftButton();
        PlaceOrdersButtonWidget *buy = buttons->rightButton();
        EXPECT_LT(sell->geometry().right(), buy->geometry().left());
        EXPECT_EQ(sell->label(), tradingTypeLabel(TradingType::sell));
        EXPECT_EQ(buy->label(), tradingTypeLabel(TradingType::buy));
        EXPECT_EQ(sell->label(), translate(QStringLiteral("sell")));
        EXPECT_EQ(sell->priceText(), expanded->bidPrice.priceText());
        EXPECT_EQ(buy->priceText(), expanded->askPrice.priceText());
        for (PlaceOrdersButtonWidget *button : {sell, buy}) {
            const QString side = button == sell ? QStringLiteral("sell") : QStringLiteral("buy");
            for (const auto &[part, rect] : {std::pair{QStringLiteral("label"), button->labelRect()},
                                             std::pair{QStringLiteral("price"), button->shownPriceRect()}}) {
                EXPECT_TRUE(QRectF(button->rect()).contains(rect)) << side.toStdString() << " " << part.toStdString();
                const QRect area = inWindow(button, rect, window);
                ASSERT_FALSE(area.isEmpty()) << side.toStdString() << " " << part.toStdString();
                EXPECT_GE(paintedContrast(shot, area, dominant(shot, area)), 3.0)
                    << side.toStdString() << " " << part.toStdString() << " is not painted";
            }
        }

        // The size editor's unit word and size, whole.
        MarketLotsEditorWidget *lots = row->lotsEditor();
        ASSERT_TRUE(lots);
        auto *field = lots->findChild<QLineEdit *>(QStringLiteral("lotsEditorField"));
        ASSERT_TRUE(field);
        EXPECT_FALSE(field->text().isEmpty());
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << field->text().toStdString();
        bool unitShown = false;
        for (QLabel *unit : lots->findChildren<QLabel *>())
            if (unit->isVisible() && unit->text() == row->editorData()->unitLabel()) {
                unitShown = true;
                EXPECT_LE(unit->fontMetrics().horizontalAdvance(unit->text()), unit->contentsRect().width())
                    << "the unit \"" << unit->text().toStdString() << "\" is cut";
            }
        EXPECT_TRUE(unitShown) << "no unit word " << row->editorData()->unitLabel().toStdString();

        // The status bar's latency reads "3 ms", not "ms 3", in every language.
        auto *bar = window->findChild<BottomStatusBarWidget *>();
        ASSERT_TRUE(bar);
        LatencyIndicator *latency = bar->latency();
        ASSERT_GT(latency->latencyMs(), 0) << "no latency measured to look at";
        expectReadsLeftToRight(shot, inWindow(latency, latency->textRect(), window),
                               QColor::fromRgba(theme.tokens[ThemeColor::primaryText]), LatencyIndicator::textFont(),
                               int(Qt::AlignRight | Qt::AlignVCenter), LatencyIndicator::displayMS(latency->latencyMs()),
                               QStringLiteral("the status bar's latency"));

        // The compact rows' changes keep their signs in front too.
        int checked = 0;
        for (MarketWatchRowsView *rows : page->findChildren<MarketWatchRowsView *>()) {
            if (!rows->isVisible())
                continue;
            MarketWatchRowModel *model = rows->rowModel();
            for (int r = 0; r < model->rowCount() && checked < 4; ++r) {
                const SymbolModel *symbol = model->symbolAt(r);
                const QRect rect = rows->visualRect(model->index(r, 0));
                if (!symbol || symbol->isExpanded || model->index(r, 0).data(MarketWatchRowModel::IsSectionRole).toBool()
                    || !rect.intersects(rows->viewport()->rect()) || rect.bottom() > rows->viewport()->height())
                    continue;
                const QString change = model->shown(r).changeText;
                if (!change.contains(QRegularExpression(QStringLiteral("^[-+]\\d"))))
                    continue;
                const double s = ScaleNum::scale(1.0);
                const auto g = MarketWatchRowDelegate::geometry(QRectF(rect), false, false, s, rtl);
                QFont font = rows->font();
                font.setPixelSize(int(std::round(10 * s)));
                font.setWeight(QFont::Medium);
                const RavlenMarketWatchTheme &mw = theme.marketWatch;
                const PriceType trend = model->shown(r).trend;
                const QColor ink = QColor::fromRgba(trend == PriceType::up     ? mw.upColor
                                                    : trend == PriceType::down ? mw.downColor
                                                                               : mw.flatColor);
                expectReadsLeftToRight(shot, inWindow(rows->viewport(), g.change, window), ink, font,
                                       int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft)), change,
                                       QStringLiteral("the change of ") + symbol->name());
                ++checked;
            }
        }
        EXPECT_GT(checked, 0) << "no compact row with a signed change to look at";
    }
}

} // namespace
