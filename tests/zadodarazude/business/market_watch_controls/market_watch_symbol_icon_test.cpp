/*
 * Checks what a symbol's icon ends up showing: an asset colour, a pair of pictures, a single
 * picture or a fallback dot. The colour rules are tested on a bare model, while the other tests
 * build an icon from a SymbolModel and read its showing() state, its rendered pixels or its
 * decoded images. Pictures come from servers started inside the test, so loading needs a running
 * event loop and goes through spinUntil. ImageCache and Session are shared by the process: tests
 * that load pictures clear the cache before and after, and the one that edits the user's addresses
 * puts them back.
 */
#include "controls_support.h"

#include "business/market_watch_controls/widgets/market_watch_symbol_icon.h"
#include "ui/custom_images.h"
#include "support/spin.h"
#include "state/session.h"
#include "zadodarazude/ui/tls_image_server.h"

#include <ravlen_mds/communication/tls_settings.h>
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QBuffer>
#include <cmath>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Serves two flag PNGs over plain HTTP on 127.0.0.1 (any other path is missing), counting the
// requests per path.
class FlagServer final : public QTcpServer
{
public:
    // The port is left to the system, so url() gives a usable address only after listen() has
    // succeeded; the tests assert isListening() before they build one.
    FlagServer()
    {
        _bodies.insert(QStringLiteral("/eur.png"), png(QColor(20, 60, 200)));
        _bodies.insert(QStringLiteral("/usd.png"), png(QColor(30, 160, 40)));
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied until it returns null. The socket is also the context of the inner
            // connection, which therefore ends with it.
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }
    // The path is appended right after the port, so it must begin with a slash.
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(QString::number(serverPort()), QLatin1String(path));
    }
    // Keyed by the path as it was requested, still percent-encoded. Missing pictures are counted
    // too, and a path that was never asked for reads as 0.
    QMap<QString, int> hits;

private:
    static QByteArray png(const QColor &color)
    {
        // Much larger than the 14 units an icon side takes, so a picture decoded at its file size
        // can be told from one decoded at the shown size.
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    void answer(QTcpSocket *socket)
    {
        // The path is the second word of the request: "GET /eur.png HTTP/1.1" split at spaces
        // gives "/eur.png".
        const QString path = QString::fromLatin1(socket->readAll().split(' ').value(1));
        ++hits[path];
        const bool found = _bodies.contains(path);
        const QByteArray body = found ? _bodies.value(path) : QByteArray("gone");
        socket->write(QByteArray("HTTP/1.1 ") + (found ? "200 OK" : "404 Not Found")
                      + "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        // Pending bytes are still written before the socket closes, so the body arrives whole.
        // Closing also keeps the promise of "Connection: close": each request needs a new
        // connection.
        socket->disconnectFromHost();
    }
    QMap<QString, QByteArray> _bodies;
};

// Renders without DrawWindowBackground onto a transparent image, so a pixel the icon does not
// paint keeps alpha 0. The dot test relies on that for its corner pixel.
QImage shot(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// On the Ravlen protocol the security type decides first: FXForward gives the forex colour
// although the group says "Metals". Under MT4 and MT5 the type is ignored and the words of the
// type name and group decide, so a Metals type in "Forex Majors" is forex too. Words match whole
// ("Metallic" is flat), and energy is tried before index, so "Oil Index" gets the energy colour.
TEST(MarketWatchSymbolIcon, AssetColourByTypeOnOwnServerElseByGroupWords)
{
    const RavlenMarketWatchTheme theme = RavlenMarketWatchTheme::darkDefault();
    using mds::SecurityType;
    struct Case {
        const char *name;
        ServerVersion protocol;
        SecurityType type;
        // Matters for CFD in this table: 2 is crypto and 1 is index, while 9 has no colour of its
        // own and leaves the choice to the group word "Oil".
        qint64 subType;
        std::optional<QString> typeName, group;
        Argb expected;
    } cases[] = {
        {"forexType", ServerVersion::Ravlen, SecurityType::FXForward, -1, {}, QStringLiteral("Metals"), theme.forexColor},
        {"metalType", ServerVersion::Ravlen, SecurityType::Metals, -1, {}, {}, theme.metalColor},
        {"cfdCryptoWhateverTheGroup", ServerVersion::Ravlen, SecurityType::CFD, 2, {}, QStringLiteral("Energy"),
         theme.cryptoColor},
        {"cfdIndex", ServerVersion::Ravlen, SecurityType::CFD, 1, {}, {}, theme.indexColor},
        {"cfdOtherFallsToWords", ServerVersion::Ravlen, SecurityType::CFD, 9, {}, QStringLiteral("Oil"),
         theme.energyColor},
        {"bondNamedEnergy", ServerVersion::Ravlen, SecurityType::Bond, -1, {}, QStringLiteral("Energy"),
         theme.energyColor},
        {"bondNamedBonds", ServerVersion::Ravlen, SecurityType::Bond, -1, {}, QStringLiteral("Bonds"), theme.flatColor},
        {"bridgeForexMajors", ServerVersion::MT5, SecurityType::Metals, -1, {}, QStringLiteral("Forex Majors"),
         theme.forexColor},
        {"bridgePreciousMetals", ServerVersion::MT4, SecurityType::na, -1, {}, QStringLiteral("Precious Metals"),
         theme.metalColor},
        {"metallicIsNoMetal", ServerVersion::MT4, SecurityType::na, -1, {}, QStringLiteral("Metallic"),
         theme.flatColor},
        {"typeNameCounts", ServerVersion::MT4, SecurityType::na, -1, QStringLiteral("Crypto"), QStringLiteral("Misc"),
         theme.cryptoColor},
        {"energyBeforeIndex", ServerVersion::MT4, SecurityType::na, -1, {}, QStringLiteral("Oil Index"),
         theme.energyColor},
        {"noNames", ServerVersion::MT5, SecurityType::na, -1, {}, {}, theme.flatColor},
    };
    for (const Case &c : cases) {
        SymbolModel model;
        model.symbolImage.secType = c.type;
        model.symbolImage.secSubType = c.subType;
        model.secTypeStr = c.typeName;
        model.symbolGroup = c.group;
        EXPECT_EQ(MarketWatchSymbolIcon::assetColor(model, theme, c.protocol), QColor::fromRgba(c.expected)) << c.name;
    }
}

TEST(MarketWatchSymbolIcon, DotInTheThemesAssetColourWithoutIcons)
{
    controlstest::Environment env;
    SymbolModel model;
    // Bond has no colour of its own, so the group word "Energy" has to supply it.
    model.symbolImage.secType = mds::SecurityType::Bond;
    model.symbolGroup = QStringLiteral("Energy");
    MarketWatchSymbolIcon icon(model);
    EXPECT_EQ(icon.showing(), MarketWatchSymbolIcon::Showing::dot);
    const QImage image = shot(icon);
    controlstest::saveShot(image, QStringLiteral("market_watch_symbol_icon_dot"));
    // Read from the current skin at run time, so the expectation holds whichever skin the
    // environment starts with.
    const QColor expected = QColor::fromRgba(SkinService::instance().currentTheme().marketWatch.energyColor);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), expected) << "the dot's centre";
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "nothing around the dot";
}

TEST(MarketWatchSymbolIcon, PairDecodedOnceAtDisplaySizeForRepeatedPaintsAndIcons)
{
    controlstest::Environment env;
    // Must come before the first icon: the count of 2 decodes expected further down is meant for
    // this test's pictures alone.
    ImageCache::instance().clear();
    FlagServer server;
    ASSERT_TRUE(server.isListening());
    SymbolModel model;
    model.symbolImage.firstIconUrl = server.url("/eur.png");
    model.symbolImage.secondIconUrl = server.url("/usd.png");
    // The group is tested before its images are read because an icon that shows no pair may have
    // none.
    auto loaded = [](MarketWatchSymbolIcon &icon) {
        return icon.group() && icon.group()->firstImage()->showing() == CustomNetworkImage::Showing::image
               && icon.group()->secondImage()->showing() == CustomNetworkImage::Showing::image;
    };
    MarketWatchSymbolIcon first(model);
    EXPECT_EQ(first.showing(), MarketWatchSymbolIcon::Showing::group);
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded(first); }));
    // Rounded up to whole device pixels: 14 units at scale 1 and a pixel ratio of 1.25 are 17.5,
    // so the picture is decoded 18 wide.
    const int side = int(std::ceil(ScaleNum::scale(14) * first.devicePixelRatioF()));
    EXPECT_EQ(first.group()->firstImage()->image().width(), side) << "decoded at the shown size, not the file's";
    for (int i = 0; i < 5; ++i)
        shot(first);
    MarketWatchSymbolIcon again(model);
    // No events are processed between building this icon and the check, so a picture that had to
    // be fetched again would not be there yet.
    EXPECT_TRUE(loaded(again)) << "a second icon of the symbol comes from the cache at once";
    const QImage image = shot(again);
    controlstest::saveShot(image, QStringLiteral("market_watch_symbol_icon_pair"));
    // One decode per address, although two icons were built and six paints were made.
    EXPECT_EQ(ImageCache::instance().networkDecodeCount(), 2);
    EXPECT_EQ(server.hits.value(QStringLiteral("/eur.png")), 1);
    EXPECT_EQ(server.hits.value(QStringLiteral("/usd.png")), 1);
    // The second flag lies over the first at the bottom-end corner.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(20, 60, 200));
    EXPECT_EQ(image.pixelColor(image.width() - 4, image.height() - 4), QColor(30, 160, 40));
    ImageCache::instance().clear();
}

TEST(MarketWatchSymbolIcon, FailedIconFallsBackToTheSecondImageElseTheDot)
{
    controlstest::Environment env;
    ImageCache::instance().clear();
    FlagServer server;
    ASSERT_TRUE(server.isListening());
    struct Case {
        const char *name;
        const char *first;
        const char *second;
        MarketWatchSymbolIcon::Showing expected;
    } cases[] = {
        {"missingFirstNoSecond", "/missing.png", nullptr, MarketWatchSymbolIcon::Showing::dot},
        {"missingFirstWithSecond", "/missing.png", "/usd.png", MarketWatchSymbolIcon::Showing::secondImage},
        {"noFirstWithSecond", nullptr, "/usd.png", MarketWatchSymbolIcon::Showing::secondImage},
    };
    for (const Case &c : cases) {
        SymbolModel model;
        // Set in every row, so what differs is only which addresses are given and whether the
        // first one can be loaded.
        model.symbolImage.isSingleIcon = true;
        if (c.first)
            model.symbolImage.firstIconUrl = server.url(c.first);
        if (c.second)
            model.symbolImage.secondIconUrl = server.url(c.second);
        MarketWatchSymbolIcon icon(model);
        // A row that never reaches its state is reported by name, and EXPECT rather than ASSERT
        // lets the remaining rows run.
        EXPECT_TRUE(testsupport::spinUntil([&] { return icon.showing() == c.expected; })) << c.name;
    }
    ImageCache::instance().clear();
}

TEST(MarketWatchSymbolIcon, AnIconFetchedByTheResolvedAddressIsCheckedForTheHostsName)
{
    controlstest::Environment env;
    // The server's certificate is signed by the test authority, so this has to be set before the
    // icon opens its connection.
    mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
    ImageCache::instance().clear();
    testimages::TlsImageServer server;
    ASSERT_TRUE(server.isListening());
    // The "#" of "US30#" must travel as %23. Left bare it would start a URL fragment, and the
    // server would be asked for "US30" without the rest of the name.
    const QString path = QStringLiteral("/webtrader/symbol_icons/US30%23.png");
    server.serve(path, testimages::png(QSize(64, 64), QColor(20, 60, 200)));
    UserInfo &user = Session::instance().userInfo();
    // A copy, while user refers to the live session; assigning it back at the end undoes both
    // address changes.
    const UserInfo before = user;
    // The last part after a colon in the authority is the port. Host name and resolved address
    // share it, so they differ in nothing but the host.
    const QString port = QUrl(server.url("/")).authority().section(QLatin1Char(':'), -1);
    user.hostUrl = QStringLiteral("localhost:") + port;
    user.connectIp = QStringLiteral("127.0.0.1:") + port;  // the certificate names only "localhost"

    SymbolModel model;
    model.symbolImage.isSingleIcon = true;
    model.symbolImage.firstIconUrl = SymbolImage::iconAddress(QStringLiteral("US30#"));
    // Proves that the address is built from connectIp; with "localhost" in it the certificate
    // would match trivially and the test would show nothing.
    ASSERT_EQ(QUrl(model.symbolImage.firstIconUrl).host(), "127.0.0.1");
    MarketWatchSymbolIcon icon(model);
    // Accepts failure as well as success, so a refused certificate ends the wait at once and is
    // reported by the check on showing() instead of as a time-out.
    const auto settled = [&] {
        return icon.group() && (icon.group()->firstImage()->hasFailed()
                                || icon.group()->firstImage()->showing() == CustomNetworkImage::Showing::image);
    };
    ASSERT_TRUE(testsupport::spinUntil(settled, 20000));
    EXPECT_EQ(icon.group()->firstImage()->showing(), CustomNetworkImage::Showing::image);
    EXPECT_EQ(server.hits.value(path), 1) << "the whole name reached the server as one file name";
    user = before;
    ImageCache::instance().clear();
}
