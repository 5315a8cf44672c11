/*
 * Checks the update check piece by piece: comparing versions, judging the installer name and the
 * update folder, building file addresses, choosing the notes, and the dialog that offers the
 * download. The first pieces are plain functions fed with tables of values, where malformed input
 * has to give false, no value or an empty text rather than an exception. The dialog tests run on a
 * real window with an OverlayHost and let UrlCatcher take the browser's place, so the outcome of a
 * click is read from _opened, the toast and the dialog count.
 */
#include "platform/windows_update_checker.h"
#include "ui/overlay_host.h"

#include "support/spin.h"
#include "zadodarazude/ui/url_catcher.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Checker = WindowsUpdateChecker;

struct VersionCase {
    const char *installed;
    const char *latest;
    bool newer;
};

TEST(WindowsUpdateCheckerTest, ComparesFourPartVersionsPartByPart)
{
    const VersionCase cases[] = {
        {"2.4.0.117", "2.4.0.118", true},   {"2.4.0.999", "2.4.1.0", true},
        {"2.4.0.117", "2.4.0.117", false},  {"2.4.0.117", "2.3.9.999", false},
        {"2.4.0.117", "10.0.0.0", true},    {"2.4.0.117", " 2.4.0.118 ", true},
        {"2.4.0.117", "2.4.1", false},      {"2.4.0.117", "2.4.0.118.1", false},
        {"2.4.0.117", "2.4.0.11a", false},  {"2.4.0", "2.4.0.118", false},
        {"2.4.0.117", "2..4.0.118", false}, {"2.4.0.117", "+2.4.0.118", false},
        {"2.4.0.117", "2.4.0.99999999999999999999999", false},
    };
    for (const VersionCase &c : cases)
        EXPECT_EQ(Checker::isNewerVersion(c.installed, c.latest), c.newer) << c.installed << " vs " << c.latest;
}

TEST(WindowsUpdateCheckerTest, InstallerNameMustBeAPlainExeFileName)
{
    // Blanks around the name and the case of the ending do not matter. Separators, a colon,
    // wildcards and control characters are refused, so the name cannot lead out of its folder;
    // "C:setup.exe", for one, is a path relative to drive C.
    const std::pair<const char *, bool> cases[] = {
        {"Ravlen-Setup-2.4.0.118.exe", true}, {"SETUP.EXE", true},  {"  setup.Exe  ", true},
        {"setup.msi", false},                 {"setup.exe.zip", false}, {"../setup.exe", false},
        {"dir\\setup.exe", false},            {"C:setup.exe", false},   {"set|up.exe", false},
        {"set?up.exe", false},                {"set*up.exe", false},    {"set\"up.exe", false},
        {"set<up>.exe", false},               {"set\tup.exe", false},   {"", false},
    };
    for (const auto &[name, ok] : cases)
        EXPECT_EQ(Checker::_isInstallerFilename(QString::fromUtf8(name)), ok) << name;
}

struct DirectoryCase {
    const char *name;
    // Json and not a string, because the value may turn out to be a number or null and must then
    // be refused without an exception.
    Json value;
    // Admits http besides https and nothing else: the ftp and file rows set it and are still
    // refused.
    bool allowHttp;
    bool usable;
};

class UpdateDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(UpdateDirectoryTest, AcceptsOnlyAPlainHttpsFolder)
{
    // Just whether an address comes back is compared, not the address itself.
    EXPECT_EQ(Checker::_updateDirectory(GetParam().value, GetParam().allowHttp).has_value(), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UpdateDirectoryTest,
    ::testing::Values(DirectoryCase{"https", "https://updates.example/win/", false, true},
                      DirectoryCase{"httpsTrimmed", "  https://updates.example/win  ", false, true},
                      DirectoryCase{"httpRefused", "http://updates.example/win/", false, false},
                      DirectoryCase{"httpWithEditionFlag", "http://updates.example/win/", true, true},
                      DirectoryCase{"query", "https://updates.example/win/?v=1", false, false},
                      DirectoryCase{"fragment", "https://updates.example/win/#top", false, false},
                      DirectoryCase{"userInfo", "https://user:pw@updates.example/win/", false, false},
                      DirectoryCase{"ftp", "ftp://updates.example/win/", true, false},
                      DirectoryCase{"file", "file:///C:/updates/", true, false},
                      DirectoryCase{"noHost", "https:///win/", false, false},
                      DirectoryCase{"blank", "   ", false, false},
                      DirectoryCase{"notText", 42, false, false},
                      DirectoryCase{"absent", nullptr, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowsUpdateCheckerTest, FileAddressIsTheSameWithOrWithoutATrailingSlash)
{
    // By the usual rule for relative addresses, "latest.json" resolved against ".../win" would
    // replace "win". The folder has to count as a folder with or without its slash.
    const QUrl a = Checker::_fileUri(QUrl("https://updates.example/win"), "latest.json");
    const QUrl b = Checker::_fileUri(QUrl("https://updates.example/win/"), "latest.json");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.toString(), "https://updates.example/win/latest.json");
    // A folder address with no path at all gets its slash too, the port is kept, and the blank in
    // the name is encoded as %20.
    EXPECT_EQ(Checker::_fileUri(QUrl("https://updates.example:8443"), "Setup 2.exe").toString(QUrl::FullyEncoded),
              "https://updates.example:8443/Setup%202.exe");
}

TEST(WindowsUpdateCheckerTest, NotesFollowTheLocaleThenTheLanguageThenTheGeneralText)
{
    // The keys are written with a hyphen and the locales asked for with an underscore, so "zh_TW"
    // has to find "zh-TW". For "en_GB" there is no exact entry and the language "en" is used.
    const Json manifest = {{"notes", " General notes "},
                           {"notes_i18n", {{"zh-TW", "Taiwan notes"}, {"en", "English notes"}, {"de", "   "},
                                           {"ja", 5}}}};
    EXPECT_EQ(Checker::_notesForLocale(manifest, "zh_TW"), "Taiwan notes");
    EXPECT_EQ(Checker::_notesForLocale(manifest, "en_GB"), "English notes");
    EXPECT_EQ(Checker::_notesForLocale(manifest, "fr"), "General notes");
    EXPECT_EQ(Checker::_notesForLocale(manifest, "de_DE"), "General notes");  // blank falls through
    EXPECT_EQ(Checker::_notesForLocale(manifest, "ja_JP"), "General notes");  // not a text
    // With no usable text anywhere the result is empty, even when "notes" has the wrong type.
    EXPECT_EQ(Checker::_notesForLocale(Json{{"notes", 3}}, "en_US"), "");
}

class UpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _window.resize(900, 700);
        _host = new OverlayHost(&_window);
        _window.show();
    }

    // Searches by object name through the whole window, at whatever depth, and gives null if there
    // is no such button. It looks afresh on each call because dialogs come and go.
    QPushButton *button(const char *name) const
    {
        const auto buttons = _window.findChildren<QPushButton *>(QString::fromLatin1(name));
        return buttons.isEmpty() ? nullptr : buttons.first();
    }
    void show(const QUrl &address)
    {
        Checker::_showUpdateDialog(_host, "2.4.0.117", "2.4.0.118",
                                   Json{{"version", "2.4.0.118"}, {"file", "setup.exe"}, {"notes", "Fixes"}}, address);
    }

    QWidget _window;
    OverlayHost *_host = nullptr;
    UrlCatcher _urls;
    // Refers into _urls and must therefore be declared after it.
    QList<QUrl> &_opened = _urls.opened;
};

TEST_F(UpdateDialogTest, ShowsBothVersionsAndTheNotesAndLaterDoesNotBringItBack)
{
    show(QUrl("https://updates.example/win/setup.exe"));
    ASSERT_EQ(_host->dialogCount(), 1);
    const auto labels = _window.findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->text());
    EXPECT_TRUE(texts.join('|').contains("2.4.0.117"));
    EXPECT_TRUE(texts.join('|').contains("2.4.0.118"));
    EXPECT_TRUE(texts.contains("Fixes"));

    ASSERT_TRUE(button("later"));
    button("later")->click();
    // The dialog closes through the event loop, not within the click.
    ASSERT_TRUE(testsupport::spinUntil([&] { return _host->dialogCount() == 0; }, 2000));
    QPointer<QWidget> content = OverlayDialog::of(button("later")) ? OverlayDialog::of(button("later"))->content() : nullptr;
    // Two more rounds of events give a dialog that wanted to come back the chance to do so.
    testsupport::drainEvents();
    testsupport::drainEvents();
    EXPECT_EQ(_host->dialogCount(), 0);  // not offered again
    EXPECT_TRUE(_opened.isEmpty());
}

TEST_F(UpdateDialogTest, DownloadOpensAnHttpsInstallerInTheBrowser)
{
    show(QUrl("https://updates.example/win/setup.exe"));
    ASSERT_TRUE(button("download"));
    button("download")->click();
    // The address is opened within the click itself, so no waiting is needed here; the closing of
    // the dialog is waited for below.
    ASSERT_EQ(_opened.size(), 1);
    EXPECT_EQ(_opened[0].toString(), "https://updates.example/win/setup.exe");
    EXPECT_FALSE(_host->toastVisible());
    ASSERT_TRUE(testsupport::spinUntil([&] { return _host->dialogCount() == 0; }, 2000));
}

TEST_F(UpdateDialogTest, DownloadLinkThatIsNotHttpsOrFailsToOpenShowsTheToast)
{
    _host->showToast(QStringLiteral("before"), 60'000);
    // http is refused here without exception, although _updateDirectory can be told to accept it
    // for the folder.
    Checker::_openDownload(QUrl("http://updates.example/win/setup.exe"));
    EXPECT_TRUE(_opened.isEmpty());
    const QString failed = _host->toastText();
    EXPECT_NE(failed, QStringLiteral("before"));

    _host->showToast(QStringLiteral("before"), 60'000);
    // From here the catcher turns the address down, so an https link fails at the opening and not
    // at the check. Both failures must show the same text.
    _urls.refuse();
    Checker::_openDownload(QUrl("https://updates.example/win/setup.exe"));
    EXPECT_TRUE(_opened.isEmpty());
    EXPECT_TRUE(_host->toastVisible());
    EXPECT_EQ(_host->toastText(), failed);
}

TEST_F(UpdateDialogTest, DialogGoneWithoutAnAnswerComesBack)
{
    show(QUrl("https://updates.example/win/setup.exe"));
    QPushButton *later = button("later");
    ASSERT_TRUE(later);
    OverlayDialog *dialog = OverlayDialog::of(later);
    ASSERT_TRUE(dialog);
    // Destroying the dialog skips both buttons, so no answer was given and the offer has to
    // return. After "later" it must not.
    delete dialog;
    // The old button died with its dialog, so the new one is looked up by name instead of through
    // the pointer.
    ASSERT_TRUE(testsupport::spinUntil([&] { return _host->dialogCount() == 1 && button("later"); }, 2000));
}

} // namespace
