#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Decoded images of the terminal's assets and of network addresses, keyed by source and decode
// size, so a list of logos decodes each once. Process-wide; UI thread.
class ImageCache final
{
public:
    static ImageCache &instance();

    // The asset at path decoded to fit decodeSize (empty: natural size); a null image when the
    // asset is missing or undecodable. A ".png" path with no file falls back to the ".svg" of
    // the same name: our own images are drawn as vector files.
    QImage asset(const QString &path, QSize decodeSize = {});
    std::optional<QImage> network(const QString &key) const;
    void storeNetwork(const QString &key, const QImage &image) { _network.insert(key, image); }
    // How many network images were decoded (each cached one once).
    int networkDecodeCount() const { return _networkDecodes; }
    void countNetworkDecode() { ++_networkDecodes; }
    QNetworkAccessManager &network();
    void clear();

private:
    ImageCache() = default;
    QHash<QString, QImage> _assets;
    QHash<QString, QImage> _network;
    QPointer<QNetworkAccessManager> _manager;
    int _networkDecodes = 0;
};

// An image of the terminal's assets (logos, icons), fitted inside its box keeping its aspect,
// optionally tinted (source-in) and mirrored in right-to-left layouts. UI thread.
class CustomWlImage final : public QWidget
{
    Q_OBJECT
public:
    CustomWlImage(const QString &path, QSize size, QWidget *parent = nullptr);

    void setPath(const QString &path);
    QString path() const { return _path; }
    // The path from source now and again after every change of skin or brightness (images
    // drawn once per theme mode, "_light" and "_dark").
    void followTheme(std::function<QString()> source);
    void setTint(std::optional<quint32> argb);
    void setMirrorInRightToLeft(bool mirror);
    bool mirrorsInRightToLeft() const { return _mirror; }
    // Draws the image at this logical size inside the box (fractional sizes of scaled icons).
    void setDrawSize(QSizeF size);
    QSizeF drawSize() const { return _drawSize.isValid() ? _drawSize : QSizeF(size()); }
    bool hasImage() const;

    // The cached decoded asset (what screens that paint it themselves need).
    static QImage getImageProvider(const QString &path, QSize decodeSize = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _path;
    std::optional<quint32> _tint;
    bool _mirror = false;
    QSizeF _drawSize;
};

// An image from a web address (logos, flags), decoded at the size it is shown and cached. An
// address that is not http(s), a failed download or an undecodable body shows the substitute
// when given, else the placeholder asset; the placeholder also shows while loading. UI thread.
class CustomNetworkImage final : public QWidget
{
    Q_OBJECT
public:
    enum class Showing { placeholder, substitute, image };

    // Limits for bodies from the network: a body is refused while it arrives once it passes
    // kMaxBodyBytes, and a raster whose header names a side above kMaxImageSide is refused
    // before its pixels are decoded; every decode is fitted inside kMaxImageSide squared.
    static constexpr qint64 kMaxBodyBytes = 2 * 1024 * 1024;
    static constexpr qint64 kReadWindowBytes = 256 * 1024;
    static constexpr int kMaxImageSide = 4096;

    struct Options {
        QString address;
        // The host name the server's certificate must name, when the address dials an IP
        // address in its place.
        QString peerVerifyName;
        std::optional<double> width;
        std::optional<double> height;
        QString placeholderPath;
        std::optional<quint32> placeholderTint;
        QWidget *substitute = nullptr;  // taken over
    };

    explicit CustomNetworkImage(Options options, QWidget *parent = nullptr);
    ~CustomNetworkImage() override;

    Showing showing() const { return _showing; }
    QImage image() const { return _image; }
    // The address was refused, its download failed or its body did not decode.
    bool hasFailed() const { return _failed; }

    // The decode size of a display size: width (else height) times the device pixel ratio,
    // rounded up; none for absent or non-positive sizes.
    static QSize decodeSize(std::optional<double> width, std::optional<double> height, double devicePixelRatio);

    // A downloaded body decoded to fit decodeAt (a non-positive side is open), or a null image
    // with the reason in refusal: no known image format in its header, a raster larger than
    // kMaxImageSide, or a body the decoder fails on.
    static QImage decodeBody(const QByteArray &body, QSize decodeAt, QString *refusal = nullptr);

signals:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fetch(const QString &cacheKey, QSize decodeAt);
    void fail();
    void logRefusal(const QString &reason) const;
    void show(Showing showing);

    Options _options;
    CustomWlImage *_placeholder;
    QImage _image;
    Showing _showing = Showing::placeholder;
    bool _failed = false;
    QPointer<QNetworkReply> _reply;
};
