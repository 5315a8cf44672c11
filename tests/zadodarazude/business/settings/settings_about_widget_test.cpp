#include "support/spin.h"

#include "business/settings/about_view_model.h"
#include "business/settings/widgets/settings_about_widget.h"
#include "common/storage/sp_utils.h"
#include "common/ui/view_model_registry.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The About card over cached about data; its request goes nowhere (no signed-in host), so the
// card shows what the cache holds.
class SettingsAboutWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path()))); }
    void TearDown() override { testsupport::drainEvents(); }

    void cache(const Json &about)
    {
        QCoro::waitFor(SpUtils::instance().setString(AboutViewModel::getKey(), QString::fromStdString(about.dump())));
    }

    QTemporaryDir prefs;
};

TEST_F(SettingsAboutWidgetTest, MissingContactLinesShortenTheCard)
{
    const struct {
        const char *name;
        Json info;
        int height;
        std::vector<const char *> shown;
        std::vector<const char *> hidden;
    } cases[] = {
        {"companyAndWebsiteOnly", Json{{"Company", "Ravlen Markets"}, {"Website", "www.example.com"}}, 428,
         {"about-company", "about-website"}, {"about-email", "about-phone", "about-address", "about-copyright"}},
        {"everything",
         Json{{"Company", "Ravlen Markets"}, {"Website", "www.example.com"}, {"Contact_Email", "help@example.com"},
              {"PhoneNumber", "+44 20 0000 0000"}, {"Address", "1 Example Street, London"}, {"Copyright", "(c) 2026"}},
         568, {"about-email", "about-phone", "about-address", "about-copyright"}, {}},
        {"emptyTextsCountAsAbsent",
         Json{{"Company", "Ravlen Markets"}, {"Contact_Email", ""}, {"PhoneNumber", "+44"}, {"Copyright", nullptr}},
         463, {"about-phone"}, {"about-email", "about-copyright"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cache(Json{{"info", c.info}, {"logo", "about_logo"}});
        SettingsAboutWidget card;
        EXPECT_EQ(card.size(), QSize(SettingsAboutWidget::kWidth, c.height));
        for (const char *name : c.shown)
            EXPECT_TRUE(card.findChild<QLabel *>(QString::fromLatin1(name))) << name;
        for (const char *name : c.hidden)
            EXPECT_FALSE(card.findChild<QLabel *>(QString::fromLatin1(name))) << name;
        if (std::string(c.name) == "companyAndWebsiteOnly") {
            card.show();
            testsupport::drainEvents();
            QDir().mkpath(QDir::temp().filePath(QStringLiteral("ravlen-screens")));
            card.grab().save(QDir::temp().filePath(QStringLiteral("ravlen-screens/about_short.png")));
        }
    }
}

TEST_F(SettingsAboutWidgetTest, PoweredByFollowsTheSettingsFlag)
{
    const struct {
        Json about;
        bool shown;
    } cases[] = {
        {Json{{"info", {{"Company", "C"}}}, {"Settings", {{"PowerBy", true}}}}, true},
        {Json{{"info", {{"Company", "C"}}}, {"Settings", {{"PowerBy", false}}}}, false},
        {Json{{"info", {{"Company", "C"}}}}, false},
    };
    for (const auto &c : cases) {
        cache(c.about);
        SettingsAboutWidget card;
        testsupport::drainEvents();
        EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("about-powered-by")) != nullptr, c.shown) << c.about.dump();
    }
}

TEST_F(SettingsAboutWidgetTest, OutsideTapsFlashOnceAndClosingDropsTheViewModel)
{
    cache(Json{{"info", {{"Company", "C"}}}});
    QString tag;
    {
        SettingsAboutWidget card;
        tag = card.viewModelTag();
        EXPECT_TRUE(ViewModelRegistry::instance().contains(tag));
        card.onOutsideTap();
        EXPECT_TRUE(card.highlighted());
        card.onOutsideTap();  // during the flash: nothing more
        ASSERT_TRUE(testsupport::spinUntil([&] { return !card.highlighted(); }, 2000));
        // Each opening has its own view model.
        SettingsAboutWidget other;
        EXPECT_NE(other.viewModelTag(), tag);
    }
    testsupport::drainEvents();
    EXPECT_FALSE(ViewModelRegistry::instance().contains(tag));
}

}  // namespace
