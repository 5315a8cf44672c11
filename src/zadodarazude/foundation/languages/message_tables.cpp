/*
 * Stores the text tables by language code and looks keys up in the current locale, then in US
 * English, and finally returns the key itself. A generation counter rises with each accepted
 * table, locale change or reset.
 */
#include "foundation/languages/message_tables.h"

MessageTables &MessageTables::instance()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static MessageTables *tables = new MessageTables;
    return *tables;
}

void MessageTables::add(const QString &code, const MessageTable &table)
{
    // The first table for a code wins. An empty or repeated one is ignored and does not raise the
    // generation.
    if (table.isEmpty() || _tables.contains(code))
        return;
    _tables.insert(code, table);
    ++_generation;
}

void MessageTables::setLocale(const QString &code)
{
    if (code == _locale)
        return;
    _locale = code;
    // Raised before the signal, so connected slots already see the new locale and generation.
    ++_generation;
    emit localeChanged(code);
}

QString MessageTables::text(const QString &key)
{
    const auto current = _tables.constFind(_locale);
    if (current != _tables.constEnd())
        if (const auto it = current->constFind(key); it != current->constEnd())
            return *it;
    // US English is the table every key has a text in; it is loaded once, on the first miss.
    const QString fallback = MultiLanguage(MultiLanguage::enUS).code();
    if (!_tables.contains(fallback) && !_fallbackTried) {
        // Set before loading, so a load that yields an empty table is not repeated on each later
        // miss; reset() allows another try.
        _fallbackTried = true;
        add(fallback, MultiLanguage(MultiLanguage::enUS).loadLocalization());
    }
    const auto english = _tables.constFind(fallback);
    if (english != _tables.constEnd())
        if (const auto it = english->constFind(key); it != english->constEnd())
            return *it;
    return key;
}

void MessageTables::reset()
{
    _tables.clear();
    _fallbackTried = false;
    _locale = QStringLiteral("en_US");
    ++_generation;
}

QString translate(const QString &key)
{
    return MessageTables::instance().text(key);
}
