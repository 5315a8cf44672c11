/*
 * Shows the about card, a framed box filled from a view model that each card registers for itself.
 * The constructor lays out the scroll area and the OK footer, fills the card from cached data and
 * then asks for fresh data. Changes of the observed values and the end of the request lead to
 * rebuild(), which sizes the card, throws the old content away and lays it out again. cardResized
 * tells the draggable panel made by open() to follow the new size. A tap outside does not close
 * the card but flashes its frame, which paintEvent() draws.
 */
#include "business/settings/widgets/settings_about_widget.h"

#include "business/settings/about_view_model.h"
#include "foundation/languages/message_tables.h"
#include "foundation/extensions/color_utils.h"
#include "ui/custom_images.h"
#include "ui/custom_scroll_bar_theme.h"
#include "ui/desktop_controls.h"
#include "ui/overlay_host.h"
#include "ui/position_changeable_by_dragging_widget.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"
#include "state/app_images.h"

#include <ravlen_mds/util/clock.h>
#include <themes/qt_theme.h>
#include <themes/text_styles.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor token(ThemeColor color) { return QtTheme::qColor(QtTheme::instance().tokens()[color]); }
QColor control(ControlColor color) { return QtTheme::qColor(QtTheme::instance().theme().controls[color]); }

// Missing and empty text count the same. _subtractedHeight() and rebuild() both use this test, so
// the card's height matches the lines that are laid out.
bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// A given family replaces the label's whole font, not just the family name; without one the
// current font is kept. The size is at least 1, since a small scale could round it to 0, which
// QFont does not accept.
void styleText(QLabel *label, double pixelSize, const QColor &color, const QString &family = {})
{
    QFont font = label->font();
    if (!family.isEmpty())
        font = TextStyle::familyOnly(family).toFont();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

QLabel *line(const QString &text, double pixelSize, const QColor &color, const QString &name, QWidget *parent,
             const QString &family = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    styleText(label, pixelSize, color, family);
    return label;
}

} // namespace

// The scale is read once, so all of this card's measurements share one factor.
SettingsAboutWidget::SettingsAboutWidget(QWidget *parent) : QFrame(parent), _scale(ScaleNum::scale(1.0))
{
    setObjectName(QStringLiteral("settings-about"));
    // The object's address makes the tag unique among live cards, so two cards do not share a view
    // model. An address can be reused later, which is why the destructor removes the entry.
    _tag = QStringLiteral("_aboutRequest") + QString::number(quintptr(this));
    _viewModel = ViewModelRegistry::instance().put(_tag, std::make_unique<AboutViewModel>());
    // One reply may trigger several rebuilds through these signals and the callback below. Each
    // starts from scratch with the current values, so repeating it does not add content twice.
    connect(&_viewModel->aboutEntity, &ObservableBase::changed, this, &SettingsAboutWidget::rebuild);
    connect(&_viewModel->replied, &ObservableBase::changed, this, &SettingsAboutWidget::rebuild);

    auto *outer = new QVBoxLayout(this);
    // Inside the frame's 5-pixel border and the inner box's 1-pixel line.
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings-about-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    CustomScrollBarTheme::apply(scroll);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("settings-about-content"));
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    scroll->setWidget(_content);
    // setWidget turns the content's background on in the window colour; the card's own
    // scaffold colour must show through.
    _content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The footer lies outside the scroll area, so the OK button stays in view however long the
    // content is.
    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("settings-about-footer"));
    footer->setFixedHeight(px(kFooterHeight));
    footer->setStyleSheet(QStringLiteral("#settings-about-footer { background: %1; border-top: 1px solid %2; }")
                              .arg(token(ThemeColor::panelBg).name(QColor::HexArgb),
                                   token(ThemeColor::dividerLine).name(QColor::HexArgb)));
    auto *footerRow = new QHBoxLayout(footer);
    auto *ok = new QPushButton(translate(QStringLiteral("ok")), footer);
    ok->setObjectName(QStringLiteral("settings-about-ok"));
    const bool dark = QtTheme::instance().theme().isDark();
    const QColor buttonBg = dark ? token(ThemeColor::inputBg) : control(ControlColor::primaryButtonBg);
    QFont okFont = TextStyle::familyOnly(QStringLiteral("Trebuchet_MS")).toFont();
    okFont.setPixelSize(px(15));
    ok->setFont(okFont);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; "
                                     "padding: %3px %4px; }")
                          .arg(buttonBg.name(QColor::HexArgb), token(ThemeColor::textOnBrand).name(QColor::HexArgb),
                               QString::number(px(8)), QString::number(px(50))));
    connect(ok, &QPushButton::clicked, this, &SettingsAboutWidget::closeRequested);
    footerRow->addWidget(ok, 0, Qt::AlignCenter);
    outer->addWidget(footer);

    // Not in any layout: it floats over the content, and rebuild() places it and decides whether
    // it shows.
    _loading = new QLabel(QStringLiteral("\u25CC"), this);
    _loading->setObjectName(QStringLiteral("settings-about-loading"));
    _loading->setAlignment(Qt::AlignCenter);
    _loading->setFixedSize(20, 20);

    // The cache is loaded before the first rebuild, so the card opens with known data and already
    // has its size when open() reads it. That rebuild also needs the content layout and the
    // loading label, so it has to follow their creation.
    const bool haveCache = _viewModel->setAboutCacheData();
    rebuild();
    AboutViewModel::FetchArgs args;
    args.haveCache = haveCache;
    args.showLoading = false;
    args.showToast = false;
    QPointer<SettingsAboutWidget> self(this);
    // The reply can arrive after the card is closed, so the callback holds a QPointer and does
    // nothing once the card is gone.
    args.callBack = [self] {
        if (self)
            self->rebuild();
    };
    _viewModel->getAboutData(std::move(args));
}

SettingsAboutWidget::~SettingsAboutWidget()
{
    if (_viewModel) {
        disconnect(_viewModel, nullptr, this, nullptr);
        _viewModel->onCleanup();
    }
    // The registry took the view model over in put(), so its cleanup above has to come before the
    // entry is removed.
    ViewModelRegistry::instance().remove(_tag);
}

// Takes off 35 unscaled pixels for each contact line that is missing: with only email and phone
// present the result is 70. No information at all counts as four missing lines and gives 140.
int SettingsAboutWidget::_subtractedHeight(const std::optional<AboutInfoEntity> &info)
{
    const AboutInfoEntity none;
    const AboutInfoEntity &i = info ? *info : none;
    int subtracted = 0;
    for (const auto *text : {&i.email, &i.phone, &i.address, &i.desc})
        subtracted += present(*text) ? 0 : 35;
    return subtracted;
}

// Shown only when the settings are there and carry the flag as true; a missing flag counts as off.
bool SettingsAboutWidget::_showPoweredByWidget(const AboutEntity &entity)
{
    return entity.wlSettings && entity.wlSettings->flag("PowerBy").value_or(false);
}

// Scales and rounds to the nearest pixel: at a scale of 1.25, 15 becomes 18.75 and then 19.
int SettingsAboutWidget::px(double logical) const
{
    return int(std::lround(logical * _scale));
}

QSize SettingsAboutWidget::cardSize(const AboutEntity &entity) const
{
    // The missing lines are subtracted before scaling, so they shrink or grow with the rest of the
    // card.
    return {px(kWidth), px(kFullHeight - _subtractedHeight(entity.infoEntity))};
}

QWidget *SettingsAboutWidget::logoWidget(const AboutEntity &entity)
{
    const double width = WhiteLabelImages::logoWidth(100) * _scale;
    const double height = WhiteLabelImages::logoHeight(100) * _scale;
    const QString logo = entity.logo.value_or(QString());
    QWidget *picture = nullptr;
    // The prefix matches https as well. Anything else, including a missing logo, gets the
    // placeholder picture at the same size, so the layout below does not shift.
    if (logo.startsWith(QLatin1String("http"))) {
        CustomNetworkImage::Options options;
        options.address = logo;
        options.width = width;
        options.height = height;
        options.placeholderPath = QString::fromLatin1(kLogoPlaceholder);
        picture = new CustomNetworkImage(std::move(options), _content);
    } else {
        picture = new CustomWlImage(QString::fromLatin1(kLogoPlaceholder),
                                    QSize(int(std::lround(width)), int(std::lround(height))), _content);
    }
    picture->setObjectName(QStringLiteral("settings-about-logo"));
    return picture;
}

QWidget *SettingsAboutWidget::_poweredByWidget(const AboutEntity &entity)
{
    auto *row = new QWidget(_content);
    row->setObjectName(QStringLiteral("about-powered-by"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, px(10), 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addStretch(1);
    // The two trailing spaces make the gap before the logo, because the row's own spacing is 0.
    // The stretches on both sides keep the pair centred.
    rowLayout->addWidget(line(translate(QStringLiteral("powered_by_name")) + QStringLiteral("  "), px(12),
                              token(ThemeColor::secondaryText), QStringLiteral("about-powered-by-name"), row),
                         0, Qt::AlignBottom);
    CustomNetworkImage::Options options;
    options.address = entity.powerByLogo.value_or(QString());
    options.width = WhiteLabelImages::logoWidth(25) * _scale;
    options.height = WhiteLabelImages::logoHeight(25) * _scale;
    options.placeholderPath = DesktopImages::poweredByLogo();
    auto *logo = new CustomNetworkImage(std::move(options), row);
    logo->setObjectName(QStringLiteral("about-powered-by-logo"));
    rowLayout->addWidget(logo, 0, Qt::AlignBottom);
    rowLayout->addStretch(1);
    return row;
}

// Safe to repeat at any time after construction, but not from a handler of the content's own
// widgets, because it deletes them.
void SettingsAboutWidget::rebuild()
{
    if (!_viewModel)
        return;
    const AboutEntity entity = _viewModel->aboutEntity.value();
    const QSize card = cardSize(entity);
    // Compared before setFixedSize(), which resizes the widget at once and would make the two
    // sizes equal.
    const bool resized = card != size();
    setFixedSize(card);
    // takeAt() hands over the layout item but not its widget, so both are deleted. Spacers and
    // stretches have no widget, and deleting null does nothing.
    while (QLayoutItem *item = _contentLayout->takeAt(0)) {
        delete item->widget();  // never called from inside one of these labels
        delete item;
    }
    const AboutInfoEntity info = entity.infoEntity.value_or(AboutInfoEntity{});
    const QColor primary = token(ThemeColor::primaryText);
    _contentLayout->addSpacing(px(50));
    _contentLayout->addWidget(logoWidget(entity), 0, Qt::AlignHCenter);
    _contentLayout->addSpacing(px(20));
    _contentLayout->addWidget(line(info.website.value_or(QString()), px(16), primary, QStringLiteral("about-website"),
                                   _content, QStringLiteral("Roboto_Regular")));
    _contentLayout->addSpacing(px(20));
    auto *version = new AppVersionLabel(std::nullopt, Qt::AlignCenter, _content);
    version->setObjectName(QStringLiteral("about-version"));
    styleText(version, px(20), primary);
    _contentLayout->addWidget(version);
    _contentLayout->addSpacing(px(20));
    _contentLayout->addWidget(line(info.company.value_or(QString()), px(20), primary, QStringLiteral("about-company"),
                                   _content));
    _contentLayout->addSpacing(px(20));
    // The contact lines in display order, with the unscaled gap below and the margin at each side.
    // The pointers refer to the local copy in info, which outlives the loop. _subtractedHeight()
    // checks the same four fields, so a line added or removed here has to change there too.
    const struct {
        const std::optional<QString> *text;
        const char *name;
        int below;
        int sides;
    } contacts[] = {{&info.email, "about-email", 20, 0},
                    {&info.phone, "about-phone", 20, 0},
                    {&info.address, "about-address", 20, 50},
                    {&info.desc, "about-copyright", 10, 0}};
    for (const auto &contact : contacts) {
        // A missing line also drops the gap below it, in step with the smaller card.
        if (!present(*contact.text))
            continue;
        QLabel *label = line(**contact.text, px(14), token(ThemeColor::secondaryText),
                             QString::fromLatin1(contact.name), _content);
        label->setContentsMargins(px(contact.sides), 0, px(contact.sides), 0);
        _contentLayout->addWidget(label);
        _contentLayout->addSpacing(px(contact.below));
    }
    if (_showPoweredByWidget(entity))
        _contentLayout->addWidget(_poweredByWidget(entity));
    _contentLayout->addSpacing(px(15));
    // Takes up any spare height, so the content stays at the top of the card.
    _contentLayout->addStretch(1);
    // Visible until the view model reports a reply, even when cached data already fills the card.
    _loading->setVisible(!_viewModel->replied.value());
    // Centred in the area above the footer: in a card of 400 by 300 with a footer of 60, the
    // 20-pixel label lands at (190, 110).
    _loading->move((width() - _loading->width()) / 2, (height() - px(kFooterHeight) - _loading->height()) / 2);
    _loading->raise();
    update();
    // Sent last, when the new content is in place. During construction nobody is connected yet, so
    // open() reads the size directly.
    if (resized)
        emit cardResized(card);
}

void SettingsAboutWidget::onOutsideTap()
{
    // Further taps during a flash are ignored, so they neither restart nor lengthen it.
    if (_highlight)
        return;
    _highlight = true;
    update();
    QPointer<SettingsAboutWidget> self(this);
    QTimer::singleShot(kHighlightMs, this, [self] {
        if (!self)
            return;
        self->_highlight = false;
        self->update();
    });
}

void SettingsAboutWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The framed box: a 5-pixel frame with radius 5, then the inner box in the scaffold colour
    // with a 1-pixel line; a highlight turns the frame to the brand colour and the line to its
    // inverse.
    QColor frame = token(ThemeColor::borderDefault);
    // Reduces the border colour to 60 percent of its own opacity; the highlight colour set below
    // is not reduced.
    frame.setAlphaF(frame.alphaF() * 0.6);
    if (_highlight)
        frame = token(ThemeColor::brandPrimary);
    const QColor shadow = control(ControlColor::shadow);
    p.setPen(QPen(frame, 5));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an inset of half its width, 2.5, keeps the 5-pixel stroke
    // within the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    p.setPen(QPen(_highlight ? ColorUtils::getColorInverse(shadow) : shadow, 1));
    p.setBrush(token(ThemeColor::scaffoldBg));
    // An inset of 5.5 puts the 1-pixel line between 5 and 6 pixels from the edge, right inside the
    // frame. The outer layout's margin of 6 starts where this line ends, so child widgets do not
    // cover it.
    p.drawRect(QRectF(rect()).adjusted(5.5, 5.5, -5.5, -5.5));
}

OverlayDialog *SettingsAboutWidget::open(QWidget *window)
{
    OverlayHost *host = window ? OverlayHost::of(window) : OverlayHost::current();
    if (!host)
        return nullptr;
    // The constructor has already fixed the card's size, so its width and height can be used below
    // before it is shown.
    auto *about = new SettingsAboutWidget;
    QPointer<SettingsAboutWidget> card(about);
    PositionChangeableByDraggingWidget::Options options;
    options.child = about;
    options.childWidth = about->width();
    options.childHeight = about->height();
    // Centred across the window, 56 below its top (both at the interface scale).
    options.initialStart = (host->window()->width() - about->width()) / 2.0;
    options.initialTop = about->px(56);
    // A tap beside the card flashes it; the card stays open.
    options.onOutsideTap = [card](bool inside) {
        if (!inside && card)
            card->onOutsideTap();
    };
    auto *panel = new PositionChangeableByDraggingWidget(std::move(options));
    panel->setObjectName(QStringLiteral("settings-about-panel"));
    // A reply may add or remove contact lines after opening; the panel has to learn the new size
    // to keep treating the right area as the card.
    connect(about, &SettingsAboutWidget::cardResized, panel,
            [panel](QSize size) { panel->setChildSize(size); });
    OverlayDialog *dialog = host->openDialog(panel, false);
    // The panel fills the overlay because it places the card itself, from the start and top given
    // above. The transparent barrier leaves the window behind it undimmed.
    dialog->setPlacement(OverlayDialog::Placement::fill);
    dialog->setBarrierColor(Qt::transparent);
    connect(about, &SettingsAboutWidget::closeRequested, dialog, [dialog] { dialog->done(0); });
    return dialog;
}
