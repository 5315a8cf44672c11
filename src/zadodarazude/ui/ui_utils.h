#pragma once

#include <QString>

#include <functional>

class QWidget;

// The two one-line message helpers of the screens: the transient toast of the window's overlay
// and the alert that must be acknowledged. UI thread.
class UIUtils final
{
public:
    UIUtils() = delete;

    // Shows text for duration seconds; nothing when text is empty or no overlay is installed.
    static void showToast(const QString &text, int duration = 3);
    // An alert with one OK button over the root navigator's window.
    static void showPlatformToast(const QString &text);
    // image itself, or (when tappable) with a click on it calling onTap.
    static QWidget *wrapWithGestureDetector(QWidget *image, bool tappable, std::function<void()> onTap);

    // Tidies a toast text: a sentence of English words gets a capital and a full stop, one of
    // Chinese ideographs the ideographic full stop.
    static QString _toastMsgDeal(const QString &text);
};
