/*
 * Shows the coordinator's current announcement as a card above a dimmed window.
 * AnnouncementPresenter listens for the coordinator's changes and puts one AnnouncementOverlay
 * into the OverlayHost or takes it out again. The overlay builds an AnnouncementDialog for each
 * display event, centres it and keeps mouse and Escape input from what lies beneath. The dialog
 * hands OK to the coordinator and reads isConfirming back to lock its controls. It does not close
 * itself: the card goes once the coordinator has no current announcement or a new display event
 * replaces it.
 */
#include "business/announcement_views/announcement_dialog.h"

#include "business/announcements/announcement_content.h"
#include "business/announcements/announcement_coordinator.h"
#include "business/announcements/announcement_runtime.h"
#include "business/announcement_views/announcement_content_view.h"
#include "foundation/languages/message_tables.h"
#include "ui/first_frame.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <themes/qt_theme.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Below this window height the whole card scrolls; from it upwards just the announcement's text
// does.
constexpr int kCompactBelowHeight = 450;
constexpr int kMaxCardWidth = 560;
constexpr int kCardMargin = 10;
const QColor kAmber800(0xFF, 0x8F, 0x00);

// A token the theme leaves unset yields the fallback.
QColor tokenOr(ThemeColor token, const QColor &fallback)
{
    const OptArgb value = QtTheme::instance().tokens().get(token);
    return value ? QtTheme::qColor(*value) : fallback;
}

// t = 0 gives a and t = 1 gives b; the alpha stays that of a throughout.
QColor lerp(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF()));
}

// The header's square with the kind's icon, drawn in the accent colour: a shield with a tick
// for notices, a loudspeaker for promotions.
class HeaderIcon final : public QWidget
{
public:
    HeaderIcon(bool notice, QColor accent, QWidget *parent) : QWidget(parent), _notice(notice), _accent(accent)
    {
        setFixedSize(36, 36);
        setAccessibleName(QString());  // decorative; the title names the card
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor box = _accent;
        box.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(box);
        p.drawRoundedRect(rect(), 10, 10);
        p.translate(8, 8);  // a 20 x 20 icon in the middle
        p.setPen(QPen(_accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        if (_notice) {
            path.moveTo(10, 1.5);
            path.lineTo(17.5, 4.5);
            path.lineTo(17.5, 9.5);
            path.cubicTo(17.5, 14, 14, 17, 10, 18.5);
            path.cubicTo(6, 17, 2.5, 14, 2.5, 9.5);
            path.lineTo(2.5, 4.5);
            path.closeSubpath();
            // Starts a second subpath, the tick, so that outline and tick are drawn in one stroke.
            path.moveTo(6.5, 10);
            path.lineTo(9, 12.5);
            path.lineTo(13.5, 7.5);
        } else {
            path.moveTo(3, 8);
            path.lineTo(7, 8);
            path.lineTo(15, 3.5);
            path.lineTo(15, 16.5);
            path.lineTo(7, 12);
            path.lineTo(3, 12);
            path.closeSubpath();
            path.moveTo(6, 12);
            path.lineTo(7.5, 17);
            path.moveTo(17.5, 8);
            path.lineTo(17.5, 12);
        }
        p.drawPath(path);
    }

private:
    bool _notice;
    QColor _accent;
};

QPixmap progressRing(const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and then told its ratio, so it stays sharp: at ratio 2
    // it holds 40 x 40 pixels and still draws as 20 x 20.
    QPixmap ring(QSize(20, 20) * ratio);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter p(&ring);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree. The arc starts at the top (90) and runs 270
    // degrees clockwise, which leaves a quarter open.
    p.drawArc(QRectF(1, 1, 18, 18), 90 * 16, -270 * 16);
    return ring;
}

}  // namespace

AnnouncementTheme AnnouncementTheme::current()
{
    const QPalette palette = qApp->palette();
    AnnouncementTheme theme;
    theme.surface = tokenOr(ThemeColor::cardBg, palette.color(QPalette::Base));
    theme.text = tokenOr(ThemeColor::primaryText, palette.color(QPalette::Text));
    theme.onPrimary = tokenOr(ThemeColor::textOnBrand, palette.color(QPalette::HighlightedText));
    // Needs onPrimary, and error below needs surface, so those two are set first.
    theme.primary = readable(tokenOr(ThemeColor::brandPrimary, palette.color(QPalette::Highlight)), theme.onPrimary);
    theme.error = readable(tokenOr(ThemeColor::error, QColor(0xB3, 0x26, 0x1E)), theme.surface);
    theme.divider = tokenOr(ThemeColor::borderSubtle, palette.color(QPalette::Mid));
    theme.warning = tokenOr(ThemeColor::warning, kAmber800);
    theme.fontFamily = QtTheme::instance().tokens().announcementTextStyle.family;
    return theme;
}

// Moves a colour towards black or white until it reaches a contrast of 4.5 with the background. A
// colour that already has it comes back unchanged.
QColor AnnouncementTheme::readable(QColor color, const QColor &background)
{
    // Under the WCAG formula black and white contrast equally at a luminance of about 0.179, so
    // the target is the one that stands out more from this background.
    const QColor target = AnnouncementContent::relativeLuminance(background) > 0.179 ? QColor(Qt::black)
                                                                                      : QColor(Qt::white);
    // Each step covers 8% of the distance still left, so after all 32 about 7% of it remains. The
    // cap ends the loop even if 4.5 is not reached.
    for (int step = 0; step < 32; ++step) {
        if (AnnouncementContent::contrastRatio(color, background) >= 4.5)
            break;
        color = lerp(color, target, 0.08);
    }
    return color;
}

QString announcementTitle(const J7Announcement &announcement)
{
    return translate(announcement.isNotice() ? QStringLiteral("announcement_notice_title")
                                             : QStringLiteral("announcement_promotion_title"));
}

// Builds one column with header, content, divider, the acknowledgement row for notices and the OK
// button. The column starts directly in the card; fitTo moves it into the scroll area for low
// windows.
AnnouncementDialog::AnnouncementDialog(J7Announcement announcement, AnnouncementCoordinator *coordinator,
                                       QWidget *parent)
    : QFrame(parent), _announcement(std::move(announcement)), _coordinator(coordinator),
      _theme(AnnouncementTheme::current())
{
    setObjectName(QStringLiteral("announcement-card"));
    const QColor accent = _announcement.isNotice() ? _theme.warning : _theme.primary;
    // Selected by object name, so the border and background do not spread to the child widgets.
    setStyleSheet(QStringLiteral("#announcement-card { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(_theme.surface.name(QColor::HexArgb), _theme.divider.name(QColor::HexArgb)));

    _cardLayout = new QVBoxLayout(this);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("announcement-column"));
    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(_column);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(new HeaderIcon(_announcement.isNotice(), accent, header));
    auto *title = new QLabel(announcementTitle(_announcement), header);
    title->setObjectName(QStringLiteral("announcement-title"));
    title->setWordWrap(true);
    QFont titleFont(_theme.fontFamily);
    titleFont.setPixelSize(16);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(_theme.text.name()));
    headerRow->addWidget(title, 1);
    column->addWidget(header);
    column->addSpacing(5);

    _content = new AnnouncementContentView(_column);
    _content->setContent(_announcement.content,
                         {_theme.surface, _theme.text, _theme.divider, _theme.fontFamily, 15,
                          layoutDirection() == Qt::RightToLeft});
    // The one stretching item of the column: when the card is capped in height, the content gives
    // way and not the button.
    column->addWidget(_content, 1);

    column->addSpacing(5);
    auto *divider = new QFrame(_column);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(_theme.primary.name()));
    column->addWidget(divider);
    column->addSpacing(5);

    // Promotions get neither row nor check box, which is why refresh, setAcknowledged and
    // eventFilter test these pointers.
    if (_announcement.isNotice()) {
        _ackRow = new QWidget(_column);
        _ackRow->setObjectName(QStringLiteral("announcement-acknowledgement"));
        _ackRow->setMinimumHeight(36);
        _ackRow->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(_ackRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        _check = new QCheckBox(_ackRow);
        _check->setStyleSheet(
            QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1.5px solid %1; }"
                           "QCheckBox::indicator:checked { background: %2; border-color: %2; }")
                .arg(lerp(_theme.surface, _theme.text, 0.65).name(), _theme.primary.name()));
        row->addWidget(_check);
        auto *label = new QLabel(translate(QStringLiteral("announcement_acknowledgement")), _ackRow);
        label->setWordWrap(true);
        QFont bodyFont(_theme.fontFamily);
        bodyFont.setPixelSize(14);
        bodyFont.setUnderline(true);
        label->setFont(bodyFont);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(_theme.text.name()));
        row->addWidget(label, 1);
        // The check box has no text of its own, so the row carries the wording.
        _ackRow->setAccessibleName(label->text());
        // The row takes the taps on its text and margins itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Sends the row's mouse events through eventFilter, which toggles the check box.
        _ackRow->installEventFilter(this);
        // Clicks on the box, clicks on the row and setAcknowledged all arrive here, which keeps
        // the flag and the OK button in step with the tick.
        connect(_check, &QCheckBox::toggled, this, [this](bool on) {
            _acknowledged = on;
            refresh();
        });
        column->addWidget(_ackRow);
    }
    column->addSpacing(10);

    _ok = new QPushButton(translate(QStringLiteral("ok")), _column);
    _ok->setObjectName(QStringLiteral("announcement-confirm"));
    QFont okFont(_theme.fontFamily);
    okFont.setPixelSize(15);
    _ok->setFont(okFont);
    QColor disabledBg = _theme.text;
    disabledBg.setAlphaF(0.10f);
    QColor disabledFg = _theme.text;
    disabledFg.setAlphaF(0.50f);
    // HexArgb keeps the alpha of the disabled colours; the plain name() would drop it and make
    // them opaque.
    _ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                      "padding: 8px 24px; }"
                                      "QPushButton:disabled { background: %3; color: %4; }")
                           .arg(_theme.primary.name(QColor::HexArgb), _theme.onPrimary.name(QColor::HexArgb),
                                disabledBg.name(QColor::HexArgb), disabledFg.name(QColor::HexArgb)));
    connect(_ok, &QPushButton::clicked, this, &AnnouncementDialog::onOk);
    column->addWidget(_ok, 0, Qt::AlignHCenter);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // Stays empty and hidden until fitTo finds the window too low.
    _scroll->hide();
    _cardLayout->addWidget(_column);
    _content->browser()->setObjectName(QStringLiteral("announcement-content-scroll"));
    _content->browser()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // fitTo takes the same 12 pixels off the width it measures the text with, so the two must
    // change together.
    _content->browser()->setEndPadding(12);

    // Gives the OK button its first state; a notice that is not ticked starts with it disabled.
    refresh();
    // The callback can run after the overlay has already replaced and deleted this card, hence the
    // guarded pointer. The announcement counts as displayed only once a frame has been shown.
    QPointer<AnnouncementDialog> self(this);
    afterFirstFrame(this, [self] {
        if (self && self->_coordinator)
            self->_coordinator->markDisplayed(self->_announcement);
    });
}

// Goes through the check box, whose toggled signal updates _acknowledged. Without a check box, as
// on a promotion, nothing happens.
void AnnouncementDialog::setAcknowledged(bool on)
{
    if (_check)
        _check->setChecked(on);
}

QWidget *AnnouncementDialog::scrollTarget() const
{
    return _compact ? static_cast<QWidget *>(_scroll) : static_cast<QWidget *>(_content->browser());
}

// Brings the controls in line with the coordinator and the tick. OK is enabled for a promotion or
// a ticked notice, and disabled for both while a confirmation is running. Disabling the row also
// stops eventFilter from toggling the box.
void AnnouncementDialog::refresh()
{
    const bool confirming = _coordinator && _coordinator->isConfirming();
    if (_ackRow) {
        _ackRow->setEnabled(!confirming);
        _ackRow->setCursor(confirming ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    _ok->setEnabled(!confirming && (!_announcement.isNotice() || _acknowledged));
    _ok->setIcon(confirming ? QIcon(progressRing(_theme.text)) : QIcon());
}

// Sizes the card for a window and switches between the two scrolling layouts. A 1000 x 600 window
// gives the normal layout with padding 12, a width of min(560, 980) = 560 and a height cap of
// min(420, 580) = 420. A 500 x 400 window gives the compact one with padding 10, width 480 and cap
// 320.
void AnnouncementDialog::fitTo(const QSize &window)
{
    const bool compact = window.height() < kCompactBelowHeight;
    const int padding = window.width() >= 600 ? 12 : 10;
    _cardLayout->setContentsMargins(padding, padding, padding, padding);
    // Runs on each resize, so the widgets are moved only when the layout really flips.
    if (compact != _compact) {
        _compact = compact;
        _cardLayout->removeWidget(_column);
        _cardLayout->removeWidget(_scroll);
        // The name follows the widget that scrolls, so just one of the two bears it at a time.
        _content->browser()->setObjectName(compact ? QString() : QStringLiteral("announcement-content-scroll"));
        _scroll->setObjectName(compact ? QStringLiteral("announcement-content-scroll") : QString());
        if (compact) {
            _scroll->setWidget(_column);
            _cardLayout->addWidget(_scroll);
            _scroll->show();
        } else {
            // Takes the column back from the scroll area, which would otherwise go on owning it.
            // setParent hides a widget, hence the show() below.
            _scroll->takeWidget();
            _column->setParent(this);
            _cardLayout->addWidget(_column);
            _scroll->hide();
            _column->show();
        }
        // In the compact layout the outer area scrolls, and a second bar inside it would be in the
        // way.
        _content->browser()->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    }
    const int maxWidth = std::min(kMaxCardWidth, window.width() - 2 * kCardMargin);
    const double share = window.width() < 600 ? 0.8 : 0.7;
    const int maxHeight = std::min(int(window.height() * share), window.height() - 2 * kCardMargin);
    const int innerWidth = maxWidth - 2 * padding;
    // The height the card wants: everything around the content, plus the content's full text.
    QLayout *column = _column->layout();
    // With the content squeezed to nothing, the column's size hint is the height of all the rest.
    // The invalidate call drops the hint cached from the previous layout.
    _content->setFixedHeight(0);
    column->invalidate();
    const int chrome = column->totalSizeHint().height();
    const int contentHeight = _content->heightForWidth(innerWidth - (compact ? 16 : 12));
    if (compact) {
        // The compact layout gives the text its full height and lets the outer area scroll. The
        // normal one lifts the zero height set above, so the browser can shrink and scroll inside
        // the card.
        _content->setFixedHeight(contentHeight);
    } else {
        _content->setMinimumHeight(0);
        _content->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // The last 2 are the card's 1 pixel border at top and bottom. With 150 around a text of 200
    // and padding 12 this gives 376, which fits a cap of 420; a text of 500 gives 676 and is cut
    // to 420.
    const int natural = chrome + contentHeight + 2 * padding + 2;
    setFixedSize(maxWidth, std::min(maxHeight, natural));
}

// Only reports the answer. The card stays until the coordinator signals a change and the overlay
// rebuilds.
void AnnouncementDialog::onOk()
{
    if (_coordinator)
        _coordinator->confirm(_acknowledged);
}

bool AnnouncementDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (_check && watched == _ackRow && _ackRow->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;  // keeps the release here
        if (event->type() == QEvent::MouseButtonRelease) {
            // Toggling emits the signal that stores the tick and refreshes the OK button.
            _check->toggle();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

AnnouncementOverlay::AnnouncementOverlay(AnnouncementCoordinator *coordinator, QWidget *parent)
    : QWidget(parent), _coordinator(coordinator)
{
    setObjectName(QStringLiteral("announcement-barrier"));
    setFocusPolicy(Qt::StrongFocus);
    connect(coordinator, &AnnouncementCoordinator::changed, this, &AnnouncementOverlay::rebuild);
    // Picks up an announcement that was already current before the connection was made.
    rebuild();
}

// Has three outcomes: no current announcement removes the card, a new display id replaces it, and
// the same id just refreshes its controls.
void AnnouncementOverlay::rebuild()
{
    if (!_coordinator || !_coordinator->current()) {
        if (_dialog)
            _dialog->deleteLater();
        _dialog = nullptr;
        _shownDisplayId.clear();
        update();
        return;
    }
    // Each display of an announcement gets a fresh card: the tick starts clear again.
    if (!_dialog || _shownDisplayId != _coordinator->displayEventId()) {
        if (_dialog)
            _dialog->deleteLater();
        // The card gets its own copy of the announcement, so it can outlast the coordinator's
        // current one until it is deleted.
        _dialog = new AnnouncementDialog(*_coordinator->current(), _coordinator, this);
        _shownDisplayId = _coordinator->displayEventId();
        setAccessibleName(announcementTitle(*_coordinator->current()));
        // Sized and centred before it is shown, so it does not appear in the wrong place first.
        place();
        _dialog->show();
        // The overlay takes the focus so that key presses arrive here and not at the page below.
        setFocus(Qt::OtherFocusReason);
    } else {
        _dialog->refresh();
    }
}

void AnnouncementOverlay::place()
{
    if (!_dialog)
        return;
    _dialog->fitTo(size());
    _dialog->move((width() - _dialog->width()) / 2, (height() - _dialog->height()) / 2);
}

void AnnouncementOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 0.54 * 255 = 137.7, cut to an alpha of 137.
    p.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
}

void AnnouncementOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AnnouncementOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

// Accepted because an ignored mouse event travels on to the parent widget; the same holds for the
// release below.
void AnnouncementOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }
void AnnouncementOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void AnnouncementOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // never closes the card
        return;
    }
    // Other keys are left to the parent widget.
    event->ignore();
}

// Qt asks with ShortcutOverride before it fires a shortcut. Accepting it turns Escape into an
// ordinary key press, which keyPressEvent then swallows, so an Escape shortcut elsewhere in the
// window does not fire.
bool AnnouncementOverlay::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

AnnouncementPresenter::AnnouncementPresenter(AnnouncementCoordinator *coordinator, QObject *parent)
    : QObject(parent), _coordinator(coordinator)
{
    connect(coordinator, &AnnouncementCoordinator::changed, this, &AnnouncementPresenter::_scheduleUpdate);
    // Covers an announcement that was current before this object existed.
    _scheduleUpdate();
}

AnnouncementPresenter::~AnnouncementPresenter() { dispose(); }

// May run twice, by call and again from the destructor; the second run finds no entry left to
// remove.
void AnnouncementPresenter::dispose()
{
    // Stops an update that is already waiting in the event loop from adding the entry again.
    _disposed = true;
    if (_coordinator)
        disconnect(_coordinator, nullptr, this, nullptr);
    _removeEntry();
}

// Gathers several changes into one update on the next turn of the event loop. Nothing is scheduled
// when there is neither an announcement to show nor an entry to remove.
void AnnouncementPresenter::_scheduleUpdate()
{
    const bool hasCurrent = _coordinator && _coordinator->current();
    if (_updateScheduled || _disposed || (!hasCurrent && !_entry))
        return;
    _updateScheduled = true;
    QTimer::singleShot(0, this, &AnnouncementPresenter::_update);
}

void AnnouncementPresenter::_update()
{
    // Cleared first, so a change signalled during this update can schedule the next one.
    _updateScheduled = false;
    if (_disposed)
        return;
    OverlayHost *host = OverlayHost::current();
    if (!_coordinator || !_coordinator->current() || !host) {
        _removeEntry();
        return;
    }
    // One overlay serves successive announcements; it swaps the card itself through its own
    // connection to the coordinator.
    if (!_entry) {
        _entry = new AnnouncementOverlay(_coordinator);
        host->insertEntry(_entry, OverlayHost::Anchor::fill);
    }
    _entry->place();
    _entry->raise();  // above the pages and any dialog open now
    _entry->setFocus(Qt::OtherFocusReason);
}

void AnnouncementPresenter::_removeEntry()
{
    if (!_entry)
        return;
    // An overlay that sits in a host is removed through that host; one without a host is deleted
    // here.
    if (OverlayHost *host = OverlayHost::of(_entry))
        host->removeEntry(_entry);
    else
        _entry->deleteLater();
    _entry = nullptr;
}
