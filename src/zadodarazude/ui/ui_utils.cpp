/*
 * Shows messages as an overlay toast or an alert, and makes a plain widget clickable. Toast text
 * goes through _toastMsgDeal first, while alert text is passed on as written. Clicks are caught by
 * an event filter that is a child of the widget it watches, so it goes when the widget goes.
 */
#include "ui/ui_utils.h"

#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "foundation/utils/string_utils.h"

#include <QMouseEvent>
#include <QWidget>

namespace {

class TapFilter final : public QObject
{
public:
    TapFilter(QWidget *target, std::function<void()> onTap) : QObject(target), _onTap(std::move(onTap))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *widget = static_cast<QWidget *>(watched);
            // Qt keeps sending the mouse to the widget that was pressed, so the position check
            // lets the user drag off to cancel the click.
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()) && _onTap) {
                _onTap();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> _onTap;
};

} // namespace

void UIUtils::showToast(const QString &text, int duration)
{
    if (text.isEmpty())
        return;
    OverlayHost *host = OverlayHost::current();
    if (!host)
        return;
    host->showToast(_toastMsgDeal(text), qint64(duration) * 1000);
}

QString UIUtils::_toastMsgDeal(const QString &text)
{
    // Tested before the first-character case, which would return an English text without its full
    // stop.
    if (StringUtils::isOnlyEnglishAndSpaces(text))
        return StringUtils::firstLetterCapitalize(text) + QStringLiteral(".");
    if (StringUtils::isOnlyChineseAndSpaces(text))
        return text + QStringLiteral("。");
    if (StringUtils::isFirstCharEnglish(text))
        return StringUtils::firstLetterCapitalize(text);
    return text;
}

void UIUtils::showPlatformToast(const QString &text)
{
    MovableAlertDialog::Options options;
    options.message = text;
    MovableAlertDialog::show(Navigator::root(), std::move(options));
}

QWidget *UIUtils::wrapWithGestureDetector(QWidget *image, bool tappable, std::function<void()> onTap)
{
    // A second call on the same image adds another filter; Qt asks the newest first, and a click
    // it handles stops there.
    if (image && tappable)
        new TapFilter(image, std::move(onTap));
    return image;
}
