/*
 * Draws a symbol's icon with fallbacks: first the group of one or two images, then the second
 * address alone, then a coloured dot. Failure of the group's first image moves the icon on from
 * the group, while an empty address skips its step at once. The dot's colour comes from the
 * security type under one protocol and otherwise from whole words in the symbol's type and group
 * names.
 */
#include "business/market_watch_controls/widgets/market_watch_symbol_icon.h"

#include "ui/custom_images.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

namespace {

// Unscaled sizes, multiplied by ScaleNum where they are used. The pair radius is half the inner
// size, which makes the shadows circles.
constexpr double kIconSize = 20;
constexpr double kPairInnerSize = 14;
constexpr double kPairRadius = 7;
constexpr double kDotSize = 7;

CustomNetworkImage *networkImage(const QString &address, double size, QWidget *parent, QWidget *substitute = nullptr)
{
    CustomNetworkImage::Options options;
    options.address = address;
    // Icons fetched by the resolved IP address are still checked against the host's name.
    options.peerVerifyName = SymbolImage::iconVerifyName(address);
    options.width = size;
    options.height = size;
    options.placeholderPath = WhiteLabelImages::commonCircleIcon();
    options.substitute = substitute;
    return new CustomNetworkImage(std::move(options), parent);
}

// The asset-class dot, centred in its square; its colour follows the live theme.
class AssetDot final : public QWidget
{
public:
    // Image data and words are copied, so painting does not depend on the SymbolModel staying
    // alive.
    AssetDot(const SymbolImage &image, const QString &words, QWidget *parent)
        : QWidget(parent), _image(image), _words(words)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RavlenMarketWatchTheme &theme = SkinService::instance().currentTheme().marketWatch;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MarketWatchSymbolIcon::assetColor(_image, _words, theme, AppConfigs::instance().protocol()));
        const double d = ScaleNum::scale(kDotSize);
        painter.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }

private:
    SymbolImage _image;
    QString _words;
};

QString wordsOf(const SymbolModel &model)
{
    // Patterns are lower case and match whole words, so the text is lowered and the two parts are
    // kept apart by a space: "CFD" and "Metals" become "cfd metals", where "metals" is found. A
    // missing part counts as empty.
    return (model.secTypeStr.value_or(QString()) + QLatin1Char(' ') + model.symbolGroup.value_or(QString())).toLower();
}

} // namespace

SymbolGroupImage::SymbolGroupImage(const SymbolModel &model, double size, double innerSize, double radius,
                                   QWidget *parent)
    : QWidget(parent), _single(model.symbolImage.isSingleIcon), _innerSize(innerSize), _radius(radius)
{
    // Rounded up so that a fractional scaled size still fits: 17.5 becomes 18.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    const SymbolImage &image = model.symbolImage;
    if (_single) {
        _first = networkImage(image.firstIconUrl, size, this);
        _first->move(0, 0);
        return;
    }
    const int inner = int(std::ceil(innerSize));
    _first = networkImage(image.firstIconUrl, innerSize, this);
    _second = networkImage(image.secondIconUrl, innerSize, this);
    // Circular images: a mask clips the image and its placeholder alike.
    for (CustomNetworkImage *part : {_first, _second})
        part->setMask(QRegion(0, 0, inner, inner, QRegion::Ellipse));
    // The first image sits at the top start corner and the second at the bottom end corner. With
    // 20 and 14 the offset is 6, so they overlap by 8 each way and the second is raised on top.
    // Right-to-left layouts swap the horizontal places only.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    _first->move(rtl ? side - inner : 0, 0);
    _second->move(rtl ? 0 : side - inner, side - inner);
    _second->raise();
}

void SymbolGroupImage::paintEvent(QPaintEvent *)
{
    // A single icon has no second image, so this return must come before the loop over both.
    if (_single)
        return;
    // The faint shadow under each image of the pair.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (CustomNetworkImage *part : {_first, _second}) {
        // Child widgets paint over their parent, so mainly a 0.75 rim shows around each image. A
        // 14 wide image gives a 15.5 box with radius 7.75, again a circle.
        const QRectF box = QRectF(part->geometry()).adjusted(-0.75, -0.75, 0.75, 0.75);
        painter.setBrush(QColor(128, 128, 128, 40));
        painter.drawRoundedRect(box, _radius + 0.75, _radius + 0.75);
    }
}

MarketWatchSymbolIcon::MarketWatchSymbolIcon(const SymbolModel &model, QWidget *parent)
    : QWidget(parent), _image(model.symbolImage), _words(wordsOf(model))
{
    const int side = int(std::ceil(ScaleNum::scale(kIconSize)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    if (_image.firstIconUrl.isEmpty()) {
        secondImageOrDot();
        return;
    }
    // The group's first image is the load of the first address (decoded at 20 for one icon, 14
    // for a pair, times the pixel ratio): while it loads and once loaded the group shows.
    _group = new SymbolGroupImage(model, ScaleNum::scale(kIconSize), ScaleNum::scale(kPairInnerSize),
                                  ScaleNum::scale(kPairRadius), this);
    _showing = Showing::group;
    // A load may already have failed inside the group's constructor, before anything could listen
    // to its signal, so the state is checked before connecting.
    if (_group->firstImage()->hasFailed()) {
        secondImageOrDot();
        return;
    }
    connect(_group->firstImage(), &CustomNetworkImage::failed, this, [this] { secondImageOrDot(); });
}

void MarketWatchSymbolIcon::secondImageOrDot()
{
    // The group is hidden and not deleted, because this can run inside the failed signal of the
    // group's own first image.
    if (_group)
        _group->hide();
    if (_image.secondIconUrl.isEmpty()) {
        showDot();
        return;
    }
    // The dot goes along as the image's substitute, so the last fallback is handed over together
    // with the second address.
    auto *dot = new AssetDot(_image, _words, nullptr);
    _secondImage = networkImage(_image.secondIconUrl, width(), this, dot);
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly; showDot calls show() for the same reason.
    _secondImage->setVisible(true);
    _showing = Showing::secondImage;
}

void MarketWatchSymbolIcon::showDot()
{
    if (!_dot) {
        _dot = new AssetDot(_image, _words, this);
        _dot->setGeometry(rect());
    }
    _dot->show();
    _showing = Showing::dot;
}

QColor MarketWatchSymbolIcon::assetColor(const SymbolModel &model, const RavlenMarketWatchTheme &theme,
                                         ServerVersion protocol)
{
    return assetColor(model.symbolImage, wordsOf(model), theme, protocol);
}

QColor MarketWatchSymbolIcon::assetColor(const SymbolModel &model, const RavlenMarketWatchTheme &theme)
{
    return assetColor(model, theme, AppConfigs::instance().protocol());
}

QColor MarketWatchSymbolIcon::assetColor(const SymbolImage &image, const QString &words,
                                         const RavlenMarketWatchTheme &theme, ServerVersion protocol)
{
    using mds::SecurityType;
    const auto color = [](Argb argb) { return QColor::fromRgba(argb); };
    // Only this protocol trusts the security type. Types not listed, and CFDs with a subtype other
    // than 5, 2 or 1, fall through to the words below.
    if (protocol == ServerVersion::Ravlen) {
        switch (image.secType) {
        case SecurityType::FOR:
        case SecurityType::NDF:
        case SecurityType::PhysicalForex:
        case SecurityType::FXSwap:
        case SecurityType::FXForward:
            return color(theme.forexColor);
        case SecurityType::Metals:
            return color(theme.metalColor);
        case SecurityType::Crypto:
            return color(theme.cryptoColor);
        case SecurityType::CFD:
            if (image.secSubType == 5)
                return color(theme.forexColor);
            if (image.secSubType == 2)
                return color(theme.cryptoColor);
            if (image.secSubType == 1)
                return color(theme.indexColor);
            break;
        default:
            break;
        }
    }
    // The patterns are compiled once and shared by later calls. Each rule holds a pointer to a
    // theme member and not a colour, so the theme passed in decides the result.
    static const struct {
        QRegularExpression pattern;
        Argb RavlenMarketWatchTheme::*color;
    } rules[] = {
        {QRegularExpression(QStringLiteral("\\b(energy|energies|oil|gas)\\b")), &RavlenMarketWatchTheme::energyColor},
        {QRegularExpression(QStringLiteral("\\b(metal|metals)\\b")), &RavlenMarketWatchTheme::metalColor},
        {QRegularExpression(QStringLiteral("\\b(crypto|cryptos|cryptocurrency)\\b")),
         &RavlenMarketWatchTheme::cryptoColor},
        {QRegularExpression(QStringLiteral("\\b(index|indices|indexes)\\b")), &RavlenMarketWatchTheme::indexColor},
        {QRegularExpression(QStringLiteral("\\b(fx|forex)\\b")), &RavlenMarketWatchTheme::forexColor},
    };
    // The first matching rule wins, so the order matters: "oil index" gets the energy colour, not
    // the index one. Whole words are needed, so "gasoline" does not match "gas", and text without
    // a match gets the flat colour.
    for (const auto &rule : rules)
        if (rule.pattern.match(words).hasMatch())
            return color(theme.*rule.color);
    return color(theme.flatColor);
}
