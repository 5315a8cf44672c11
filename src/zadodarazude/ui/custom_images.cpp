#include "ui/custom_images.h"

#include "foundation/utils/app_assets.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

QImage decode(QIODevice *device, const QByteArray &format, QSize decodeSize)
{
    QImageReader reader(device, format);
    reader.setAutoTransform(true);
    if (decodeSize.isValid() && !decodeSize.isEmpty()) {
        QSize natural = reader.size();
        if (natural.isValid() && !natural.isEmpty()) {
            natural.scale(decodeSize, Qt::KeepAspectRatio);
            reader.setScaledSize(natural);
        } else {
            reader.setScaledSize(decodeSize);
        }
    }
    return reader.read();
}

// The size to decode so that only one of width and height decides it (the other follows the
// image's aspect): a very large value on the open side.
QSize openSide(QSize size)
{
    if (size.width() > 0 && size.height() <= 0)
        return {size.width(), 1 << 20};
    if (size.height() > 0 && size.width() <= 0)
        return {1 << 20, size.height()};
    return size;
}

QString sizeKey(QSize size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QRectF fitted(QSizeF image, const QRectF &box)
{
    if (image.isEmpty())
        return {};
    image.scale(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(image.width() / 2, image.height() / 2), image);
}

QImage tinted(const QImage &image, quint32 argb)
{
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.rect(), QColor::fromRgba(argb));
    return copy;
}

} // namespace

ImageCache &ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

QImage ImageCache::asset(const QString &path, QSize decodeSize)
{
    const QString key = path + QLatin1Char('@') + sizeKey(decodeSize);
    if (const auto found = _assets.constFind(key); found != _assets.constEnd())
        return *found;
    QString file = AppAssets::path(path);
    if (file.isEmpty() && path.endsWith(QLatin1String(".png")))
        file = AppAssets::path(path.chopped(4) + QStringLiteral(".svg"));
    QImage image;
    if (!file.isEmpty()) {
        QFile device(file);
        if (device.open(QIODevice::ReadOnly))
            image = decode(&device, {}, decodeSize);
    }
    _assets.insert(key, image);
    return image;
}

std::optional<QImage> ImageCache::network(const QString &key) const
{
    const auto found = _network.constFind(key);
    if (found == _network.constEnd())
        return std::nullopt;
    return *found;
}

QNetworkAccessManager &ImageCache::network()
{
    if (!_manager)
        _manager = new QNetworkAccessManager;  // lives for the process
    return *_manager;
}

void ImageCache::clear()
{
    _assets.clear();
    _network.clear();
    _networkDecodes = 0;
}

CustomWlImage::CustomWlImage(const QString &path, QSize size, QWidget *parent) : QWidget(parent), _path(path)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CustomWlImage::setPath(const QString &path)
{
    if (_path == path)
        return;
    _path = path;
    update();
}

void CustomWlImage::setTint(std::optional<quint32> argb)
{
    _tint = argb;
    update();
}

void CustomWlImage::setMirrorInRightToLeft(bool mirror)
{
    _mirror = mirror;
    update();
}

void CustomWlImage::setDrawSize(QSizeF size)
{
    _drawSize = size;
    update();
}

bool CustomWlImage::hasImage() const
{
    return !getImageProvider(_path, (QSizeF(size()) * devicePixelRatioF()).toSize()).isNull();
}

QImage CustomWlImage::getImageProvider(const QString &path, QSize decodeSize)
{
    return ImageCache::instance().asset(path, decodeSize);
}

void CustomWlImage::paintEvent(QPaintEvent *)
{
    QImage image = getImageProvider(_path, (QSizeF(size()) * devicePixelRatioF()).toSize());
    if (image.isNull())
        return;
    if (_tint)
        image = tinted(image, *_tint);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_mirror && layoutDirection() == Qt::RightToLeft) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    const QSizeF box = drawSize();
    const QRectF area(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    painter.drawImage(fitted(image.deviceIndependentSize(), area), image);
}

QSize CustomNetworkImage::decodeSize(std::optional<double> width, std::optional<double> height,
                                     double devicePixelRatio)
{
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int w = width && *width > 0 ? int(std::ceil(*width * ratio)) : 0;
    // The height decides only when no width is given.
    const int h = !width && height && *height > 0 ? int(std::ceil(*height * ratio)) : 0;
    return {w, h};
}

CustomNetworkImage::CustomNetworkImage(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _placeholder(nullptr)
{
    const QSize box(int(std::ceil(_options.width.value_or(0))), int(std::ceil(_options.height.value_or(0))));
    if (box.width() > 0)
        setFixedWidth(box.width());
    if (box.height() > 0)
        setFixedHeight(box.height());
    _placeholder = new CustomWlImage(_options.placeholderPath, box.expandedTo(QSize(1, 1)), this);
    _placeholder->setTint(_options.placeholderTint);
    if (_options.substitute) {
        _options.substitute->setParent(this);
        _options.substitute->hide();
    }
    const QString &address = _options.address;
    if (!address.startsWith(QLatin1String("http"))) {
        fail();
        return;
    }
    show(Showing::placeholder);
    const bool vector = address.endsWith(QLatin1String(".svg"));
    const QSize decode = vector ? QSize(box.width(), box.height())
                                : openSide(decodeSize(_options.width, _options.height, devicePixelRatioF()));
    const QString cacheKey = address + QLatin1Char('@') + sizeKey(decode);
    if (const auto cached = ImageCache::instance().network(cacheKey)) {
        _image = *cached;
        show(_image.isNull() ? (_options.substitute ? Showing::substitute : Showing::placeholder) : Showing::image);
        return;
    }
    fetch(cacheKey, decode);
}

void CustomNetworkImage::fetch(const QString &cacheKey, QSize decodeAt)
{
    const QUrl url(_options.address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        fail();
        return;
    }
    QNetworkReply *reply = ImageCache::instance().network().get(QNetworkRequest(url));
    _reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, cacheKey, decodeAt] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            fail();
            return;
        }
        QByteArray body = reply->readAll();
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        QImage image = decode(&buffer, {}, decodeAt);
        ImageCache::instance().countNetworkDecode();
        if (image.isNull()) {
            fail();
            return;
        }
        ImageCache::instance().storeNetwork(cacheKey, image);
        _image = image;
        show(Showing::image);
        emit loaded();
    });
}

CustomNetworkImage::~CustomNetworkImage()
{
    // abort() finishes the reply at once: it must not reach this half-destroyed widget.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
}

void CustomNetworkImage::fail()
{
    _failed = true;
    show(_options.substitute ? Showing::substitute : Showing::placeholder);
    emit failed();
}

void CustomNetworkImage::show(Showing showing)
{
    _showing = showing;
    _placeholder->setVisible(showing == Showing::placeholder);
    if (_options.substitute) {
        _options.substitute->setVisible(showing == Showing::substitute);
        _options.substitute->setGeometry(rect());
    }
    update();
}

void CustomNetworkImage::paintEvent(QPaintEvent *)
{
    if (_showing != Showing::image || _image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(_image.deviceIndependentSize(), rect()), _image);
}
