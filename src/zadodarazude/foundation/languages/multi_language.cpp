/*
 * Maps a language and country pair to one of a fixed set of interface languages and brings that
 * language's texts from a bundled JSON asset into the shared MessageTables. The enum value doubles
 * as the row number of a constant table, from which codes and display names are read. Both
 * message() and loadMessage() ask MessageTables first and parse the asset only when the code is
 * not held there. Text direction is separate from loading: updateBy() passes it to LanguageState,
 * keeps it in a static and applies it to the application.
 */
#include "foundation/languages/multi_language.h"

#include "foundation/languages/language_state.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/app_assets.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>

#include <QGuiApplication>

namespace {

struct LanguageRow {
    const char *language;
    const char *country;
    const char *displayName;  // UTF-8
};

// Rows must stay in the order of MultiLanguage::Value, because index() picks the row directly.
// arAE is 3, so it reads the fourth row and its code is "ar_AE"; a row out of place would make a
// language load another one's file.
constexpr LanguageRow kRows[MultiLanguage::count] = {
    {"en", "US", "English"},
    {"zh", "CN", "简体中文"},
    {"zh", "HK", "繁體中文"},
    {"ar", "AE", "العربية"},
    {"fr", "FR", "Français"},
    {"de", "DE", "Deutsch"},
    {"id", "ID", "Bahasa Indonesia"},
    {"it", "IT", "Italiano"},
    {"ja", "JP", "日本語"},
    {"ko", "KR", "한국어"},
    {"pt", "PT", "Português"},
    {"ru", "RU", "Русский"},
    {"es", "ES", "Español"},
    {"th", "TH", "ไทย"},
};

} // namespace

QString MultiLanguage::code() const
{
    return languageCode() + QLatin1Char('_') + countryCode();
}

QString MultiLanguage::languageCode() const
{
    return QString::fromLatin1(kRows[index()].language);
}

QString MultiLanguage::countryCode() const
{
    return QString::fromLatin1(kRows[index()].country);
}

QString MultiLanguage::displayName() const
{
    return QString::fromUtf8(kRows[index()].displayName);
}

std::array<MultiLanguage, MultiLanguage::count> MultiLanguage::values()
{
    std::array<MultiLanguage, count> all;
    // The enumerators run from 0 without gaps, so casting 0 to 13 yields the languages in list
    // order.
    for (int i = 0; i < count; ++i)
        all[i] = MultiLanguage(Value(i));
    return all;
}

MultiLanguage MultiLanguage::fromShortName(const QString &code)
{
    // Case counts and there is no match by language alone: "zh_HK" finds zhHK, while "zh_hk" and
    // "zh" both end at enUS.
    for (const MultiLanguage language : values())
        if (language.code() == code)
            return language;
    return enUS;
}

MultiLanguage MultiLanguage::formLocale(const QString &languageCode, const QString &countryCode)
{
    return fromShortName(languageCode + QLatin1Char('_') + countryCode);
}

QList<QLocale> MultiLanguage::supportedLocales()
{
    QList<QLocale> locales;
    for (const MultiLanguage language : values())
        locales << QLocale(language.code());
    return locales;
}

MessageTable MultiLanguage::loadLocalization() const
{
    const QString file = code() + QStringLiteral(".json");
    const auto bytes = AppAssets::read(QStringLiteral("assets/languages/") + file);
    if (!bytes) {
        Log::e(QStringLiteral("MultiLanguage ======== Load %1 error: %2").arg(file, QStringLiteral("asset not found")));
        return {};
    }
    const Json decoded = mds::parseOutsideJson(std::string_view(bytes->constData(), size_t(bytes->size())), "a language file");
    MessageTable table;
    // A JSON null passes as a file without texts: it skips the loop below and gives an empty table
    // with no error line.
    if (decoded.is_discarded() || !(decoded.is_object() || decoded.is_null())) {
        Log::e(QStringLiteral("MultiLanguage ======== Load %1 error: %2")
                   .arg(file, QStringLiteral("not a JSON object of texts")));
        return {};
    }
    if (decoded.is_object()) {
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            // One value that is not a string discards the entries inserted so far, so a language
            // is either loaded whole or not at all.
            if (!it.value().is_string()) {
                Log::e(QStringLiteral("MultiLanguage ======== Load %1 error: %2")
                           .arg(file, QStringLiteral("the value of %1 is not a text")
                                          .arg(QString::fromStdString(it.key()))));
                return {};
            }
            table.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
        }
    }
    Log::i(QStringLiteral("MultiLanguage ======== Load %1 completed, %2 items.").arg(file, QString::number(table.size())));
    return table;
}

QCoro::Task<MessageTable> MultiLanguage::message() const
{
    MessageTables &tables = MessageTables::instance();
    if (tables.holds(code()))
        co_return tables.table(code());
    // After a failed load the table is empty and is not held, so the next call reads the asset
    // again.
    const MessageTable table = loadLocalization();
    tables.add(code(), table);
    co_return table;
}

// Nothing here suspends, so the load is over when the call returns and changeLanguage() goes
// straight on to setLocale(). A failed load is not reported to the caller; it shows only in the
// log.
QCoro::Task<> MultiLanguage::loadMessage(MultiLanguage language)
{
    MessageTables &tables = MessageTables::instance();
    if (!tables.holds(language.code()))
        tables.add(language.code(), language.loadLocalization());
    co_return;
}

void MultiLanguage::updateBy(MultiLanguage language)
{
    const bool rtl = language == arAE;
    LanguageState::setRightToLeft(rtl);
    _textDirection = rtl ? Qt::RightToLeft : Qt::LeftToRight;
    // Screens inherit the application's direction; the state hook above also gives the loading
    // mask its right-to-left entrance.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(_textDirection);
}
