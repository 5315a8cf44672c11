#include "foundation/languages/messages_controller.h"

#include "foundation/languages/language_state.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"

QCoro::Task<> MessagesController::changeLanguage(QString languageCode, QString countryCode)
{
    const MultiLanguage language = MultiLanguage::formLocale(languageCode, countryCode);
    LanguageState::setLanguageUsed(language);
    co_await MultiLanguage::loadMessage(language);
    // Screens and the window title rebuild from this signal.
    MessageTables::instance().setLocale(language.code());
}

QCoro::Task<> MessagesController::changeLanguageToUse(int index, bool updateChart)
{
    Q_UNUSED(updateChart);  // the open charts follow once the main window's model exists
    const QStringList parts = LanguageUtils::languageOfIndex(index).split(QLatin1Char('_'));
    if (parts.size() == 2)
        co_await changeLanguage(parts.at(0), parts.at(1));
}
