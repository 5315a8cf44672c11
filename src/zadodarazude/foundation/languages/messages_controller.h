#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Switches the whole interface to another language at run time. Created by the screens that
// offer a language list; holds no state of its own. UI thread.
class MessagesController final
{
public:
    // Settings (direction included), then the table, then the locale the screens rebuild
    // from; the window title follows the locale change.
    QCoro::Task<> changeLanguage(QString languageCode, QString countryCode);
    // index must be 0 to 13.
    QCoro::Task<> changeLanguageToUse(int index, bool updateChart = true);
};
