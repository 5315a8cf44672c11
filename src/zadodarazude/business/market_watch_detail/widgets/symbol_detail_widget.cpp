/*
 * Shows one symbol's trading conditions in a draggable overlay panel. The static open() builds the
 * content, wraps it in a shadow frame and a dragging host, and puts that into a dialog. Data flows
 * one way: a change in the view model's observables runs refresh(), which hands the rows and days
 * to the hand-painted tables, and these set their own height from what they got. Closing goes from
 * either control through requestClose(), which stops the model and then signals the dialog to end.
 */
#include "business/market_watch_detail/widgets/symbol_detail_widget.h"

#include "ui/classic_style_shadow_border_widget.h"
#include "foundation/languages/message_tables.h"
#include "ui/desktop_controls.h"
#include "ui/overlay_host.h"
#include "ui/position_changeable_by_dragging_widget.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looked up in the current theme at each call, so a widget that asks while painting follows a
// theme change with a plain update().
QColor token(ThemeColor color)
{
    return QtTheme::qColor(QtTheme::instance().tokens()[color]);
}

QColor cardColor()
{
    return QtTheme::qColor(QtTheme::instance().theme().cardColor);
}

// The size is in pixels, so measured text heights can be added to the tables' fixed pixel gaps.
QFont sizedFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QtTheme::buildFont(QtTheme::instance().theme());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The small body text of the tables and the small title above a week.
QFont bodyFont()
{
    return sizedFont(12);
}

// Also used for the panel's header. A week's sizeHint() and paintEvent() must both measure with
// this font, or the table no longer fits the widget's height.
QFont titleFont()
{
    return sizedFont(14, QFont::Medium);
}

// Reads the app's setting and not the widget's layoutDirection(); the painted tables mirror
// themselves by it.
bool rightToLeft()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

// A turning arc while the data loads; its timer runs only while it is shown.
class DetailSpinner final : public QWidget
{
public:
    explicit DetailSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(28, 28);
        // The spinner lies over the middle of the panel, so mouse events must pass through to the
        // widgets beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void showEvent(QShowEvent *) override
    {
        // Created on the first show and reused afterwards. The callback holds a bare this, which
        // is sound because the widget owns the timer.
        if (!_timer)
            _timer = mds::Clock::instance().createTimer(
                [this] {
                    // Twelve steps of 30 degrees make a full turn; the modulo takes 330 + 30 back
                    // to 0.
                    _angle = (_angle + 30) % 360;
                    update();
                },
                false);
        _timer->start(80);
    }
    void hideEvent(QHideEvent *) override
    {
        if (_timer)
            _timer->stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(token(ThemeColor::progressIndicator), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // makes the three-quarter arc turn clockwise. The inset of 3 keeps the 3-wide pen inside
        // the widget.
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -_angle * 16, 270 * 16);
    }

private:
    std::unique_ptr<mds::Timer> _timer;
    int _angle = 0;
};

} // namespace

// --- SymbolDetailInfoWidget ---

SymbolDetailInfoWidget::SymbolDetailInfoWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("symbol-detail-info"));
}

void SymbolDetailInfoWidget::setRows(SymbolDetailRows rows)
{
    // Stored before the height is set, because sizeHint() counts the rows: 10 rows of 31 pixels
    // fix the height at 310, and no rows give 0.
    _rows = std::move(rows);
    updateGeometry();
    setFixedHeight(sizeHint().height());
    update();
}

QString SymbolDetailInfoWidget::labelText(int index) const
{
    if (index < 0 || index >= int(_rows.size()))
        return {};
    // Translated at each call, so no text is cached for one language; the suffix is appended
    // untranslated.
    return translate(_rows[size_t(index)].labelKey) + _rows[size_t(index)].labelSuffix;
}

QString SymbolDetailInfoWidget::valueText(int index) const
{
    if (index < 0 || index >= int(_rows.size()))
        return {};
    return SymbolDetailViewModel::_directionText(_rows[size_t(index)].value, rightToLeft());
}

int SymbolDetailInfoWidget::rowHeight() const
{
    // The text is centred vertically, so the 16 extra pixels become 8 above and 8 below it.
    return QFontMetrics(bodyFont()).height() + 16;
}

QSize SymbolDetailInfoWidget::sizeHint() const
{
    // The height must come from the same rowHeight() that paintEvent() steps by, so that the last
    // row ends at the widget's bottom edge.
    return QSize(SymbolDetailWeekWidget::weekWidth, rowHeight() * int(_rows.size()));
}

void SymbolDetailInfoWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(bodyFont());
    const int h = rowHeight();
    const QColor even = cardColor();
    const QColor odd = token(ThemeColor::stripeBg);
    const QColor text = token(ThemeColor::primaryText);
    const bool rtl = rightToLeft();
    for (int i = 0; i < int(_rows.size()); ++i) {
        const QRect row(0, i * h, width(), h);
        p.fillRect(row, i % 2 == 0 ? even : odd);
        p.setPen(text);
        const QRect inner = row.adjusted(12, 0, -12, 0);
        const Qt::Alignment start = rtl ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment end = rtl ? Qt::AlignLeft : Qt::AlignRight;
        const QFontMetrics metrics(p.font());
        // Label and value share one rectangle and are each cut to half of it, so they cannot
        // overlap: a width of 561 leaves 537 inside the margins and 268 for each text.
        p.drawText(inner, int(start | Qt::AlignVCenter), metrics.elidedText(labelText(i), Qt::ElideRight, inner.width() / 2));
        p.drawText(inner, int(end | Qt::AlignVCenter), metrics.elidedText(valueText(i), Qt::ElideRight, inner.width() / 2));
    }
}

// --- SymbolDetailWeekWidget ---

SymbolDetailWeekWidget::SymbolDetailWeekWidget(QString titleKey, QWidget *parent)
    : QWidget(parent), _titleKey(std::move(titleKey))
{
}

void SymbolDetailWeekWidget::setDays(SymbolDetailDays days)
{
    _days = std::move(days);
    updateGeometry();
    setFixedHeight(sizeHint().height());
    update();
}

int SymbolDetailWeekWidget::maxValueHeight() const
{
    const QFontMetrics metrics(bodyFont());
    int tallest = 0;
    for (const auto &[day, text] : _days) {
        Q_UNUSED(day);
        // Wraps the text at the column width used for painting; the height of 100000 merely leaves
        // room for any number of lines.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, weekItemWidth, 100000),
                                                  int(Qt::AlignHCenter | Qt::TextWordWrap), text);
        tallest = std::max(tallest, bounds.height());
    }
    // Stays 0 when there are no days.
    return tallest;
}

QSize SymbolDetailWeekWidget::sizeHint() const
{
    const int title = QFontMetrics(titleFont()).height();
    // Title, gap, day row, values and lines, in the order paintEvent() draws them; change both
    // together. A title of 17 and values of 30 give 105.
    return QSize(weekWidth, title + 10 + 1 + 35 + 1 + maxValueHeight() + 10 + 1);
}

void SymbolDetailWeekWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor text = token(ThemeColor::primaryText);
    const QColor line = token(ThemeColor::dividerLine);
    const bool rtl = rightToLeft();
    p.setFont(titleFont());
    p.setPen(text);
    const int titleHeight = QFontMetrics(p.font()).height();
    p.drawText(QRect(0, 0, width(), titleHeight), int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
               translate(_titleKey));
    const int top = titleHeight + 10;
    const int valueHeight = maxValueHeight() + 10;
    const int columns = int(_days.size());
    // Seven days give 7 * 80 + 1 = 561, which is weekWidth; the extra pixel is for the closing
    // line.
    const int tableWidth = std::max(1, columns * weekItemWidth + 1);
    const int left = rtl ? width() - tableWidth : 0;
    // One pixel narrower than the table, because Qt draws a rectangle's outline one pixel beyond
    // its width and height.
    const QRect table(left, top, tableWidth - 1, 35 + 1 + valueHeight);
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(table);
    p.drawLine(table.left(), top + 35, table.right(), top + 35);
    p.setFont(bodyFont());
    for (int i = 0; i < columns; ++i) {
        // Right to left, the first day takes the last column: with seven days index 0 goes to
        // column 6, 480 pixels from the table's left edge.
        const int column = rtl ? columns - 1 - i : i;
        const int x = left + column * weekItemWidth;
        // Column 0 needs no line of its own, as the outline already draws that edge.
        if (column > 0)
            p.drawLine(x, top, x, table.bottom());
        p.setPen(text);
        p.drawText(QRect(x, top, weekItemWidth, 35), int(Qt::AlignCenter), _days[size_t(i)].first);
        p.drawText(QRect(x, top + 36, weekItemWidth, valueHeight), int(Qt::AlignCenter | Qt::TextWordWrap),
                   _days[size_t(i)].second);
        // The texts changed the pen; without this the next column's separator would be drawn in
        // the text colour.
        p.setPen(QPen(line, 1));
    }
}

// --- SymbolDetailWidget ---

SymbolDetailWidget::SymbolDetailWidget(QString symbol, QWidget *parent)
    : QWidget(parent), _model(std::make_unique<SymbolDetailViewModel>(std::move(symbol)))
{
    setObjectName(QStringLiteral("symbol-detail-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("symbol-detail-title"));
    _title->setFont(titleFont());
    // Keeps Qt from reading markup in a name; it is shown character by character.
    _title->setTextFormat(Qt::PlainText);
    const QString name = mds::displayNameOf(_model->symbol());
    _title->setText(name);
    _title->setMinimumWidth(1);
    // With the width hint ignored, a long name gives way to the close icon instead of widening the
    // panel; the tooltip holds the whole name.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _title->setToolTip(name);
    const QString hover = QStringLiteral("assets/images/desktop_images/common_close_") + DesktopImages::hoverMode()
                          + QStringLiteral(".png");
    _closeIcon = new HoverIconWidget(DesktopImages::commonClose(), hover, QSize(20, 20), {}, [this] { requestClose(); },
                                     std::nullopt, this);
    _closeIcon->setObjectName(QStringLiteral("symbol-detail-close"));
    header->addWidget(_title, 1);
    header->addWidget(_closeIcon);
    column->addLayout(header);
    column->addSpacing(8);
    auto *brandLine = new CommonLine({}, 2, token(ThemeColor::brandPrimary), this);
    column->addWidget(brandLine);
    column->addSpacing(10);

    // Has no parent here; the scroll area takes ownership in setWidget().
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    _info = new SymbolDetailInfoWidget(content);
    // The gaps are widgets and not layout spacing, so that refresh() can hide each one together
    // with its table.
    _swapGap = new QWidget(content);
    _swapGap->setFixedHeight(20);
    _swapWeek = new SymbolDetailWeekWidget(QStringLiteral("swap_schedule"), content);
    _swapWeek->setObjectName(QStringLiteral("symbol-detail-swap"));
    _sessionGap = new QWidget(content);
    _sessionGap->setFixedHeight(20);
    _sessionWeek = new SymbolDetailWeekWidget(QStringLiteral("trade_sessions"), content);
    _sessionWeek->setObjectName(QStringLiteral("symbol-detail-sessions"));
    // The tables take the viewport's width, so a scroll bar never covers their values.
    for (QWidget *table : std::initializer_list<QWidget *>{_info, _swapWeek, _sessionWeek})
        table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    contentColumn->addWidget(_info);
    contentColumn->addWidget(_swapGap);
    contentColumn->addWidget(_swapWeek);
    contentColumn->addWidget(_sessionGap);
    contentColumn->addWidget(_sessionWeek);
    // Takes the spare height, so a short set of tables stays at the top.
    contentColumn->addStretch(1);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("symbol-detail-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(content);
    // Must follow setWidget(), which turns the content's background filling on; left on, it would
    // cover the card colour painted by the panel.
    content->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    column->addSpacing(10);

    auto *footer = new QHBoxLayout;
    _cancel = new QPushButton(translate(QStringLiteral("cancel_upper")), this);
    _cancel->setObjectName(QStringLiteral("symbol-detail-cancel"));
    _cancel->setCursor(Qt::PointingHandCursor);
    connect(_cancel, &QPushButton::clicked, this, [this] { requestClose(); });
    footer->addStretch(1);
    footer->addWidget(_cancel);
    column->addLayout(footer);

    // Belongs to no layout: refresh() and paintEvent() centre it by hand.
    _spinner = new DetailSpinner(this);
    _spinner->setObjectName(QStringLiteral("symbol-detail-spinner"));

    // Connected before the model is opened, so a change made during open() already reaches
    // refresh().
    for (ObservableBase *field : std::initializer_list<ObservableBase *>{
             &_model->infoItems, &_model->swapSchedule, &_model->tradeSessions, &_model->loaded})
        connect(field, &ObservableBase::changed, this, [this] { refresh(); });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { update(); });
    // Sized before the first refresh(), which centres the spinner by this size. Of the 594 pixels
    // the side margins leave 562, enough for a week of 561.
    resize(kPanelWidth - 10, kPanelHeight - 10);
    refresh();
    _model->open();
}

SymbolDetailWidget::~SymbolDetailWidget()
{
    // Covers a dialog that goes without requestClose(). After requestClose() this is a second
    // call, so the model's close() has to bear being repeated.
    _model->close();
}

// Sets the whole state from the model and _flashing each time, so it may run after any change and
// in any order.
void SymbolDetailWidget::refresh()
{
    _info->setRows(_model->infoItems());
    const bool own = _model->ownServer();
    _swapGap->setVisible(own);
    _swapWeek->setVisible(own);
    _swapWeek->setDays(_model->swapSchedule());
    // The model's own server shows the sessions even when empty; otherwise they need at least one
    // entry, and without any only the info table remains.
    const bool sessions = own || !_model->tradeSessions().empty();
    _sessionGap->setVisible(sessions);
    _sessionWeek->setVisible(sessions);
    _sessionWeek->setDays(_model->tradeSessions());
    // The header reads the theme's text colour itself: the panel's card may differ from the window.
    QPalette titlePalette = _title->palette();
    titlePalette.setColor(QPalette::WindowText, token(ThemeColor::primaryText));
    _title->setPalette(titlePalette);
    _spinner->setVisible(!_model->loaded());
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _spinner->raise();
    // During the constructor's call open() has not framed the panel yet, so the cast can yield
    // null and the highlight is skipped.
    if (auto *frame = qobject_cast<ClassicStyleShadowBorderWidget *>(parentWidget()))
        frame->setHighlighted(_flashing);
}

void SymbolDetailWidget::requestClose()
{
    // Requests in flight go now, not when the dialog is deleted later.
    _model->close();
    // Keep this last: the connection made in open() ends the dialog holding this panel.
    emit closeRequested();
}

void SymbolDetailWidget::onOutsideTap()
{
    // A tap during a flash neither restarts nor prolongs it.
    if (_flashing)
        return;
    _flashing = true;
    refresh();
    if (!_flashTimer) {
        // The callback checks this pointer, so a tick that comes after the panel is gone does
        // nothing.
        QPointer<SymbolDetailWidget> self(this);
        _flashTimer = mds::Clock::instance().createTimer(
            [self] {
                if (!self)
                    return;
                self->_flashing = false;
                self->refresh();
            },
            true);
    }
    _flashTimer->start(kFlashMs);
}

void SymbolDetailWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), cardColor());
    // Repeated here because a resize repaints the panel without running refresh(), and the spinner
    // would stay off centre.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

OverlayDialog *SymbolDetailWidget::open(QWidget *window, const QString &symbol)
{
    // Without a window the current host is used. With no host nothing is created and the result is
    // null, which callers must expect.
    OverlayHost *host = window ? OverlayHost::of(window) : OverlayHost::current();
    if (!host)
        return nullptr;
    auto *content = new SymbolDetailWidget(symbol);
    // The dragging host keeps the tap callback and could call it after the content is deleted; the
    // guarded pointer turns that into a no-op.
    QPointer<SymbolDetailWidget> detail(content);
    auto *frame = new ClassicStyleShadowBorderWidget(content, kPanelWidth, kPanelHeight, cardColor());
    PositionChangeableByDraggingWidget::Options options;
    options.child = frame;
    options.childWidth = kPanelWidth;
    options.childHeight = kPanelHeight;
    // Centres the panel across the window: 1200 pixels wide gives (1200 - 604) / 2 = 298.
    options.initialStart = (host->window()->width() - kPanelWidth) / 2.0;
    options.initialTop = kTop;
    options.onOutsideTap = [detail](bool inside) {
        if (!inside && detail)
            detail->onOutsideTap();
    };
    auto *panel = new PositionChangeableByDraggingWidget(std::move(options));
    panel->setObjectName(QStringLiteral("symbol-detail-host"));
    OverlayDialog *dialog = host->openDialog(panel, false);
    dialog->setPlacement(OverlayDialog::Placement::fill);
    dialog->setBarrierColor(Qt::transparent);
    // The dialog is the connection's context, so the connection ends with it and the lambda never
    // meets a deleted dialog.
    connect(content, &SymbolDetailWidget::closeRequested, dialog, [dialog] { dialog->done(0); });
    return dialog;
}
