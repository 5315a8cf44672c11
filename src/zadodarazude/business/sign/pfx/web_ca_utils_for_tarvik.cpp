/*
 * Maps an error text of the certificate service to a message and a confirming button, and shows
 * both in a dialog. The number at the end of the text picks the special cases; other texts are
 * looked up as translation keys.
 */
#include "business/sign/pfx/web_ca_utils_for_tarvik.h"

#include "foundation/languages/message_tables.h"
#include "ui/alert_dialog.h"

#include <QDesktopServices>

int WebCAUtilsForTarvik::codeOf(const QString &errorText)
{
    bool ok = false;
    // For "tarvik_code_122012" the last "_" is at index 11, so "122012" is parsed. Without any "_"
    // the index is -1 and the whole text is tried.
    const int code = errorText.mid(errorText.lastIndexOf(QLatin1Char('_')) + 1).toInt(&ok);
    return ok ? code : -1;
}

WebCAUtilsForTarvik::Content WebCAUtilsForTarvik::contentFor(const QString &errorText)
{
    const int code = codeOf(errorText);
    if (code == 122012 || code == 122030)
        return {translate(QStringLiteral("tarvik_service_not_start")), QStringLiteral("ok")};
    if (code == 122406)
        return {translate(QStringLiteral("tarvik_service_version_to_lower")), QStringLiteral("download")};
    // A result equal to the key counts as not translated and falls through to the general message.
    const QString translated = translate(errorText);
    if (translated != errorText)
        return {translated, QStringLiteral("ok")};
    // The code goes in as one value: a chained arg would rescan what it inserted.
    return {translate(QStringLiteral("tarvik_code_other")).arg(QString::number(code)), QStringLiteral("ok")};
}

QString WebCAUtilsForTarvik::showErrorDialog(QWidget *context, const QString &errorText)
{
    const Content content = contentFor(errorText);
    MovableAlertDialog::Options options;
    options.message = content.text;
    options.withCancel = true;
    options.okText = translate(content.confirmKey);
    options.cancelText = translate(QStringLiteral("cancel"));
    // confirmKey decides both the button's label and its action: only "download" gets a handler.
    if (content.confirmKey == QLatin1String("download")) {
        options.onOk = [] { QDesktopServices::openUrl(downloadPage); };
    }
    MovableAlertDialog::show(context, std::move(options));
    return content.text;
}
