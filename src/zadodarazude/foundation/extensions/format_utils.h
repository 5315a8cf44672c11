#pragma once

#include <QRegularExpression>
#include <QString>
#include <QValidator>

// The characters text fields accept. Fields use a pattern as an allow-filter: every typed or
// pasted character that does not match is dropped.
class FormatUtils final
{
public:
    FormatUtils() = delete;

    static QRegularExpression number() { return QRegularExpression(QStringLiteral("[0-9]")); }
    static QRegularExpression numberAndDots()
    {
        return QRegularExpression(QStringLiteral("[0-9.]"));
    }
    static QRegularExpression username()
    {
        return QRegularExpression(QStringLiteral("[a-zA-Z0-9_.-]"));
    }
    static QRegularExpression host()
    {
        return QRegularExpression(QStringLiteral("[/a-zA-Z0-9_.:-]"));
    }

    // The characters of text that match allowed, in order. Each UTF-16 unit is tested alone.
    static QString allowOnly(const QString &text, const QRegularExpression &allowed);
};

// Applies a FormatUtils pattern to a line edit: disallowed characters are removed as they are
// typed or pasted and the caret keeps its place among the characters that stay.
class AllowFilterValidator final : public QValidator
{
    Q_OBJECT

public:
    AllowFilterValidator(QRegularExpression allowed, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

private:
    QRegularExpression _allowed;
};
