#pragma once

#include "foundation/languages/multi_language.h"

#include <QObject>

// The loaded message tables and the interface locale that texts are resolved against. A table
// is added the first time its language is needed and never replaced. Screens listen to
// localeChanged to rebuild their texts. Singleton; UI thread.
class MessageTables final : public QObject
{
    Q_OBJECT
public:
    static MessageTables &instance();

    bool holds(const QString &code) const { return _tables.contains(code); }
    // Adds a table for a code that has none; an empty table is not added.
    void add(const QString &code, const MessageTable &table);
    MessageTable table(const QString &code) const { return _tables.value(code); }

    QString locale() const { return _locale; }
    // Switches the locale texts resolve against; emits localeChanged when it changed.
    void setLocale(const QString &code);

    // The key's text in the current locale; else its US English text; else the key itself.
    QString text(const QString &key);

    // Drops every table and goes back to en_US (tests).
    void reset();

    // Changes whenever a key's text may have changed (a table added, the locale switched, a
    // reset), so a text built from translations can be kept until then.
    quint64 generation() const { return _generation; }

signals:
    void localeChanged(const QString &code);

private:
    MessageTables() = default;
    QHash<QString, MessageTable> _tables;
    QString _locale = QStringLiteral("en_US");
    bool _fallbackTried = false;
    quint64 _generation = 0;
};

// The text of a translation key in the interface language.
QString translate(const QString &key);
