/*
 * Draws a foldable block of order options and writes each choice into the item the order is built
 * from. The constructor reads the two items once; after that the widget keeps its own copy of the
 * choices, and data flows only from a tap to the copy and the item, so a later outside change to
 * an item does not show here. Each tap ends in refresh, which redraws colours, icons, marks and
 * the fold from that copy. Texts are set apart from this, in retranslate, when the language
 * changes.
 */
#include "business/place_orders/widgets/order_options_widget.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/tap_line.h"
#include "foundation/languages/message_tables.h"
#include "state/app_images.h"
#include "themes/qt_theme.h"
#include "themes/skin_service.h"
#include "ui/custom_images.h"
#include "ui/desktop_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using mds::TimeInForce;

namespace {

constexpr int kHeaderHeight = 32;
constexpr int kIconSize = 20;
constexpr int kChoiceGap = 8;
// The execution destination the pools put into every new order.
const QString kDestination = QStringLiteral("ZOZE");

// The colour is written with its alpha first, so an opaque 336699 becomes "color: #ff336699;". The
// comparison skips labels whose colour is unchanged, since refresh runs on each tap and setting a
// style sheet makes Qt style the widget again.
void setTextColor(QLabel *label, Argb color)
{
    // A style sheet of its own: the application's sheet would win over a palette colour.
    const QString sheet = QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name(QColor::HexArgb));
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

} // namespace

OrderOptionsWidget::OrderOptionsWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    // Without an item the duration stays na and neither circle is marked. The taps still work
    // then, but change only the widget.
    if (_options.tifModel)
        _tif = timeInForceOf(_options.tifModel->content);
    if (_options.partialFillsModel) {
        bool ok = false;
        // Missing content counts as "0". Only the number 1 ticks the box: " 1 " does, while "2",
        // an empty text or "yes" leave it clear.
        const int value = _options.partialFillsModel->content.value_or(QStringLiteral("0")).trimmed().toInt(&ok);
        _partFill = ok && value == 1;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new TapLine([this] { toggleExpanded(); }, this);
    header->setObjectName(QStringLiteral("optionsHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    _headerLabel = new QLabel(header);
    headerRow->addWidget(_headerLabel);
    headerRow->addStretch(1);
    _headerIcon = new CustomWlImage(DesktopImages::commonExpandDown(), QSize(kIconSize, kIconSize), header);
    headerRow->addWidget(_headerIcon);
    _header = header;
    column->addWidget(header);

    _body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(kChoiceGap);

    auto *durationLine = new QHBoxLayout;
    durationLine->setSpacing(0);
    _durationLabel = new QLabel(_body);
    _durationLabel->setFixedWidth(kLabelWidth);
    durationLine->addWidget(_durationLabel, 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(kChoiceGap);
    // Builds one tappable row out of a mark and a label. The label is created here and handed back
    // through the reference, so the member passed as text is null until this has run.
    const auto choiceRow = [this, choices](std::function<void()> onTap, QWidget *mark, QLabel *&text,
                                           const char *name) {
        auto *line = new TapLine(std::move(onTap), _body);
        line->setObjectName(QLatin1String(name));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // The marks are created without a parent; from here on the line owns them and deletes them
        // with itself.
        mark->setParent(line);
        row->addWidget(mark);
        text = new QLabel(line);
        row->addWidget(text);
        row->addStretch(1);
        choices->addWidget(line);
        return line;
    };
    // Both circles start unselected whatever the item holds; the refresh at the end of the
    // constructor marks the right one.
    _gtcMark = new CustomWlImage(DesktopImages::commonCircularUnselected(), QSize(kMarkSize, kMarkSize));
    _gtcRow = choiceRow([this] { chooseGtc(); }, _gtcMark, _gtcText, "gtcChoice");
    _iocMark = new CustomWlImage(DesktopImages::commonCircularUnselected(), QSize(kMarkSize, kMarkSize));
    _iocRow = choiceRow([this] { chooseIoc(); }, _iocMark, _iocText, "iocChoice");
    _partBox = new DesktopCheckboxIcon(_partFill, kMarkSize);
    _partRow = choiceRow([this] { togglePartialFills(); }, _partBox, _partText, "partialFillsChoice");
    durationLine->addLayout(choices, 1);
    bodyColumn->addLayout(durationLine);

    auto *marketLine = new QHBoxLayout;
    marketLine->setSpacing(0);
    _marketLabel = new QLabel(_body);
    _marketLabel->setFixedWidth(kLabelWidth);
    marketLine->addWidget(_marketLabel);
    _destination = new QLabel(kDestination, _body);
    _destination->setObjectName(QStringLiteral("executionDestination"));
    marketLine->addWidget(_destination, 1);
    bodyColumn->addLayout(marketLine);
    column->addWidget(_body);

    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, &OrderOptionsWidget::retranslate);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &OrderOptionsWidget::refresh);
    // The labels above were made without text, and the body was not yet hidden. These two calls
    // supply the first texts and the folded look.
    retranslate();
    refresh();
}

// Only the first character counts: "3" and "35" both read as 3, while "7" and " 1" give na.
TimeInForce OrderOptionsWidget::timeInForceOf(const std::optional<QString> &content)
{
    if (!content || content->isEmpty())
        return TimeInForce::na;
    const QChar first = content->at(0);
    // The range check comes before the cast, so no number outside 0 to 4 is turned into a
    // TimeInForce.
    if (first < QLatin1Char('0') || first > QLatin1Char('4'))
        return TimeInForce::na;
    return TimeInForce(first.unicode() - u'0');
}

bool OrderOptionsWidget::gtcShown() const
{
    return _tif == TimeInForce::GTC;
}

bool OrderOptionsWidget::iocShown() const
{
    return _tif == TimeInForce::IOC;
}

void OrderOptionsWidget::toggleExpanded()
{
    _innerShow = !_innerShow;
    refresh();
    // Told last, so a listener that measures or lays out the form already finds the body shown or
    // hidden.
    if (_options.onExpandChanged)
        _options.onExpandChanged(_innerShow);
}

// The copy drives the marks and the item carries the choice into the order, so both have to change
// together. The text written must be one that timeInForceOf reads back as the same duration, or a
// rebuilt block would show another choice. A second tap keeps the choice; there is no way back to
// unset.
void OrderOptionsWidget::chooseGtc()
{
    _tif = TimeInForce::GTC;
    if (_options.tifModel)
        _options.tifModel->content = QStringLiteral("1");
    refresh();
}

void OrderOptionsWidget::chooseIoc()
{
    _tif = TimeInForce::IOC;
    if (_options.tifModel)
        _options.tifModel->content = QStringLiteral("3");
    refresh();
}

// Independent of the duration: the box can be ticked with either choice or with none. Clearing it
// writes "0" and does not empty the item.
void OrderOptionsWidget::togglePartialFills()
{
    _partFill = !_partFill;
    if (_options.partialFillsModel)
        _options.partialFillsModel->content = _partFill ? QStringLiteral("1") : QStringLiteral("0");
    refresh();
}

// The destination is missing here because it is a fixed code, not a translated word.
void OrderOptionsWidget::retranslate()
{
    _headerLabel->setText(translate(QStringLiteral("options")));
    _durationLabel->setText(translate(QStringLiteral("duration")));
    _gtcText->setText(translate(QStringLiteral("gtc")));
    _iocText->setText(translate(QStringLiteral("ioc")));
    _partText->setText(translate(QStringLiteral("allow_partial_fills")));
    _marketLabel->setText(translate(QStringLiteral("behavior_type_market")));
}

// Redraws everything from the fold, the duration and the tick, and fetches the theme anew on each
// call. That is why the taps and the theme signal can share it, and calling it again with nothing
// changed is harmless.
void OrderOptionsWidget::refresh()
{
    const RavlenTheme &tokens = SkinService::instance().currentTheme().tokens;
    setTextColor(_headerLabel, tokens[ThemeColor::textMuted]);
    for (QLabel *label : {_durationLabel, _marketLabel})
        setTextColor(label, tokens[ThemeColor::secondaryText]);
    for (QLabel *label : {_gtcText, _iocText, _partText, _destination})
        setTextColor(label, tokens[ThemeColor::primaryText]);
    _headerIcon->setPath(_innerShow ? DesktopImages::commonExpandUp() : DesktopImages::commonExpandDown());
    _body->setVisible(_innerShow);
    const auto mark = [&tokens](CustomWlImage *image, bool selected) {
        image->setPath(selected ? DesktopImages::commonCircularSelected() : DesktopImages::commonCircularUnselected());
        // An unselected circle has its tint removed, otherwise it would keep the accent colour
        // from when it was selected.
        image->setTint(selected ? std::optional<quint32>(tokens.iconAccentTint()) : std::nullopt);
    };
    mark(_gtcMark, gtcShown());
    mark(_iocMark, iocShown());
    _partBox->setTicked(_partFill);
}
