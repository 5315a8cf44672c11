#pragma once

#include <QString>

class OverlayDialog;
class QWidget;

// Clearly minimal stand-ins for the screens the title bar opens before they are built (the
// settings dialog, the account list, the account switch, the order-entry panel): a small card
// with the screen's title, one line of text and a close button, on a transparent barrier.
namespace TitleBarStandIns {

OverlayDialog *open(QWidget *window, const QString &titleKey, const QString &text, const QString &objectName);

} // namespace TitleBarStandIns
