#include "zadodarazude/business/sign/sign_in_fixture.h"
#include "zadodarazude/ui/tls_image_server.h"

#include "business/sign/pages/forget_password_page_desktop.h"
#include "business/sign/pages/forget_pwd_view_model.h"
#include "foundation/network/http_client.h"
#include "ui/custom_images.h"

#include <simserver/password_reset_desk.h>

#include <QPushButton>
#include <QRandomGenerator>

using signfixture::SignInTest;
using testsupport::spinUntil;

namespace {

// The captcha comes from outside like any network image and is held to the same limits: a body
// cut off past the limit while it arrives, a header checked before its pixels are decoded.
class ForgetPasswordCaptchaTest : public SignInTest
{
protected:
    void answerWithImage(const QByteArray &image)
    {
        const Json body = simserver::SimServer::backOfficeReply(
            0, {}, Json{{"img", image.toBase64().toStdString()}, {"uuid", "captcha-uuid"}});
        server->setBackOfficeResponder(QStringLiteral("/v1/captchaImage"),
                                       [body](const simserver::RestRecord &) { return std::optional<Json>(body); });
    }
};

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(57);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

TEST_F(ForgetPasswordCaptchaTest, HostileCaptchaRepliesNeverReachTheDecoderWhole)
{
    const qint64 limit = CustomNetworkImage::kMaxBodyBytes;
    enum class Shown { image, refreshImage, failed };
    const struct {
        const char *name;
        std::function<void()> serve;
        Shown shown;
    } cases[] = {
        {"aCaptcha", [&] { answerWithImage(simserver::PasswordResetDesk::captchaPng(QStringLiteral("1234"))); },
         Shown::image},
        {"pageInsteadOfAnImage", [&] { answerWithImage("<html><body>Please sign in</body></html>"); },
         Shown::refreshImage},
        {"hugeClaimedRaster", [&] { answerWithImage(testimages::pngClaiming(QSize(40000, 40000))); },
         Shown::refreshImage},
        // A real image that the decoder would take, but wider than the network images may be.
        {"rasterSideOverTheLimit",
         [&] { answerWithImage(testimages::png(QSize(CustomNetworkImage::kMaxImageSide + 1, 8), Qt::darkGray)); },
         Shown::refreshImage},
        // Random bytes barely shrink in the server's gzip: the body itself is over the limit.
        {"bodyOverTheLimit", [&] { answerWithImage(randomBytes(limit / 2 * 3)); }, Shown::failed},
        // Zeros shrink to a small gzipped body whose image is still over the limit.
        {"imageOverTheLimitInASmallGzippedBody",
         [&] {
             QByteArray image = testimages::png(QSize(8, 8), Qt::red);
             image.append(QByteArray(limit, '\0'));
             answerWithImage(image);
         },
         Shown::failed},
        // Last: the file route stands in front of the back office's answers from here on.
        {"plainBodyOverTheLimit",
         [&] {
             server->setFileRoute(QStringLiteral("/BOAPI/v1/captchaImage"), [limit](const simserver::RestRecord &) {
                 return std::pair<int, QByteArray>(200, QByteArray(limit + 1, '{'));
             });
         },
         Shown::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        ForgetPasswordPageDesktop page{SignIn()};
        page.resize(800, 700);
        ASSERT_TRUE(spinUntil([&] { return !page.viewModel().isLoadingCaptcha; }, 20000));
        QPushButton *box = page.captchaBox();
        switch (c.shown) {
        case Shown::image:
            ASSERT_TRUE(page.viewModel().captchaImage.has_value());
            EXPECT_FALSE(box->icon().isNull());
            EXPECT_EQ(box->iconSize(), box->size());
            break;
        case Shown::refreshImage:
            ASSERT_TRUE(page.viewModel().captchaImage.has_value());
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_EQ(box->iconSize(), QSize(35, 35));
            break;
        case Shown::failed:
            EXPECT_FALSE(page.viewModel().captchaImage.has_value());
            EXPECT_TRUE(box->icon().isNull());
            EXPECT_EQ(box->text(), translate(QStringLiteral("pf_load_failed")));
            break;
        }
        testsupport::drainEvents();
    }
}

// The client's body limit over a real TLS connection: an endless body is cut off while it
// arrives, a body whose length is over the limit is refused, one at the limit is read.
TEST(HttpClientBodyLimitTest, ABodyPastTheLimitIsCutOffWhileItArrives)
{
    mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
    constexpr qint64 kLimit = CustomNetworkImage::kMaxBodyBytes;
    testimages::TlsImageServer server;
    ASSERT_TRUE(server.isListening());
    server.serve("/at-limit", QByteArray(kLimit, 'a'), "text/plain");
    server.serve("/over-limit", QByteArray(kLimit + 1, 'a'), "text/plain");
    HttpClient client(HttpClient::Config{});
    const struct {
        const char *path;
        bool read;
    } cases[] = {{"/at-limit", true}, {"/over-limit", false}, {"/stream", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpOptions options;
        options.path = server.url(QString::fromLatin1(c.path));
        options.responseType = QStringLiteral("plain");
        options.maxBodyBytes = kLimit;
        const HttpOutcome outcome = QCoro::waitFor(client.fetch(options));
        if (c.read) {
            ASSERT_TRUE(std::holds_alternative<HttpReply>(outcome));
            EXPECT_EQ(std::get<HttpReply>(outcome).data.get<std::string>().size(), std::size_t(kLimit));
        } else {
            ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
            EXPECT_EQ(std::get<HttpFailure>(outcome).kind, HttpErrorKind::badResponse);
        }
    }
    ASSERT_TRUE(spinUntil([&] { return server.streamEnded; }, 20000));
    EXPECT_LT(server.streamed, 8 * kLimit) << "the endless body was cut off, not read to the server's end";
}

} // namespace
