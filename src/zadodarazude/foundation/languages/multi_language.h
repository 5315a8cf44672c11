#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <array>

// A message table: translation key to text.
using MessageTable = QHash<QString, QString>;

// The interface languages, in the order of every language list and of the selection index.
class MultiLanguage final
{
public:
    enum Value { enUS, zhCN, zhHK, arAE, frFR, deDE, idID, itIT, jaJP, koKR, ptPT, ruRU, esES, thTH };
    static constexpr int count = 14;

    constexpr MultiLanguage(Value value = enUS) : _value(value) {}

    Value value() const { return _value; }
    int index() const { return int(_value); }
    QString code() const;          // "en_US"
    QString languageCode() const;  // "en"
    QString countryCode() const;   // "US"
    QString displayName() const;   // as the language lists show it

    static std::array<MultiLanguage, count> values();
    // The language whose code equals the text exactly; en_US when none does.
    static MultiLanguage fromShortName(const QString &code);
    static MultiLanguage formLocale(const QString &languageCode, const QString &countryCode);
    static QList<QLocale> supportedLocales();

    // The language's table: the held one, else loaded (and held when not empty); empty when
    // loading failed.
    QCoro::Task<MessageTable> message() const;
    // Reads "assets/languages/<code>.json"; an empty table (and an error line) on any failure.
    MessageTable loadLocalization() const;
    // Loads and holds the language's table unless one is held.
    static QCoro::Task<> loadMessage(MultiLanguage language);
    // Text direction for the language: right-to-left for Arabic only.
    static void updateBy(MultiLanguage language);
    static Qt::LayoutDirection textDirection() { return _textDirection; }

    friend bool operator==(MultiLanguage, MultiLanguage) = default;

private:
    Value _value;
    static inline Qt::LayoutDirection _textDirection = Qt::LeftToRight;
};
