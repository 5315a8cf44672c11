/*
 * Decodes pictures from the terminal's assets and from the web, caches them in one process-wide
 * store, and paints them fitted and centred. Asset images are looked up at paint time by path and
 * pixel size, so changing a path only needs a repaint. A network image settles its state in the
 * constructor: it fails, takes a cached picture, or starts a download whose body is gathered in
 * pieces, checked, decoded, stored and then shown. Until then, or after a failure, a child widget
 * is visible in its place.
 */
#include "ui/custom_images.h"

#include "foundation/utils/app_assets.h"
#include "foundation/utils/log.h"
#include "themes/qt_theme.h"

#include <ravlen_mds/communication/tls_settings.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// An empty format lets the reader detect it from the content. A 200 x 100 image asked to fit 50 x
// 50 is decoded at 50 x 25; an empty decodeSize keeps the natural size.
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
            // With no size in the header there is no aspect to keep, so the requested size is used
            // as it is.
            reader.setScaledSize(decodeSize);
        }
    }
    return reader.read();
}

// The size to decode so that only one of width and height decides it (the other follows the
// image's aspect): a very large value on the open side.
QSize openSide(QSize size)
{
    // A width of 80 gives 80 x 1048576; fitting a 200 x 100 image into that yields 80 x 40, so the
    // width alone decides.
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

// A 200 x 100 image in a 60 x 60 box becomes 60 x 30, starting 15 below the top. An empty image
// gives an empty rectangle.
QRectF fitted(QSizeF image, const QRectF &box)
{
    if (image.isEmpty())
        return {};
    image.scale(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(image.width() / 2, image.height() / 2), image);
}

// Source-in takes the colour from the tint and the coverage from the image, so a half-transparent
// edge stays half-transparent. Works on a copy: the cached image must stay untinted for other
// users.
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
    // Built from the requested path, so a picture found through the ".svg" fallback is still
    // cached under its ".png" name.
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
    // A null image is stored too: a missing asset is not searched for again until clear().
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

// Widgets already showing a network image keep their own copy, and the network manager stays
// alive.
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

void CustomWlImage::followTheme(std::function<QString()> source)
{
    if (!source)
        return;
    // Must come before the connect below, which moves source away. The empty check above matters
    // because calling an empty std::function throws.
    setPath(source());
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this, source = std::move(source)] { setPath(source()); });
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
    // Uses the same size as paintEvent(), so the decode made here is the one the next paint finds
    // in the cache.
    return !getImageProvider(_path, (QSizeF(size()) * devicePixelRatioF()).toSize()).isNull();
}

QImage CustomWlImage::getImageProvider(const QString &path, QSize decodeSize)
{
    return ImageCache::instance().asset(path, decodeSize);
}

void CustomWlImage::paintEvent(QPaintEvent *)
{
    // Decoded in device pixels to stay sharp: a 14 x 14 widget at a ratio of 1.5 asks for 21 x 21.
    QImage image = getImageProvider(_path, (QSizeF(size()) * devicePixelRatioF()).toSize());
    if (image.isNull())
        return;
    if (_tint)
        image = tinted(image, *_tint);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_mirror && layoutDirection() == Qt::RightToLeft) {
        // Shifting by the width and then flipping maps x to width - x: in a 20 wide widget, 5
        // lands on 15.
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
    // A width of 40 at a ratio of 1.5 gives {60, 0}. A width that is present but not positive
    // still shuts out the height, giving {0, 0}.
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
    // Reparenting hands the substitute's lifetime to this widget.
    if (_options.substitute) {
        _options.substitute->setParent(this);
        _options.substitute->hide();
    }
    const QString &address = _options.address;
    if (!address.startsWith(QLatin1String("http"))) {
        // Emits failed() before the caller can connect to it; after construction, hasFailed() is
        // how to find out.
        fail();
        return;
    }
    show(Showing::placeholder);
    const bool vector = address.endsWith(QLatin1String(".svg"));
    // A 40 x 30 box at a ratio of 2 asks for 40 x 30 from an ".svg" address, but 80 x 1048576 from
    // a raster. The size is part of the cache key, so each size is stored separately.
    const QSize decode = vector ? QSize(box.width(), box.height())
                                : openSide(decodeSize(_options.width, _options.height, devicePixelRatioF()));
    const QString cacheKey = address + QLatin1Char('@') + sizeKey(decode);
    // A cache hit shows the picture without emitting loaded().
    if (const auto cached = ImageCache::instance().network(cacheKey)) {
        _image = *cached;
        show(_image.isNull() ? (_options.substitute ? Showing::substitute : Showing::placeholder) : Showing::image);
        return;
    }
    fetch(cacheKey, decode);
}

QImage CustomNetworkImage::decodeBody(const QByteArray &body, QSize decodeAt, QString *refusal)
{
    const auto refuse = [refusal](const QString &reason) {
        if (refusal)
            *refusal = reason;
        return QImage();
    };
    QByteArray bytes = body;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // canRead() looks at the header only: a page or a script never reaches a decoder.
    if (!reader.canRead())
        return refuse(QStringLiteral("not an image"));
    const bool vector = reader.format().startsWith("svg");
    const QSize natural = reader.size();
    // The size comes from the header, so an oversized raster is refused before memory is spent on
    // its pixels. A vector has no fixed pixels and is scaled down below instead.
    if (!vector && natural.isValid() && (natural.width() > kMaxImageSide || natural.height() > kMaxImageSide))
        return refuse(QStringLiteral("%1x%2 pixels").arg(QString::number(natural.width()),
                                                          QString::number(natural.height())));
    const QSize limit(kMaxImageSide, kMaxImageSide);
    QSize target = natural.isValid() && !natural.isEmpty() ? natural : limit;
    if (decodeAt.isValid() && !decodeAt.isEmpty() && natural.isValid() && !natural.isEmpty())
        target.scale(decodeAt, Qt::KeepAspectRatio);
    else if (decodeAt.isValid() && !decodeAt.isEmpty())
        target = decodeAt;
    // An open side, a tall image or a vector's nominal size must not decode above the limit.
    if (target.width() > kMaxImageSide || target.height() > kMaxImageSide)
        target.scale(limit, Qt::KeepAspectRatio);
    if (target != natural)
        reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return refuse(QStringLiteral("undecodable ") + QString::fromLatin1(reader.format()));
    return image;
}

void CustomNetworkImage::logRefusal(const QString &reason) const
{
    const QUrl url(_options.address);
    // User info, query and fragment can carry credentials, so they are kept out of the log.
    Log::w(QStringLiteral("Network image refused (%1): %2")
               .arg(reason, url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
}

void CustomNetworkImage::fetch(const QString &cacheKey, QSize decodeAt)
{
    const QUrl url(_options.address);
    // The constructor only tests for the prefix "http", which other schemes can share; here the
    // scheme itself is compared.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        fail();
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(mds::TlsSettings::instance().configuration());
    if (!_options.peerVerifyName.isEmpty())
        request.setPeerVerifyName(_options.peerVerifyName);
    // HTTP/1.1, as the terminal's HTTP client asks: with HTTP/2 offered, the two pictures a
    // market watch row asks of a new host at once were seen never to finish under load.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = ImageCache::instance().network().get(request);
    _reply = reply;
    // The network thread reads ahead of whatever watches the reply: unbounded, it buffers tens
    // of megabytes of an endless body before a cut-off on the main thread runs. So it holds a
    // small window, the body is taken out as it arrives, and an oversized one is cut off there,
    // never buffered whole.
    reply->setReadBufferSize(kReadWindowBytes);
    // Shared because several handlers, which outlive this call, fill and read the same body and
    // flag.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuseOversize = [this, reply, tooLarge] {
        *tooLarge = true;
        logRefusal(QStringLiteral("body over %1 bytes").arg(QString::number(kMaxBodyBytes)));
        reply->abort();  // finishes the reply at once
    };
    connect(reply, &QNetworkReply::downloadProgress, this, [tooLarge, refuseOversize](qint64, qint64 total) {
        // The total is -1 when the server announces no length; then only the count in take()
        // enforces the limit.
        if (!*tooLarge && total > kMaxBodyBytes)
            refuseOversize();
    });
    const auto take = [reply, body, tooLarge, refuseOversize] {
        if (*tooLarge)
            return;
        // Reads at most one byte past the limit: with exactly 2097152 bytes held, one more proves
        // the body too large without storing the rest.
        body->append(reply->read(kMaxBodyBytes + 1 - body->size()));
        if (body->size() > kMaxBodyBytes)
            refuseOversize();
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, cacheKey, decodeAt, tooLarge, body, take] {
        reply->deleteLater();
        // Collects what is still unread at the end. This can itself pass the limit, hence the
        // second look at the flag below.
        if (!*tooLarge && reply->error() == QNetworkReply::NoError)
            take();
        if (*tooLarge || reply->error() != QNetworkReply::NoError) {
            fail();
            return;
        }
        QString refusal;
        QImage image = decodeBody(*body, decodeAt, &refusal);
        // Counted before the result is examined, so a refused body counts as well.
        ImageCache::instance().countNetworkDecode();
        if (image.isNull()) {
            logRefusal(refusal);
            // Failures are not cached: the next widget with this address downloads again.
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
        // The order matters, since abort() emits finished synchronously.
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

// Placeholder and substitute are child widgets that paint themselves; paintEvent() draws only in
// the image state.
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
