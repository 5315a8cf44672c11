/*
 * A fixed-size clickable row, a text with a drop-down arrow after it, that holds an open flag and
 * reports each change the user makes. A left click flips the flag and passes the new value to the
 * callback; setState() sets flag and text from outside without calling it. The full text is kept
 * apart from the label, which shows a shortened copy recomputed whenever text, theme or size
 * changes.
 */
#include "book_expand_click_widget.h"

#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "ui/custom_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int kBoxWidth = 126;
constexpr int kHeight = 44;
constexpr int kStartMargin = 8;
constexpr int kArrowSize = 25;

} // namespace

BookExpandClickWidget::BookExpandClickWidget(std::function<void(bool open)> onClick, const QString &text, bool open,
                                             QWidget *parent)
    : QWidget(parent), _onClick(std::move(onClick)), _text(text), _open(open)
{
    setFixedSize(kStartMargin + kBoxWidth, kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kStartMargin, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("bookExpandClickText"));
    _label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _label->setMinimumWidth(0);
    row->addWidget(_label, 0, Qt::AlignVCenter);
    auto *arrow = new CustomWlImage(DesktopImages::commonDropdown(), QSize(kArrowSize, kArrowSize), this);
    arrow->setObjectName(QStringLiteral("bookExpandClickArrow"));
    arrow->setMirrorInRightToLeft(true);
    _arrow = arrow;
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    applyLook();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &BookExpandClickWidget::applyLook);
}

// Needs both the label and the arrow, so the constructor calls it only after creating them.
// Eliding comes last because it measures with the font set here.
void BookExpandClickWidget::applyLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const TextStyle style = theme.primaryTextTheme[int(TextRole::bodyMedium)].value_or(TextStyle{}).withSize(15);
    _label->setFont(style.toFont());
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])));
    _label->setPalette(palette);
    static_cast<CustomWlImage *>(_arrow)->setTint(theme.tokens.iconAccentTint());
    elide();
}

void BookExpandClickWidget::elide()
{
    // 126 - 25 leaves 101 px for the text; a longer one ends in an ellipsis and moves in full to
    // the tooltip.
    const int room = kBoxWidth - kArrowSize;
    const QString shown = _label->fontMetrics().elidedText(_text, Qt::ElideRight, room);
    _label->setText(shown);
    _label->setMaximumWidth(room);
    _label->setToolTip(shown == _text ? QString() : _text);
}

void BookExpandClickWidget::setState(const QString &text, bool open)
{
    // Set ahead of the early return, since the flag can change while the text stays the same.
    _open = open;
    if (text == _text)
        return;
    _text = text;
    elide();
}

void BookExpandClickWidget::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would go on to the parent, and the release would then not arrive here.
    event->accept();
}

void BookExpandClickWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    _open = !_open;
    update();
    if (_onClick)
        _onClick(_open);
}

void BookExpandClickWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}
