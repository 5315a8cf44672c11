#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Language helpers every screen uses to build texts the same way in all languages.
class LanguageUtils final
{
public:
    LanguageUtils() = delete;

    // A supported [language code, country code] pair for a stored or proposed pair.
    static QStringList convert2LocallySupported(const std::optional<QStringList> &list);
    static int indexOfSelectLanguage();
    static QString languageOfIndex(int index);
    static QStringList getChooseLanguageList();
    // Whether the current language has upper and lower case (en_US, es_ES, pt_PT).
    static bool exitUpperAndLowerLan();
    static QString upperEngLan(const QString &key);
    static QString lowerEngLan();
    // False for the languages written without spaces between words.
    static bool usesWordSpacing();
    // Replaces every "{name}" by its value, entries applied in order.
    static QString formatString(QString text, const QList<QPair<QString, QString>> &values);
};

// Hint and error texts made of a template and a field label.
class InputTipUtils final
{
public:
    InputTipUtils() = delete;

    static QString hintText(const QString &labelKey);
    static QString selectHintText(const QString &labelKey);
    static QString enterHintText();
    static QString errorTipText(const QString &labelKey, bool containYours = true);

    static QString _compose(const QString &templateText, const QString &labelKey);
};
