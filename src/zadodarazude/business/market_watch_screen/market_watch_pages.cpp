/*
 * Builds the two market watch pages, one for the symbol list and one for the favourites, with
 * their header, their rows and the small painted controls. Taps go to the view model, or change
 * the mode and search text of the page; the changed signal then leads to rebuild, which pulls
 * mode, rows and expanded row afresh. The base class makes the rows, but the derived constructors
 * make the header, fill the layout and call rebuild last, since rebuild needs the header and their
 * versions of rowItems. Sparkline series follow the rows in view of a page that is itself visible.
 */
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/settings_screen.h"

#include "business/market_watch/state/chart_panel.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch_detail/widgets/symbol_detail_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "ui/search_result_utils.h"
#include "state/app_configs.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

// A small tappable glyph of the header (edit, settings, close).
class HeaderGlyph final : public QWidget
{
public:
    enum class Glyph { edit, settings, close };
    HeaderGlyph(Glyph glyph, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _glyph(glyph), _onTap(std::move(onTap))
    {
        const int side = int(std::round(18 * ScaleNum::scale(1.0)));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // The tint depends on underMouse, so entering and leaving both need a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    // Accepted, so that the press does not travel on to the widgets behind the glyph. The tap
    // itself counts on release, and is dropped when the pointer has left the glyph by then.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The glyphs are drawn on a grid of 18 by 18 whatever the widget's size. At a scale of 1.5
        // the widget is 27 wide, s is 1.5 and the pen of 1.4 comes out 2.1 wide.
        const double s = width() / 18.0;
        p.scale(s, s);
        QColor tint = qc(underMouse() ? theme.scheme.onTertiaryContainer : theme.tokens[ThemeColor::iconAccentTint]);
        // A skin without the accent tint draws the glyph in its icon colour.
        if (tint.alpha() == 0)
            tint = qc(theme.iconColor);
        p.setPen(QPen(tint, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        switch (_glyph) {
        case Glyph::edit:
            p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(4, 11), QPointF(12, 3), QPointF(15, 6), QPointF(7, 14)}));
            break;
        case Glyph::settings:
            p.drawEllipse(QRectF(6, 6, 6, 6));
            // Eight teeth, 45 degrees apart, from radius 5 to 7.5 around the centre (9, 9). The
            // first runs from (14, 9) to (16.5, 9), so the wheel stays inside the grid.
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                p.drawLine(QPointF(9 + 5 * std::cos(a), 9 + 5 * std::sin(a)),
                           QPointF(9 + 7.5 * std::cos(a), 9 + 7.5 * std::sin(a)));
            }
            break;
        case Glyph::close:
            p.drawLine(QPointF(4, 4), QPointF(14, 14));
            p.drawLine(QPointF(14, 4), QPointF(4, 14));
            break;
        }
    }

private:
    Glyph _glyph;
    std::function<void()> _onTap;
};

// The search entry of the header: its image and text, one tap area.
class SearchEntry final : public QWidget
{
public:
    SearchEntry(std::function<void()> onTap, QWidget *parent) : QWidget(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("searchEntry"));
    }
    QSize sizeHint() const override { return QSize(int(160 * ScaleNum::scale(1.0)), int(24 * ScaleNum::scale(1.0))); }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        const double s = ScaleNum::scale(1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The magnifier in a box of 25, mirrored in right-to-left text.
        const QColor tint = qc(theme.tokens[ThemeColor::iconAccentTint]);
        p.setPen(QPen(tint, 1.5 * s));
        const double cx = rtl ? width() - 10 * s : 9 * s, cy = height() / 2.0 - 1 * s;
        p.drawEllipse(QPointF(cx, cy), 5 * s, 5 * s);
        // The handle starts on the circle: 3.6 along both axes is a distance of about 5.1 from the
        // centre, against a radius of 5. Only the horizontal direction flips for right-to-left
        // text.
        p.drawLine(QPointF(cx + (rtl ? -1 : 1) * 3.6 * s, cy + 3.6 * s), QPointF(cx + (rtl ? -1 : 1) * 7 * s, cy + 7 * s));
        QFont font = p.font();
        font.setPixelSize(int(std::round(13 * s)));
        p.setFont(font);
        p.setPen(qc(theme.tokens[ThemeColor::secondaryText]));
        // Both rectangles leave 25 free on the magnifier's side, where the reading starts.
        const QRectF text = rtl ? QRectF(0, 0, width() - 25 * s, height()) : QRectF(25 * s, 0, width() - 25 * s, height());
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), translate(QStringLiteral("search_symbol")));
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// --- header ---

MarketWatchEditHeader::MarketWatchEditHeader(Observable<TradeEditMode> &mode, TradeEditAction &action,
                                             QWidget *parent)
    : QWidget(parent), _action(action)
{
    setObjectName(QStringLiteral("marketWatchEditHeader"));
    const double s = ScaleNum::scale(1.0);
    setFixedHeight(int(std::round(56 * s)));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(int(15 * s), 0, int(15 * s), 0);

    auto *normal = new QWidget(this);
    auto *normalRow = new QHBoxLayout(normal);
    normalRow->setContentsMargins(0, 0, 0, 0);
    // The header changes nothing itself: its controls call the page through TradeEditAction, and
    // the page's mode comes back through showMode.
    _searchEntry = new SearchEntry([this] { _action.startSearchMode(); }, normal);
    normalRow->addWidget(_searchEntry, 1);
    _editEntry = new HeaderGlyph(HeaderGlyph::Glyph::edit, [this] { _action.startEditMode(); }, normal);
    _editEntry->setObjectName(QStringLiteral("editEntry"));
    normalRow->addWidget(_editEntry);
    normalRow->addSpacing(int(16 * s));
    _settingsEntry = new HeaderGlyph(HeaderGlyph::Glyph::settings, [this] {
        // Looked up at the tap, not when the header is built, so a settings screen filled in later
        // is found too; with none the tap does nothing.
        if (SettingsScreen *settings = SettingsScreen::filled())
            settings->openSettings(this);
    }, normal);
    _settingsEntry->setObjectName(QStringLiteral("settingsEntry"));
    normalRow->addWidget(_settingsEntry);

    auto *search = new QWidget(this);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(0, 0, 0, 0);
    _field = new QLineEdit(search);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setFrame(false);
    _field->setPlaceholderText(translate(QStringLiteral("search")).toUpper());
    _field->setLayoutDirection(MultiLanguage::textDirection());
    _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    // textEdited reports the user's typing but not clear(). With textChanged, the clear() in
    // showMode would run searchAction with an empty text and set the mode again while it is being
    // changed.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &text) { _action.searchAction(text); });
    searchRow->addWidget(_field, 1);
    _close = new HeaderGlyph(HeaderGlyph::Glyph::close, [this] { _action.cancelSearchMode(); }, search);
    _close->setObjectName(QStringLiteral("closeSearch"));
    searchRow->addWidget(_close);

    auto *edit = new QWidget(this);
    auto *editRow = new QHBoxLayout(edit);
    editRow->setContentsMargins(0, 0, 0, 0);
    _editTitle = new QLabel(translate(QStringLiteral("market_edit_mode_title")), edit);
    _editTitle->setObjectName(QStringLiteral("editTitle"));
    _editTitle->setStyleSheet(QStringLiteral("color: %1")
                                  .arg(qc(SkinService::instance().currentTheme().tokens[ThemeColor::primaryText]).name()));
    editRow->addWidget(_editTitle, 1);
    auto *done = new QPushButton(translate(QStringLiteral("profile_done")).toUpper(), edit);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setFlat(true);
    done->setCursor(Qt::PointingHandCursor);
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: %3px %4px; }")
                            .arg(qc(theme.tokens[ThemeColor::cardBgElevated]).name(),
                                 qc(theme.tokens[ThemeColor::primaryText]).name(), QString::number(int(5 * s)),
                                 QString::number(int(32 * s))));
    connect(done, &QPushButton::clicked, this, [this] { _action.cancelEditMode(); });
    _done = done;
    editRow->addWidget(done);

    // The order must match the integer values of TradeEditMode, because showMode uses the mode as
    // the stack's index.
    _stack->addWidget(normal);
    _stack->addWidget(search);
    _stack->addWidget(edit);
    // The header follows the mode itself, so it turns at once even where the page emits no change,
    // as in startSearchMode. The direct call after it shows the mode that was set before the
    // header existed.
    connect(&mode, &ObservableBase::changed, this, [this, &mode] { showMode(mode()); });
    showMode(mode());
}

// Runs on a change of the mode and again from rebuild, so it must bear being called twice with the
// same mode. During a search each typed letter comes back here with search already shown; the
// field then keeps its text and focus. Leaving the search clears the field for the next time.
void MarketWatchEditHeader::showMode(TradeEditMode mode)
{
    const TradeEditMode was = _shown;
    _shown = mode;
    // Before setFocus, as the field lies on a hidden page of the stack until then.
    _stack->setCurrentIndex(int(mode));
    if (mode == TradeEditMode::search && was != TradeEditMode::search) {
        _field->setFocus();
    } else if (mode != TradeEditMode::search) {
        _field->clear();
    }
}

void MarketWatchEditHeader::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    QPainter painter(this);
    painter.fillRect(rect(), qc(theme.cardColor));
    painter.fillRect(QRect(0, height() - 1, width(), 1), qc(theme.dividerColor));
}

// --- shared page ---

MarketWatchPageBase::MarketWatchPageBase(TradeViewModelDesktop *viewModel, bool favorites, QWidget *parent)
    : QWidget(parent), _vm(viewModel), _favorites(favorites)
{
    // Stays empty here. The derived constructors add the header first and the rows beneath it,
    // which take the remaining height.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _rows = new MarketWatchRowsView(this);
    _rows->setObjectName(favorites ? QStringLiteral("favoriteRows") : QStringLiteral("listRows"));
    _rows->rowDelegate()->addAllowed = !favorites;
    _rows->rowDelegate()->deletable = !favorites;

    // Not part of the column: layoutOverlays centres it over the rows, and rebuild shows it as
    // long as the view model has not set retrieved.
    _activity = new QLabel(QStringLiteral("\u2026"), this);
    _activity->setObjectName(QStringLiteral("activity"));
    static_cast<QLabel *>(_activity)->setAlignment(Qt::AlignCenter);
    _activity->hide();

    // Row actions go through the view model; the page only reports them.
    _rows->onRowTap = [this](const SymbolModelPtr &symbol) {
        // A tap in edit mode does nothing; a row without a trading symbol cannot expand.
        if (!_vm || _rows->editMode() || !symbol->symbol)
            return;
        _vm->openSymbol(symbol);
    };
    _rows->onRowDoubleTap = [this](const SymbolModelPtr &symbol) { OneClickOrder::openEntry(this, symbol->name(), false); };
    _rows->onSectionTap = [this](TradeListModelAbstract &section) {
        if (_vm)
            _vm->updateListModel(section);
    };
    _rows->onDeleteTap = [this](const SymbolModelPtr &symbol) {
        if (_vm)
            _vm->removeSymbolModel(symbol->name());
    };
    _rows->onAddTap = [this](const SymbolModelPtr &symbol) {
        if (_vm)
            _vm->addSymbolModel(symbol->name());
    };
    // Goes through the virtual moveRow, because the two pages find the section in different ways.
    _rows->onMove = [this](TradeListModelAbstract *section, int from, int to) { moveRow(section, from, to); };
    // The callbacks hold a QPointer to the view model and, for close, the symbol itself, but not
    // the page. They do nothing once the view model is gone, and the expanded row can outlast
    // neither of them into a dangling pointer.
    _rows->expandedRowFactory = [this](const SymbolModelPtr &symbol, QWidget *parent) -> QWidget * {
        MarketWatchSymbolDetailCell::Actions actions;
        QPointer<TradeViewModelDesktop> vm = _vm;
        actions.close = [vm, symbol] {
            if (vm)
                vm->closeSymbol(symbol);
        };
        actions.add = [vm](const QString &name) {
            if (vm)
                vm->addSymbolModel(name);
        };
        actions.star = [vm](const QString &name) {
            if (vm)
                vm->collectionSymbolModel(name);
        };
        actions.chart = [](const QString &name) {
            if (ChartPanel *panel = ChartPanel::filled())
                panel->changeSymbol(name);
        };
        actions.details = [](QWidget *context, const QString &name) { SymbolDetailWidget::open(context->window(), name); };
        actions.isFavorite = [](const QString &name) { return TradeManager::instance().favoritesArr().contains(name); };
        return new MarketWatchSymbolDetailCell(symbol, std::move(actions), !_favorites,
                                               AppConfigs::instance().protocol() == ServerVersion::Ravlen, parent);
    };
    // rebuild uses _header, which is still unset at this point; the derived constructor must make
    // it before the view model can emit changed.
    if (_vm)
        connect(_vm, &TradeViewModelDesktop::changed, this, &MarketWatchPageBase::rebuild);
    if (_vm && _vm->sparklineManager)
        attachSparklines(_vm->sparklineManager.get());
}

// Moves one symbol inside its section, hands over the new order and starts the upload. Both
// indices are positions in symbolModels, not rows of the view; with no section or an index out of
// range nothing is changed or emitted.
void MarketWatchPageBase::moveWithin(TradeListModelAbstract *section, int from, int to)
{
    if (!section || from < 0 || to < 0 || from >= int(section->symbolModels.size())
        || to >= int(section->symbolModels.size()))
        return;
    auto &symbols = section->symbolModels;
    // A copy of the shared pointer, which keeps the symbol alive while it is out of the vector.
    SymbolModelPtr moved = symbols[std::size_t(from)];
    symbols.erase(symbols.begin() + from);
    // As the symbol has been taken out already, to is its final position. A B C D with from 0 and
    // to 2 becomes B C D, then B C A D; with from 3 and to 1 it becomes A D B C.
    symbols.insert(symbols.begin() + to, moved);
    QStringList names;
    for (const SymbolModelPtr &symbol : symbols)
        names << symbol->name();
    // The names of the whole section in their new order, given before changed makes the page build
    // its rows again.
    TradeManager::instance().editGroupSort(*section, names);
    emit _vm->changed();
    TradeManager::instance().startUpload(std::nullopt, {});
}

void MarketWatchPageBase::attachSparklines(MarketWatchSparklineDataManager *manager)
{
    auto *sparklines = new MarketWatchSparklineView(manager, this);
    _rows->showSparklines(sparklines);
    // Series are held only for the rows in view; the list reports them on every scroll, resize
    // and reload.
    connect(_rows, &MarketWatchRowsView::visibleRowsChanged, sparklines, [this] { syncSparklines(); });
    // Failed loads are retried only once the list has stopped moving for a moment.
    auto *settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kScrollSettleMs);
    connect(settle, &QTimer::timeout, sparklines, [sparklines] { sparklines->setScrolling(false); });
    // Each movement starts the timer anew, so setScrolling(false) comes kScrollSettleMs after the
    // last one and not in the middle of a long scroll. The view is the context of these
    // connections, so they end with it.
    connect(_rows->verticalScrollBar(), &QScrollBar::valueChanged, sparklines, [sparklines, settle] {
        sparklines->setScrolling(true);
        settle->start();
    });
    _sparklines = sparklines;
}

// Replaces the whole set of shown symbols instead of adding to it, so symbols scrolled out of view
// drop out. Does nothing on a page without a sparkline manager.
void MarketWatchPageBase::syncSparklines()
{
    if (!_sparklines)
        return;
    // A page behind another tab holds no series.
    std::vector<SymbolModelPtr> shown;
    // The range includes last. A negative first leaves the set empty, and a row that gives no
    // symbol is passed over.
    const auto [first, last] = _rows->visibleRows();
    if (first >= 0 && isVisible())
        for (int row = first; row <= last; ++row)
            if (SymbolModelPtr symbol = _rows->rowModel()->symbolPtrAt(row))
                shown.push_back(std::move(symbol));
    _sparklines->setVisibleRows(shown);
}

void MarketWatchPageBase::showEvent(QShowEvent *event)
{
    // isVisible already tells the new state when a show or hide event arrives, so the same call
    // fills the set here and empties it in hideEvent.
    QWidget::showEvent(event);
    syncSparklines();
}

void MarketWatchPageBase::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    syncSparklines();
}

MarketWatchPageBase::~MarketWatchPageBase() = default;

void MarketWatchPageBase::startEditMode()
{
    // Setting the mode turns the header at once; changed then makes rebuild put the rows into edit
    // mode and choose them anew.
    mode().set(TradeEditMode::edit);
    emit _vm->changed();
}

void MarketWatchPageBase::cancelEditMode()
{
    mode().set(TradeEditMode::normal);
    emit _vm->changed();
}

void MarketWatchPageBase::startSearchMode()
{
    // The header turns into the field at once; the list follows at the next change.
    mode().set(TradeEditMode::search);
}

// The text and the mode are stored before changed is emitted, since rowItems reads both while
// rebuilding. Emptying the field ends the search: after typing "eu", the first backspace searches
// for "e", the second resets the text, and the normal header returns with the unfiltered rows.
void MarketWatchPageBase::searchAction(const QString &text)
{
    if (!text.isEmpty()) {
        searchText() = text;
        mode().set(TradeEditMode::search);
    } else {
        searchText().reset();
        mode().set(TradeEditMode::normal);
    }
    emit _vm->changed();
}

void MarketWatchPageBase::cancelSearchMode()
{
    searchText().reset();
    mode().set(TradeEditMode::normal);
    emit _vm->changed();
}

// Brings the page in line with the view model, whatever has changed. The expanded row is laid out
// after the new items are set, as its place depends on them, and the overlays come last.
void MarketWatchPageBase::rebuild()
{
    if (!_vm)
        return;
    _header->showMode(mode()());
    _rows->setEditMode(mode()() == TradeEditMode::edit);
    _rows->rowModel()->setItems(rowItems());
    _rows->relayoutExpanded();
    _activity->setVisible(!_vm->retrieved);
    // The view model asked for its expanded row to be brought into view.
    if (!_favorites && _vm->expandSymbolKey && _vm->expandSymbol) {
        // Read before scrolling, so that finishAlign names the request this scroll was made for,
        // even if a newer one arrives in between.
        const int generation = _vm->alignGeneration;
        const int row = _rows->rowModel()->rowOf(_vm->expandSymbol.get());
        // The symbol may have no row, for instance when a search filters it out. The request is
        // still finished, or it would be tried again at later rebuilds.
        if (row >= 0)
            _rows->scrollTo(_rows->rowModel()->index(row), QAbstractItemView::PositionAtTop);
        _vm->finishAlign(generation);
    }
    layoutOverlays();
}

void MarketWatchPageBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void MarketWatchPageBase::layoutOverlays()
{
    // The rows and the mark are both children of the page, so the geometry needs no mapping. In an
    // area 378 wide from x 0 the centre is at 188, and a mark of 40 starts at 168.
    const int size = int(std::round(40 * ScaleNum::scale(1.0)));
    const QRect area = _rows->geometry();
    _activity->setGeometry(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    // Siblings are painted in stacking order; raising the mark keeps it above the rows.
    _activity->raise();
}

// --- list page ---

MarketWatchListPage::MarketWatchListPage(TradeViewModelDesktop *viewModel, QWidget *parent)
    : MarketWatchPageBase(viewModel, false, parent)
{
    setObjectName(QStringLiteral("marketWatchListPage"));
    // The page passes itself as the action, so header taps come back to the base class methods,
    // and the list's own mode keeps it apart from the favourites' header.
    _header = new MarketWatchEditHeader(_vm->listEditMode, *this, this);
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->addWidget(_header);
    column->addWidget(_rows, 1);

    // Outside the layout like the activity mark; layoutOverlays gives it the area of the rows and
    // decides whether it shows.
    _noData = new QLabel(translate(QStringLiteral("no_available_symbols")), this);
    _noData->setObjectName(QStringLiteral("noData"));
    static_cast<QLabel *>(_noData)->setAlignment(Qt::AlignCenter);
    _noData->hide();

    // Comes after the header and the no-data label are made: if this call emits changed, rebuild
    // runs at once and uses both.
    _vm->alignExpandSymbolIfPending();
    // Until the server's first symbol list: a mask that blocks input, with its status text.
    if (_vm->tradeListViewModel && !_vm->tradeListViewModel->hasSymbolList()) {
        auto *loading = new QLabel(translate(QStringLiteral("symbol_quote_update_tip")), this);
        loading->setObjectName(QStringLiteral("loadingOverlay"));
        loading->setAlignment(Qt::AlignCenter);
        loading->setWordWrap(true);
        // Without this, mouse events that the label ignores would pass on to its parent, the page.
        loading->setAttribute(Qt::WA_NoMousePropagation);
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        loading->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: %1; }")
                                   .arg(qc(theme.tokens[ThemeColor::secondaryText]).name()));
        _loading = loading;
        QPointer<QWidget> guard = loading;
        // Waits for the flag to become true and then deletes the mask. The label is the context,
        // so the connection goes with it.
        connect(&_vm->tradeListViewModel->hasSymbolList, &ObservableBase::changed, loading, [this] {
            if (_vm && _vm->tradeListViewModel && _vm->tradeListViewModel->hasSymbolList() && _loading)
                _loading->deleteLater();
        });
    }
    // The first filling, as the connection in the base class reacts just to later changes. Here
    // rowItems and layoutOverlays already resolve to this class, which they would not in the base
    // constructor.
    rebuild();
}

MarketWatchListPage::~MarketWatchListPage() = default;

void MarketWatchListPage::layoutOverlays()
{
    MarketWatchPageBase::layoutOverlays();
    if (_loading) {
        // Covers the whole page, header included, until the symbol list has come.
        _loading->setGeometry(rect());
        _loading->raise();
    }
    // Placed over the rows alone, so the header stays in reach while there is nothing to list.
    const bool empty = _vm && _vm->tradeListViewModel && _vm->tradeListViewModel->isSymbolListEmpty;
    _noData->setVisible(empty);
    _noData->setGeometry(_rows->geometry());
    _noData->raise();
}

// Without a search text each symbol passes; otherwise the keyword is compared with the code and
// the display name.
bool MarketWatchListPage::searchResult(const SymbolModel &symbol) const
{
    if (!_vm || !_vm->listSearchText)
        return true;
    return SearchResultUtils::getSearchResultStatusByKeyword(*_vm->listSearchText, symbol.name(),
                                                             mds::displayNameOf(symbol.symbolName));
}

std::vector<std::shared_ptr<TradeSymbolInterface>> MarketWatchListPage::rowItems() const
{
    std::vector<std::shared_ptr<TradeSymbolInterface>> rows;
    if (_vm->listEditMode() == TradeEditMode::edit) {
        // Only sections that hold symbols; a closed one shows its header alone. No search.
        for (const TradeListModelPtr &list : _vm->usedTradeList()) {
            if (!list || list->symbolModels.empty())
                continue;
            rows.push_back(list);
            if (list->isExpanded)
                rows.insert(rows.end(), list->symbolModels.begin(), list->symbolModels.end());
        }
        return rows;
    }
    for (const auto &item : _vm->currentTradeList()) {
        // Items other than symbols give null here and are kept during a search too, since the text
        // is matched against symbols alone.
        const auto *symbol = dynamic_cast<const SymbolModel *>(item.get());
        if (!symbol || searchResult(*symbol))
            rows.push_back(item);
    }
    return rows;
}

void MarketWatchListPage::moveRow(TradeListModelAbstract *section, int from, int to)
{
    moveWithin(section, from, to);
}

// --- favourites page ---

MarketWatchFavoritePage::MarketWatchFavoritePage(TradeViewModelDesktop *viewModel, QWidget *parent)
    : MarketWatchPageBase(viewModel, true, parent)
{
    setObjectName(QStringLiteral("marketWatchFavoritePage"));
    _header = new MarketWatchEditHeader(_vm->favoriteEditMode, *this, this);
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->addWidget(_header);
    column->addWidget(_rows, 1);
    rebuild();
}

// Both sides are put in lower case, so "Usd" finds "EURUSD". A hit anywhere in the code or in the
// display name is enough.
bool MarketWatchFavoritePage::searchResult(const SymbolModel &symbol) const
{
    if (!_vm || !_vm->favoriteSearchText)
        return true;
    // The code and the display name as they are: no separator is left out here.
    const QString text = _vm->favoriteSearchText->toLower();
    return symbol.name().toLower().contains(text) || mds::displayNameOf(symbol.symbolName).toLower().contains(text);
}

std::vector<std::shared_ptr<TradeSymbolInterface>> MarketWatchFavoritePage::rowItems() const
{
    std::vector<std::shared_ptr<TradeSymbolInterface>> rows;
    // Empty until the view model has retrieved its data; the activity mark shows in the meantime.
    if (!_vm->retrieved)
        return rows;
    const TradeListModelPtr favorites = _vm->favoriteListModel();
    if (!favorites)
        return rows;
    const bool edit = _vm->favoriteEditMode() == TradeEditMode::edit;
    // Edit mode ignores the search, so there each row's number equals the symbol's position in
    // symbolModels, which is what moveWithin works with. No section header is added that would
    // shift the rows.
    for (const SymbolModelPtr &symbol : favorites->symbolModels)
        if (edit || searchResult(*symbol))
            rows.push_back(symbol);
    return rows;
}

void MarketWatchFavoritePage::moveRow(TradeListModelAbstract *, int from, int to)
{
    // The favourites' section keeps its order under the key "0".
    const TradeListModelPtr favorites = _vm->favoriteListModel();
    // The local shared pointer keeps the section alive during the move; a missing section is
    // turned away by moveWithin.
    moveWithin(favorites.get(), from, to);
}
