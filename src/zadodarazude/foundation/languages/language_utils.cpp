/*
 * Picks a supported language, reports the one in use and builds hint and error texts from
 * translated parts. The language comes from LanguageState and the texts from translate().
 * InputTipUtils feeds a template and a label key through _compose, which applies the letter case
 * and spacing rules of LanguageUtils.
 */
#include "foundation/languages/language_utils.h"

#include "foundation/languages/language_state.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"

namespace {

QString currentCode()
{
    return LanguageState::current().code();
}

} // namespace

QStringList LanguageUtils::convert2LocallySupported(const std::optional<QStringList> &list)
{
    if (list && list->size() >= 2) {
        // English is tested first because the next check takes enUS as the sign of an unsupported
        // pair. Without this test a pair such as ["en", "GB"] could be mistaken for one.
        if (list->at(0) == QLatin1String("en"))
            return *list;
        if (MultiLanguage::formLocale(list->at(0), list->at(1)) != MultiLanguage::enUS)
            return *list;
    }
    // Reached when the list is missing, too short or not supported. The edition's pair is returned
    // without the check above, and en/US is used if it has fewer than two parts.
    const QStringList parts = LanguageState::editionLanguage();
    if (parts.size() < 2)
        return {QStringLiteral("en"), QStringLiteral("US")};
    return parts;
}

int LanguageUtils::indexOfSelectLanguage()
{
    return LanguageState::current().index();
}

QString LanguageUtils::languageOfIndex(int index)
{
    // The range is checked before the cast to the enum, so -1 or count itself gives en_US.
    if (index < 0 || index >= MultiLanguage::count)
        return QStringLiteral("en_US");
    return MultiLanguage(MultiLanguage::Value(index)).code();
}

QStringList LanguageUtils::getChooseLanguageList()
{
    QStringList names;
    for (const MultiLanguage language : MultiLanguage::values())
        names << language.displayName();
    return names;
}

bool LanguageUtils::exitUpperAndLowerLan()
{
    // Full codes are compared, so another language with letter case must be added here, or
    // upperEngLan and lowerEngLan leave its texts unchanged.
    const QString code = currentCode();
    return code == QLatin1String("en_US") || code == QLatin1String("es_ES") || code == QLatin1String("pt_PT");
}

QString LanguageUtils::upperEngLan(const QString &key)
{
    const QString text = translate(key);
    return exitUpperAndLowerLan() ? text.toUpper() : text;
}

QString LanguageUtils::lowerEngLan()
{
    const QString text = translate(QStringLiteral("behavior_type_threshold"));
    return exitUpperAndLowerLan() ? text.toLower() : text;
}

bool LanguageUtils::usesWordSpacing()
{
    const QString code = currentCode();
    // Lists the exceptions, so a newly added language is spaced unless it is named here.
    return !(code == QLatin1String("zh_CN") || code == QLatin1String("zh_HK") || code == QLatin1String("ja_JP")
             || code == QLatin1String("th_TH"));
}

QString LanguageUtils::formatString(QString text, const QList<QPair<QString, QString>> &values)
{
    // A later entry also sees text inserted by an earlier one: "{a}" with a as "{b}" and then b as
    // "x" ends as "x".
    for (const auto &[name, value] : values)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString InputTipUtils::_compose(const QString &templateText, const QString &labelKey)
{
    QString label = translate(labelKey);
    if (LanguageUtils::exitUpperAndLowerLan())
        label = label.toLower();
    // A template with the placeholder decides where the label goes; otherwise the label is
    // appended. In en_US, "Enter {label}" and "Enter" with the label "Email" both give "Enter
    // email".
    if (templateText.contains(QLatin1String("{label}")))
        return LanguageUtils::formatString(templateText, {{QStringLiteral("label"), label}});
    return templateText + (LanguageUtils::usesWordSpacing() ? QStringLiteral(" ") : QString()) + label;
}

QString InputTipUtils::hintText(const QString &labelKey)
{
    return _compose(translate(QStringLiteral("input_enter_hint")), labelKey);
}

QString InputTipUtils::selectHintText(const QString &labelKey)
{
    return _compose(translate(QStringLiteral("input_select_hint")), labelKey);
}

QString InputTipUtils::enterHintText()
{
    return _compose(translate(QStringLiteral("enter")), QStringLiteral("symbol"));
}

QString InputTipUtils::errorTipText(const QString &labelKey, bool containYours)
{
    const QString templateKey = containYours ? QStringLiteral("input_enter_tip") : QStringLiteral("input_tip");
    // The closing mark is translated too, so each language can supply its own, and it is added
    // after the label is in place.
    return _compose(translate(templateKey), labelKey) + translate(QStringLiteral("punctuation_mark_period"));
}
