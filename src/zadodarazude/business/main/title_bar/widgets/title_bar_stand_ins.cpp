/*
 * Builds a themed card and opens it as a dialog in the window's overlay host. Without a window or
 * a host the result is null, so callers must test it before use.
 */
#include "business/main/title_bar/widgets/title_bar_stand_ins.h"

#include "foundation/languages/message_tables.h"
#include "ui/overlay_host.h"
#include "themes/qt_theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TitleBarStandIns {

OverlayDialog *open(QWidget *window, const QString &titleKey, const QString &text, const QString &objectName)
{
    OverlayHost *host = window ? OverlayHost::of(window) : nullptr;
    if (!host)
        return nullptr;
    const DesktopTheme &theme = QtTheme::instance().theme();
    // Created without a parent, so the host check has to come first: an early return after this
    // line would leak the card.
    auto *card = new QFrame;
    card->setObjectName(objectName);
    // The id selector limits background and border to the card; a bare rule would also style the
    // labels and the button in it.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
                            .arg(objectName, QtTheme::qColor(theme.cardColor).name(QColor::HexArgb),
                                 QtTheme::qColor(theme.tokens[ThemeColor::borderDefault]).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(translate(titleKey), card);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    if (!text.isEmpty())
        column->addWidget(new QLabel(text, card));
    auto *close = new QPushButton(translate(QStringLiteral("ok")), card);
    close->setObjectName(QStringLiteral("standInClose"));
    column->addWidget(close, 0, Qt::AlignRight);
    card->setMinimumWidth(280);
    OverlayDialog *dialog = host->openDialog(card);
    dialog->setBarrierColor(Qt::transparent);
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    return dialog;
}

} // namespace TitleBarStandIns
