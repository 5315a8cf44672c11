#include "business/sign/pfx/tarvik_cert_model.h"

#include <gtest/gtest.h>

namespace {

TarvikCertModel sample()
{
    TarvikCertModel model;
    model.account = QStringLiteral("demo1001");
    model.host = QStringLiteral("trade.example.com");
    model.keyPassword = QStringLiteral("key-pass-9");
    model.keyMeta = QStringLiteral("meta");
    model.privateKeyPem = QStringLiteral("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----");
    model.sn = QStringLiteral("5A17");
    model.x509CertPem = QStringLiteral("-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----");
    model.createTime = QStringLiteral("2026-12-15 02:00:00");
    model.cn = QStringLiteral("Demo User");
    model.idCard = QStringLiteral("A123456789");
    return model;
}

// The record as an earlier version wrote it: nine fields, no ID card.
QByteArray withoutIdCard(const TarvikCertModel &model)
{
    BoxWriter full;
    TarvikCertModelAdapter::write(full, model);
    QByteArray data = full.data();
    data[0] = char(9);
    BoxWriter idCard;
    idCard.writeOptionalString(model.idCard);
    data.chop(idCard.data().size());
    return data;
}

TEST(TarvikCertModel, RoundTripsWithItsSecretsSealedAndOldOrCutRecordsReadAsTheFormatSays)
{
    const TarvikCertModel model = sample();
    BoxWriter writer;
    TarvikCertModelAdapter::write(writer, model);
    for (const char *secret : {"key-pass-9", "BEGIN PRIVATE KEY", "BEGIN CERTIFICATE"})
        EXPECT_FALSE(writer.data().contains(secret)) << secret;
    BoxReader reader(writer.data());
    EXPECT_EQ(TarvikCertModelAdapter::read(reader), model);

    TarvikCertModel older = model;
    older.idCard.reset();
    BoxReader nine(withoutIdCard(model));
    EXPECT_EQ(TarvikCertModelAdapter::read(nine), older);

    BoxReader cut(writer.data().left(writer.data().size() / 2));
    EXPECT_EQ(TarvikCertModelAdapter::read(cut), TarvikCertModel{});
}

TEST(TarvikCertModel, ItsTextShowsNoSecret)
{
    const TarvikCertModel model = sample();
    EXPECT_EQ(model.toString(), QStringLiteral("TarvikCertModel(account=demo1001, host=trade.example.com, "
                                               "idCard=A123456789, sn=5A17, cn=Demo User, hasKey=true, hasCert=true, "
                                               "createTime=2026-12-15 02:00:00)"));
    EXPECT_EQ(TarvikCertModel{}.toString().contains(QStringLiteral("hasKey=false, hasCert=false")), true);
}

} // namespace

#include "business/sign/pfx/web_ca_utils_for_tarvik.h"
#include "foundation/languages/message_tables.h"

namespace {

TEST(WebCAUtilsForTarvik, EachServiceCodeGetsItsTextAndButton)
{
    const struct {
        const char *error;
        QString text;
        const char *button;
    } cases[] = {
        {"tarvik_code_122030", translate("tarvik_service_not_start"), "ok"},
        {"tarvik_code_122012", translate("tarvik_service_not_start"), "ok"},
        {"tarvik_code_122406", translate("tarvik_service_version_to_lower"), "download"},
        {"tarvik_code_abc", translate("tarvik_code_other").arg(QStringLiteral("-1")), "ok"},
        {"tarvik_code_777", translate("tarvik_code_other").arg(QStringLiteral("777")), "ok"},
        // An error text the languages know is shown as they word it.
        {"download", translate("download"), "ok"},
    };
    for (const auto &c : cases) {
        const WebCAUtilsForTarvik::Content content = WebCAUtilsForTarvik::contentFor(QString::fromLatin1(c.error));
        EXPECT_EQ(content.text, c.text) << c.error;
        EXPECT_EQ(content.confirmKey, QLatin1String(c.button)) << c.error;
    }
}

} // namespace
