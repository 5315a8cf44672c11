/*
 * Encrypts and decrypts with a phrase and checks the results, both as text through encryptAes and
 * decryptAes and as raw bytes through encryptFile and decryptFile. The text pair reports failure
 * as an empty string, the byte pair as an empty optional, and a failure also prints one line.
 * Tests that care about that line hold a DebugCapture, which replaces Qt's global message handler
 * while it lives and gathers the messages in one shared list.
 */
#include "foundation/utils/aes_utils.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// Collects what the cipher helpers print, so a test can check that a failure says why
// without carrying the phrase or the text.
class DebugCapture
{
public:
    // The list outlives each capture, so it is emptied here; otherwise counts would include
    // messages from an earlier test.
    DebugCapture() { _previous = qInstallMessageHandler(&DebugCapture::handler); lines().clear(); }
    ~DebugCapture() { qInstallMessageHandler(_previous); }
    static QStringList &lines()
    {
        // Static because Qt takes a plain function as handler, which has no object to store into.
        static QStringList captured;
        return captured;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        lines().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

const QString kPhrase = QStringLiteral("test-phrase-for-cbc");

TEST(AesPhraseTest, TextRoundTripsAndIsDeterministic)
{
    // Covers one short block, characters of three and four UTF-8 bytes, many blocks, and exactly
    // one block.
    const QString texts[] = {QStringLiteral("hello"), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
                             QString(1000, u'x'), QStringLiteral("0123456789abcdef")};
    for (const QString &text : texts) {
        const QString cipher = AESUtils::encryptAes(kPhrase, text);
        EXPECT_FALSE(cipher.isEmpty());
        EXPECT_NE(cipher, text);
        EXPECT_EQ(AESUtils::encryptAes(kPhrase, text), cipher);
        EXPECT_EQ(AESUtils::decryptAes(cipher, kPhrase), text);
    }
}

TEST(AesPhraseTest, KnownAnswerFixesTheDerivation)
{
    // key = ASCII of md5("key") hex, iv = its first 16 characters; checked with
    // `openssl enc -aes-256-cbc -K <hex of key ascii> -iv <hex of iv ascii> -a`
    EXPECT_EQ(AESUtils::encryptAes("key", "hello"), "lEQHmhFdNGNqHclqhW1kdQ==");
}

TEST(AesPhraseTest, SixteenBytesGetAWholePaddingBlock)
{
    const QString cipher = AESUtils::encryptAes(kPhrase, QStringLiteral("0123456789abcdef"));
    // The padding is never left out: 16 bytes of text plus 16 of padding give 32.
    EXPECT_EQ(QByteArray::fromBase64(cipher.toLatin1()).size(), 32);
}

TEST(AesPhraseTest, EmptyStaysEmpty)
{
    DebugCapture capture;
    EXPECT_EQ(AESUtils::encryptAes(kPhrase, ""), "");
    EXPECT_EQ(AESUtils::decryptAes("", kPhrase), "");
    EXPECT_TRUE(DebugCapture::lines().isEmpty());
}

TEST(AesPhraseTest, FailuresGiveEmptyTextAndNameNoSecret)
{
    const QString secret = QStringLiteral("my secret text");
    const QString cipher = AESUtils::encryptAes(kPhrase, secret);
    // A wrong phrase whose output breaks the padding (CBC cannot tell otherwise).
    QString wrong;
    // A wrong key still yields valid padding about once in 256 tries, so one fixed wrong phrase
    // could pass by chance.
    for (int i = 0; i < 50 && wrong.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("wrong-%1").arg(i);
        if (!AESUtils::decryptFile(QByteArray::fromBase64(cipher.toLatin1()), candidate))
            wrong = candidate;
    }
    ASSERT_FALSE(wrong.isEmpty());

    // Starts after the search above, because its failed decryption prints a line too and would
    // upset the count of three.
    DebugCapture capture;
    EXPECT_EQ(AESUtils::decryptAes(cipher, wrong), "");
    EXPECT_EQ(AESUtils::decryptAes("not base64 at all!", kPhrase), "");
    EXPECT_EQ(AESUtils::decryptAes("QUJD", kPhrase), "");  // valid Base64, not a whole block
    ASSERT_EQ(DebugCapture::lines().size(), 3);
    for (const QString &line : DebugCapture::lines()) {
        EXPECT_TRUE(line.startsWith("AES decrypt error: ")) << line.toStdString();
        EXPECT_FALSE(line.contains(wrong));
        EXPECT_FALSE(line.contains(kPhrase));
        EXPECT_FALSE(line.contains(secret));
    }
}

TEST(AesPhraseTest, FilesRoundTripAsRawBytes)
{
    QByteArray bytes;
    // 7 shares no factor with 256, so the bytes run through all 256 values, zero included.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char(i * 7));
    const auto cipher = AESUtils::encryptFile(bytes, kPhrase);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 4096 + 16);
    EXPECT_EQ(AESUtils::decryptFile(*cipher, kPhrase), bytes);
    // Unlike empty text, empty bytes encrypt to one padding block, and decrypting gives an empty
    // array rather than nullopt.
    const auto empty = AESUtils::encryptFile({}, kPhrase);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 16);
    EXPECT_EQ(AESUtils::decryptFile(*empty, kPhrase), QByteArray());

    DebugCapture capture;
    EXPECT_EQ(AESUtils::decryptFile(QByteArray("short"), kPhrase), std::nullopt);
    ASSERT_EQ(DebugCapture::lines().size(), 1);
    EXPECT_TRUE(DebugCapture::lines().first().startsWith("decrypt file error: "));
}

} // namespace
