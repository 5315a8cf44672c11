#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The error dialog of the Tarvik firm's certificate service: its codes arrive as error texts
// "tarvik_code_<code>". Static; UI thread.
class WebCAUtilsForTarvik final
{
public:
    WebCAUtilsForTarvik() = delete;

    // The firm's certificate download page (a setting of that edition).
    static inline QUrl downloadPage = QUrl(QStringLiteral("https://www.tarvik.example/ca/download"));

    // The code after the last "_", -1 when that part is not a number.
    static int codeOf(const QString &errorText);
    // The text and the confirming button's key the dialog shows for an error text.
    struct Content {
        QString text;
        QString confirmKey;  // "ok" or "download"
    };
    static Content contentFor(const QString &errorText);
    // Shows the dialog over context (the window's overlay when none); answers the text shown.
    static QString showErrorDialog(QWidget *context, const QString &errorText);
};
