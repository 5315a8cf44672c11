#pragma once

#include "foundation/generated/json/settings_pre_entity.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// What the account preference record means beyond its JSON form: the 27 keys in their written
// order, the record a new account starts from, the change sets the writers save, and the values
// the terminal runs with when a key is missing or unreadable. The JSON form itself is the
// generated SettingsPreEntity. Plain functions; any thread.
class SettingsPreRecord final
{
public:
    SettingsPreRecord() = delete;

    // The edition's and the user's part of the defaults, read once where a record is built.
    struct Edition {
        bool oneClickTrading = true;  // the user's one-click flag of the big chart
        QString language = QStringLiteral("en_US");  // "xx_YY"
        QString skin;
        // The signed-in user and the running edition.
        static Edition current();
    };

    // The record's keys in table order ("palette" among them).
    static const QStringList &keys();
    static bool isKey(const QString &key);

    // The record a new account starts from, when its first read is empty.
    static SettingsPreEntity defaultEntity(const Edition &edition);

    // The change map a change set saves: its JSON without the keys it leaves unset.
    static Json changeMap(const SettingsPreEntity &changes);

    // The change sets of the writers that change one key.
    static SettingsPreEntity timeZoneChange(const QString &zone);
    static SettingsPreEntity languageChange(const QString &language);
    static SettingsPreEntity nightModeChange(bool dark);
    static SettingsPreEntity skinChange(const QString &skin);
    static SettingsPreEntity tickerTapeChange(bool shown);
    static SettingsPreEntity priceAlertChange(const QString &encoded);
    static SettingsPreEntity orderEntryMessageChange(bool shown);
    static SettingsPreEntity summaryHeaderChange(bool shown);
    // The stored map with the entry of one chart set ("1" expanded, "0" collapsed).
    static QMap<QString, QString> withChartExpansion(const std::optional<QMap<QString, QString>> &stored,
                                                     int chartIndex, bool expanded);

    // Run-time readings of a full record's texts.
    // A switch is on only when its text is "1".
    static bool switchOn(const std::optional<QString> &text, bool absent);
    // On unless the text is "0" (the ticker tape and one-click trading).
    static bool switchOnUnlessOff(const std::optional<QString> &text, bool absent);
    // A decimal whole number; the fallback when absent, and with a log line naming the key when
    // the text is no whole number.
    static int wholeNumber(const char *key, const std::optional<QString> &text, int fallback);
    // Chart index to expanded; an index that does not parse counts as chart 0.
    static std::map<int, bool> chartExpansion(const std::optional<QMap<QString, QString>> &stored);
    // The language pair of a record's "language" ("en", "US" when fewer than two parts).
    static std::pair<QString, QString> languagePair(const std::optional<QString> &language, const Edition &edition);
};
