#include "business/market_watch_screen/market_watch_detail_cell.h"

#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/market_lots_editor_widget.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_controls/widgets/market_watch_symbol_icon.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_controls/widgets/shaped_label.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

// An 18 by 18 icon control of the expanded row, its glyph drawn in the theme's tint (the hover
// tint while the pointer is over it, the star's own colour while the symbol is a favourite).
class RowIconControl final : public QWidget
{
public:
    enum class Glyph { add, order, chart, star, details };

    RowIconControl(Glyph glyph, std::function<void()> onTap, std::function<bool()> active, QWidget *parent)
        : QWidget(parent), _glyph(glyph), _onTap(std::move(onTap)), _active(std::move(active))
    {
        const int side = int(std::round(18 * ScaleNum::scale(1.0)));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        const bool active = _active && _active();
        QColor tint = qc(underMouse() ? theme.scheme.onTertiaryContainer : theme.tokens[ThemeColor::iconAccentTint]);
        // A skin without the accent tint draws the glyph in its icon colour.
        if (tint.alpha() == 0)
            tint = qc(theme.iconColor);
        if (active)
            tint = qc(theme.tokens[ThemeColor::favoriteStar]);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width() / 18.0;
        p.scale(s, s);
        p.setPen(QPen(tint, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (_glyph) {
        case Glyph::add:
            p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
            p.drawLine(QPointF(9, 5), QPointF(9, 13));
            p.drawLine(QPointF(5, 9), QPointF(13, 9));
            break;
        case Glyph::order:
            p.drawRoundedRect(QRectF(3, 2, 12, 14), 2, 2);
            p.drawLine(QPointF(6, 6.5), QPointF(12, 6.5));
            p.drawLine(QPointF(6, 9.5), QPointF(12, 9.5));
            p.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
            break;
        case Glyph::chart:
            p.drawPolyline(QPolygonF({QPointF(2, 14), QPointF(6.5, 8.5), QPointF(10, 11), QPointF(16, 4)}));
            break;
        case Glyph::star: {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                const double r = i % 2 ? 3.3 : 7.5;
                const double a = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(9 + r * std::cos(a), 9.5 + r * std::sin(a));
            }
            if (active)
                p.setBrush(tint);
            p.drawPolygon(star);
            break;
        }
        case Glyph::details:
            p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
            p.drawLine(QPointF(9, 8), QPointF(9, 13));
            p.drawPoint(QPointF(9, 5.2));
            break;
        }
    }

private:
    Glyph _glyph;
    std::function<void()> _onTap;
    std::function<bool()> _active;
};

} // namespace

MarketWatchSymbolDetailCell::MarketWatchSymbolDetailCell(SymbolModelPtr model, Actions actions, bool addFlag,
                                                         bool showDailyChange, QWidget *parent)
    : QWidget(parent), _model(std::move(model)), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("expandedRow"));
    setAttribute(Qt::WA_StyledBackground, false);
    const double s = ScaleNum::scale(1.0);
    const QString name = _model->name();
    if (_model->symbol)
        _editorData = std::make_unique<LotsQtyEditorDataModel>(*_model->symbol);

    // Information block.
    _info = new QWidget(this);
    _info->setObjectName(QStringLiteral("expandedInfo"));
    _info->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _groupImage = new SymbolGroupImage(*_model, 20 * s, 14 * s, 7 * s, _info);
    _name = new QLabel(mds::displayNameOf(_model->symbolName), _info);
    _name->setObjectName(QStringLiteral("expandedName"));
    QFont nameFont = _name->font();
    nameFont.setPixelSize(int(std::round(14 * s)));
    nameFont.setWeight(QFont::Medium);
    _name->setFont(nameFont);
    _name->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (showDailyChange) {
        _trend = new ShapedLabel(_info);
        _trend->setObjectName(QStringLiteral("expandedTrend"));
        QFont trendFont = nameFont;
        trendFont.setPixelSize(int(std::round(15 * s)));
        _trend->setFont(trendFont);
        _trend->setAttribute(Qt::WA_TransparentForMouseEvents);
        showTrend();
    }
    _icons = new QWidget(_info);
    auto *icons = new QHBoxLayout(_icons);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(int(std::round(10 * s)));
    const auto addIcon = [&](RowIconControl::Glyph glyph, const char *objectName, std::function<void()> tap,
                             std::function<bool()> active = {}) {
        auto *icon = new RowIconControl(glyph, std::move(tap), std::move(active), _icons);
        icon->setObjectName(QLatin1String(objectName));
        icons->addWidget(icon);
        return icon;
    };
    if (!_model->isUsed && addFlag) {
        addIcon(RowIconControl::Glyph::add, "addControl", [this, name] {
            if (_actions.add)
                _actions.add(name);
        });
        icons->addSpacing(int(std::round(-5 * s)));
    }
    addIcon(RowIconControl::Glyph::order, "orderEntryControl",
            [this, name] { OneClickOrder::openEntry(this, name, true); });
    addIcon(RowIconControl::Glyph::chart, "chartControl", [this, name] {
        if (_actions.chart)
            _actions.chart(name);
    });
    addIcon(
        RowIconControl::Glyph::star, "favoriteControl",
        [this, name] {
            if (_actions.star)
                _actions.star(name);
        },
        [this, name] { return _actions.isFavorite && _actions.isFavorite(name); });
    addIcon(RowIconControl::Glyph::details, "detailsControl", [this, name] {
        if (_actions.details)
            _actions.details(this, name);
    });

    QFont lineFont = nameFont;
    lineFont.setPixelSize(int(std::round(12 * s)));
    _low = new QLabel(_info);
    _low->setObjectName(QStringLiteral("expandedLow"));
    _high = new QLabel(_info);
    _high->setObjectName(QStringLiteral("expandedHigh"));
    for (QLabel *label : {_low, _high}) {
        label->setFont(lineFont);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    applyTextColours();

    // Price block.
    PlaceOrdersViewWidget::Config config;
    config.pathMode = MarketCustomPathMode::trade;
    config.disableType = PlaceOrderButtonDisableType::na;
    config.showSpread = false;
    config.showDivider = false;
    config.useSideLabels = true;
    config.bottomPadding = 10;
    config.scaled = true;
    config.atFrames = true;  // what they show is taken by takeFrame()
    config.onPlaceOrder = [this](SymbolModel *, TradingType side) { placeOneClickOrder(side); };
    _buttons = new PlaceOrdersViewWidget(_model.get(), std::move(config), this);

    auto *depth = new MarketWatchDepthWidget(_model, this);
    depth->setObjectName(QStringLiteral("depthArea"));
    depth->setBackdrop(
        [this, depth](QPainter &painter) {
            painter.translate(-depth->pos());
            paintBackground(painter, rect());
        },
        [] { return qc(SkinService::instance().currentTheme().marketWatch.rowBg).alpha() == 255; });
    _depth = depth;

    if (_editorData) {
        _lots = new MarketLotsEditorWidget(_model.get(), _editorData.get(), this);
        _lots->raise();
    }
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] {
        applyTextColours();
        updateOpaque();
    });
    // The side words, the unit and the limits' labels are the language's: the row lays its
    // texts out again at their new widths.
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] {
        _buttons->retranslate();
        layoutTexts();
    });
    updateOpaque();

    for (const ObservableBase *field :
         {static_cast<const ObservableBase *>(&_model->trendText), static_cast<const ObservableBase *>(&_model->lowText),
          static_cast<const ObservableBase *>(&_model->highText),
          static_cast<const ObservableBase *>(&_model->bidPrice.priceText),
          static_cast<const ObservableBase *>(&_model->bidPrice.iconName),
          static_cast<const ObservableBase *>(&_model->askPrice.priceText),
          static_cast<const ObservableBase *>(&_model->askPrice.iconName)})
        connect(field, &ObservableBase::changed, this, &MarketWatchSymbolDetailCell::markFrame);
    takeFrame();
}

void MarketWatchSymbolDetailCell::setListFrames(ListFrames *frames)
{
    if (_frames == frames)
        return;
    if (_frames)
        disconnect(_frames, nullptr, this, nullptr);
    _frames = frames;
    static_cast<MarketWatchDepthWidget *>(_depth)->setListFrames(frames);
    if (_frames)
        connect(_frames, &ListFrames::framed, this, [this] {
            if (_marked)
                takeFrame();
        });
    // A change marked for the frames it had is shown now.
    if (_marked)
        takeFrame();
}

void MarketWatchSymbolDetailCell::markFrame()
{
    if (!_frames) {
        takeFrame();
        return;
    }
    _marked = true;
    _frames->request();
}

void MarketWatchSymbolDetailCell::takeFrame()
{
    _marked = false;
    _buttons->takeFrame();
    bool limitsChanged = false;
    for (auto [label, text] : {std::pair{_low, &_model->lowText()}, std::pair{_high, &_model->highText()}})
        if (label->text() != *text) {
            label->setText(*text);
            limitsChanged = true;
        }
    // A limit is drawn whole at the width of its text: a new text may be wider (the first quote
    // after the placeholder, another language's label).
    if (limitsChanged)
        placeLimits();
    // The colour goes with the text: it is the sign of the same change.
    if (_trend && _trend->text() != _model->trendText())
        showTrend();
}

void MarketWatchSymbolDetailCell::showTrend()
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double v = _model->trendValue().value_or(0);
    const Argb token = v > 0 ? theme.tokens[ThemeColor::trendUp]
                       : v < 0 ? theme.tokens[ThemeColor::trendDown]
                               : theme.marketWatch.flatColor;
    // Darkened as far as a light skin needs for the change to read on the block's hover colour
    // (a skin's trend green is made for its dark lists), as the list's own trend colours are.
    const Argb colour = readable(token, 4.5, theme.isDark() ? Brightness::dark : Brightness::light, theme.hoverColor,
                                 theme.hoverColor);
    _trend->setText(_model->trendText());
    // Setting a style sheet polishes the label again even when it is the same one, and the
    // change moves with nearly every quote while its colour seldom changes.
    const QString sheet = QStringLiteral("color: %1").arg(qc(colour).name(QColor::HexArgb));
    if (_trend->styleSheet() != sheet)
        _trend->setStyleSheet(sheet);
}

void MarketWatchSymbolDetailCell::applyTextColours()
{
    // Their own sheets: the application's label rule would otherwise give them its colour, and
    // a sheet set once would keep the colours of the skin the row was made under.
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const QString textColour = QStringLiteral("color: %1").arg(qc(theme.marketWatch.rowText).name(QColor::HexArgb));
    for (QLabel *label : {_name, _low, _high})
        if (label->styleSheet() != textColour)
            label->setStyleSheet(textColour);
    if (_trend)
        showTrend();
}

void MarketWatchSymbolDetailCell::placeLimits()
{
    const double s = ScaleNum::scale(1.0);
    const int w = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int side = int(std::round(15 * s));
    const int top = int(std::round(8 * s));
    const int lineH = int(std::round(22 * s));
    const int second = top + lineH + int(std::round(7 * s));
    const auto place = [&](QWidget *widget, QRect rect) {
        if (rtl)
            rect.moveLeft(w - rect.right() - 1);
        widget->setGeometry(rect);
    };
    // Each at its text's own width (with room for the glyphs' overhang), never cut.
    const int lowW = _low->sizeHint().width() + int(std::ceil(2 * s));
    const int highW = _high->sizeHint().width() + int(std::ceil(2 * s));
    place(_low, QRect(side, second, lowW, lineH));
    place(_high, QRect(side + lowW + int(std::round(24 * s)), second, highW, lineH));
}

void MarketWatchSymbolDetailCell::layoutTexts()
{
    resizeEvent(nullptr);
}

void MarketWatchSymbolDetailCell::updateOpaque()
{
    // The price buttons repaint with quotes of the symbol (at the list's frames, or with each
    // quote without a list); while this row covers every pixel of its rectangle itself those
    // repaints stop here instead of painting the list beneath each time.
    const bool solid = qc(SkinService::instance().currentTheme().marketWatch.rowBg).alpha() == 255;
    if (testAttribute(Qt::WA_OpaquePaintEvent) == solid)
        return;
    setAttribute(Qt::WA_OpaquePaintEvent, solid);
    update();
}

MarketWatchSymbolDetailCell::~MarketWatchSymbolDetailCell()
{
    // The editor widget reads the data model until it goes.
    delete _lots;
    _lots = nullptr;
}

QWidget *MarketWatchSymbolDetailCell::iconControl(const QString &name) const
{
    return _icons->findChild<QWidget *>(name);
}

void MarketWatchSymbolDetailCell::placeOneClickOrder(TradingType side)
{
    if (_lots)
        _lots->hideLotListStatus();
    const double quantity = _editorData ? _editorData->inputRealVolume() : 0;
    const double lots = _editorData ? _editorData->inputRealLots() : 0;
    OneClickOrder::place(this, *_model, side, quantity, lots, _editorData.get());
}

void MarketWatchSymbolDetailCell::resizeEvent(QResizeEvent *)
{
    const double s = ScaleNum::scale(1.0);
    const int w = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto place = [&](QWidget *widget, QRect rect) {
        if (rtl)
            rect.moveLeft(w - rect.right() - 1);
        widget->setGeometry(rect);
    };
    const int infoH = int(std::round(kInfoHeight * s));
    const int priceH = int(std::round(kPriceHeight * s));
    _info->setGeometry(0, 0, w, infoH);
    const int side = int(std::round(15 * s));
    const int top = int(std::round(8 * s));
    const int lineH = int(std::round(22 * s));
    const QSize iconsSize = _icons->sizeHint();
    place(_icons, QRect(w - side - iconsSize.width(), top + (lineH - iconsSize.height()) / 2, iconsSize.width(),
                        iconsSize.height()));
    place(_groupImage, QRect(side, top + (lineH - _groupImage->height()) / 2, _groupImage->width(),
                             _groupImage->height()));
    int x = side + _groupImage->width() + int(std::round(5 * s));
    const int nameRoom = std::max(0, w - side - iconsSize.width() - int(std::round(8 * s)) - x);
    // Measured on the whole name: the label may hold a shortened one from a narrower width or
    // another language's name.
    const QString fullName = mds::displayNameOf(_model->symbolName);
    const int nameW = std::min(int(std::ceil(_name->fontMetrics().horizontalAdvance(fullName))) + 1,
                               _trend ? nameRoom * 2 / 3 : nameRoom);
    _name->setText(_name->fontMetrics().elidedText(fullName, Qt::ElideRight, nameW));
    place(_name, QRect(x, top, nameW, lineH));
    if (_trend)
        place(_trend, QRect(x + nameW + int(std::round(6 * s)), top,
                            std::max(0, nameRoom - nameW - int(std::round(6 * s))), lineH));
    placeLimits();

    const int inset = int(std::round(5 * s));
    _buttons->setGeometry(inset, infoH + inset, w - 2 * inset, priceH - 2 * inset);
    _depth->setGeometry(0, infoH + priceH, w, std::max(0, height() - infoH - priceH));
    if (_lots) {
        const int lotsTop = int(std::round(75 * s));
        _lots->move((w - _lots->width()) / 2, lotsTop);
        _lots->raise();
    }
}

void MarketWatchSymbolDetailCell::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintBackground(painter, event->rect());
    // A skin may change without telling; then the row is painted again over what lies beneath.
    updateOpaque();
}

void MarketWatchSymbolDetailCell::paintBackground(QPainter &painter, const QRect &dirty) const
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double s = ScaleNum::scale(1.0);
    const int infoH = int(std::round(kInfoHeight * s));
    const int priceH = int(std::round(kPriceHeight * s));
    // A quote repaints small parts of the row (the price parts, an arrow, the day's change), each
    // filled here under them: each fill is kept to the part repainted, and the row's colour is
    // not laid under a block whose own colour covers it (same pixels).
    const QRect info(0, 0, width(), infoH);
    const QRect price(0, infoH, width(), priceH);
    const QColor hover = qc(theme.hoverColor);
    const QColor card = qc(theme.cardColor);
    const QRect area = rect() & dirty;
    const auto fill = [&](const QRect &r, const QColor &colour) {
        const QRect part = r & area;
        if (!part.isEmpty())
            painter.fillRect(part, colour);
    };
    const QColor row = qc(theme.marketWatch.rowBg);
    if (hover.alpha() == 255 && card.alpha() == 255) {
        fill(QRect(0, infoH + priceH, width(), height() - infoH - priceH), row);
    } else {
        fill(rect(), row);
    }
    fill(info, hover);
    fill(QRect(0, infoH - 1, width(), 1), qc(theme.dividerColor));
    fill(price, card);
    fill(QRect(0, infoH + priceH - 1, width(), 1), qc(theme.dividerColor));
    fill(QRect(0, height() - 1, width(), 1), qc(theme.marketWatch.rowBorder));
}

void MarketWatchSymbolDetailCell::mousePressEvent(QMouseEvent *event)
{
    // The row keeps its presses: the list under it must not take them for its own rows.
    event->accept();
}

void MarketWatchSymbolDetailCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap on the information block outside its icons collapses the row.
    const int infoH = int(std::round(kInfoHeight * ScaleNum::scale(1.0)));
    if (event->button() == Qt::LeftButton && event->position().y() < infoH && _actions.close)
        _actions.close();
    event->accept();
}

void followListFrames(MarketWatchRowsView &rows, ListFrames &frames)
{
    // The expanded rows made from now on take them too.
    rows.expandedRowFactory = [make = std::move(rows.expandedRowFactory), frames = QPointer<ListFrames>(&frames)](
                                  const SymbolModelPtr &symbol, QWidget *parent) -> QWidget * {
        QWidget *row = make ? make(symbol, parent) : nullptr;
        if (auto *cell = qobject_cast<MarketWatchSymbolDetailCell *>(row))
            cell->setListFrames(frames);
        return row;
    };
    if (auto *cell = qobject_cast<MarketWatchSymbolDetailCell *>(rows.expandedRow()))
        cell->setListFrames(&frames);
}
