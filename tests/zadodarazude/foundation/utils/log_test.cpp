/*
 * Logs through the static Log functions into a temporary folder, then reads the day's file back
 * and compares its entries. The fixture turns saving on, each test calls Log::init to choose the
 * folder, and texts() drains the writer before it parses the file. Draining also ends the current
 * run: lines logged after it are lost until the next init. Log's state is shared by all tests, so
 * the fixture drains it both before and after each one.
 */
#include "foundation/utils/log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Matches the stamp up to and including the blank after the equals signs, with three or six digits
// of second fraction, so cutting the match off leaves exactly the logged text.
const QRegularExpression kStamp(
    QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?============== "));

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // Ends any run still open, so a test starts without a log file until it calls init itself.
        Log::drain();
        Log::setSaveLogs(true);
    }
    void TearDown() override
    {
        // Runs before _dir is destroyed, so the writer is finished with the file when its folder
        // is removed.
        Log::drain();
        Log::setSaveLogs(false);
    }

    QString supportDir() const { return _dir.path() + QStringLiteral("/support"); }

    // The texts of the entries written so far, time stamps checked and removed. The writer
    // is drained first, so everything logged before is on disk.
    QStringList texts(const QDate &day = QDate::currentDate())
    {
        Log::drain();
        QFile file(supportDir() + QStringLiteral("/logs/") + LogFileOutput::fileName(day));
        // A file that can't be opened counts as no entries, which is also the result when nothing
        // was logged.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString content = QString::fromUtf8(file.readAll());
        QStringList entries;
        // Only "\n" splits, so an entry "a\r\nb" arrives as "a\r" and "b"; the second part has no
        // stamp and is joined back with "\n", restoring the original text. Blank lines inside an
        // entry are dropped.
        for (const QString &line : content.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = kStamp.match(line);
            if (match.hasMatch())
                entries << line.mid(match.capturedLength());
            else if (!entries.isEmpty())  // an entry holding line breaks of its own
                entries.last() += QLatin1Char('\n') + line;
            else
                ADD_FAILURE() << "line without a time stamp: " << line.toStdString();
        }
        return entries;
    }

    QTemporaryDir _dir;
};

TEST_F(LogTest, WritesNothingWhileSavingLogsIsOff)
{
    Log::init(supportDir());
    // Comes after init, so the empty result is due to the switch and not to a missing log file.
    Log::setSaveLogs(false);
    Log::d("debug");
    Log::e("error", "boom", "trace");
    Log::print("printed", true);
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(LogTest, LevelsWriteAlikeAndKeepOrder)
{
    Log::init(supportDir());
    Log::d("same");
    Log::i("same");
    Log::w("same");
    // Without true as second argument print writes nothing to the file, so the total is 3 levels +
    // 1 print + 500 numbers = 504.
    Log::print("not written");
    Log::print(42, true);
    for (int i = 0; i < 500; ++i)
        Log::d(i);
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 504);
    EXPECT_EQ(entries.mid(0, 4),
              (QStringList{"same", "same", "same", "42"}));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(entries.at(4 + i), QString::number(i));
}

TEST_F(LogTest, ErrorLinesCarryErrorAndTraceAndAreRedactedWhole)
{
    Log::init(supportDir());
    Log::e("sign-in failed", "HttpException: token=abc", "at login(password=xyz)");
    Log::e("only error", "boom");
    // An empty message is still written when it has an error; the two empty calls below have none
    // and leave no entry, so six calls give four entries.
    Log::e("", "empty message with error");
    Log::e("");
    Log::d(QString());
    Log::d("Authorization: Bearer eyJhbGciOi.payload");
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 4);
    // The mask also takes the closing parenthesis, since the unquoted value runs on to the end of
    // the line.
    EXPECT_EQ(entries.at(0), "sign-in failed\r\nerrorMsg:HttpException: token=\"***\"\r\n"
                             "stackTrace:at login(password=\"***\"");
    EXPECT_EQ(entries.at(1), "only error\r\nerrorMsg:boom");
    EXPECT_EQ(entries.at(2), "\r\nerrorMsg:empty message with error");
    EXPECT_EQ(entries.at(3), "Authorization: \"***\"");
}

// A bad frame quoted in a log line must not become a line of many megabytes.
TEST_F(LogTest, HugeLinesAreCutAfterRedaction)
{
    Log::init(supportDir());
    // The secret stands at the front, where cutting alone would keep it, so its absence shows that
    // redaction took place.
    const QString huge = QStringLiteral("{\"password\":\"hunter2\",\"pad\":\"") + QString(3 * 1024 * 1024, QLatin1Char('x'));
    Log::e(huge);
    Log::d(QStringLiteral("next"));
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_LT(entries[0].size(), 70000);
    // The count is the length before redaction; masking "hunter2" as "***" makes the text 4
    // characters shorter.
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral("(line cut, %1 characters in all)").arg(huge.size())))
        << entries[0].right(80).toStdString();
    EXPECT_FALSE(entries[0].contains(QStringLiteral("hunter2")));
    EXPECT_EQ(entries[1], QStringLiteral("next"));
}

TEST_F(LogTest, LinesThatLookLikeFileNamesAreWritten)
{
    Log::init(supportDir());
    Log::d("exported /tmp/report.txt");
    // A path inside the log's own support folder is still ordinary text and gets its entry.
    Log::d(supportDir() + "/other_log.txt");
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0), "exported /tmp/report.txt");
}

TEST_F(LogTest, LinesBeforeInitAreLostAndRestartsAppendToTheDaysFile)
{
    Log::d("before init");
    // A fixed day makes the file name predictable and lets both runs meet in the same file.
    const QDate day(2024, 12, 3);
    Log::init(supportDir(), {}, day);
    EXPECT_TRUE(Log::logFilePath().endsWith("/logs/ravlen_log_20241203.txt"));
    Log::d("first run");
    // Closes the first run; "between runs" then has no file to go to and must not turn up after
    // the second init.
    Log::drain();
    Log::d("between runs");
    Log::init(supportDir(), {}, day);
    Log::d("second run");
    EXPECT_EQ(texts(day), (QStringList{"first run", "second run"}));
}

TEST_F(LogTest, LegacyLogFolderIsCopiedOnlyWhenTheFolderIsNew)
{
    // The file sits one folder deeper, so the copy has to include subfolders.
    const QString legacy = _dir.path() + "/documents/App/logs";
    ASSERT_TRUE(QDir().mkpath(legacy + "/old"));
    QFile old(legacy + "/old/ravlen_log_20200101.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("legacy\n");
    old.close();

    Log::init(supportDir(), legacy);
    Log::d("new");
    // Called for its drain; the entries themselves are not needed.
    texts();
    EXPECT_TRUE(QFile::exists(supportDir() + "/logs/old/ravlen_log_20200101.txt"));
    // The legacy file must remain, as the folder is copied and not moved.
    EXPECT_TRUE(QFile::exists(legacy + "/old/ravlen_log_20200101.txt"));

    // With the copy deleted but the logs folder still there, asking for the path again must not
    // bring the file back.
    QFile::remove(supportDir() + "/logs/old/ravlen_log_20200101.txt");
    EXPECT_EQ(LogFileOutput::logDirPath(supportDir(), legacy), supportDir() + "/logs");
    EXPECT_FALSE(QFile::exists(supportDir() + "/logs/old/ravlen_log_20200101.txt"));
}

TEST_F(LogTest, UiErrorsOfMissingSymbolIconsAreOneDebugLine)
{
    Log::init(supportDir());
    Log::handleUiError({.exception = "HTTP 404",
                        .stackTrace = "trace",
                        .context = "image",
                        .imageUrl = QUrl("https://h.example/webtrader/symbol_icons/EURUSD.png"),
                        .httpStatus = 404});
    // Same status and context as above, but the address is not under symbol_icons, so the full
    // entry with its trace is written, with the token masked.
    Log::handleUiError({.exception = "HTTP 404 token=abc",
                        .stackTrace = "trace",
                        .context = "image",
                        .imageUrl = QUrl("https://h.example/images/logo.png"),
                        .httpStatus = 404});
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0),
              "Symbol icon missing (404): https://h.example/webtrader/symbol_icons/EURUSD.png");
    EXPECT_TRUE(entries.at(1).startsWith("UiError==================image\nHTTP 404"));
    EXPECT_TRUE(entries.at(1).contains("\r\nstackTrace:trace"));
    EXPECT_FALSE(entries.at(1).contains("abc"));
}

struct ScreenState final : QObject, StateMixed {
    void init() const { onInitState("HomePage"); }
    void build() const
    {
        // A build without a name leaves no entry, so the four calls made by the test give three
        // lines.
        onBuild();
        onBuild("StatusBar");
    }
    void dispose() const { onDispose("HomePage"); }
};

TEST_F(LogTest, ScreenStatesLogTheirLife)
{
    Log::init(supportDir());
    ScreenState state;
    state.init();
    state.build();
    state.dispose();
    const QStringList entries = texts();
    ASSERT_EQ(entries.size(), 3);
    // The name is followed by digits whose value the test does not fix, so only their presence at
    // the end is matched.
    EXPECT_TRUE(entries.at(0).contains(QRegularExpression("--initState HomePage\\d+$")));
    EXPECT_TRUE(entries.at(1).contains(QRegularExpression("--build StatusBar\\d+$")));
    EXPECT_TRUE(entries.at(2).contains(QRegularExpression("--dispose HomePage\\d+$")));
}

} // namespace
