#pragma once

#include "themes/text_style.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class OverlayDialog;

// The parameters of the movable alert; the defaults are those of a plain two-button question.
struct MovableAlertParams {
    bool showAlert = true;                      // false: nothing shown, okCallBack runs at once
    bool onlySingle = false;                    // one button; also the warning icon and "OK"
    std::optional<QString> leftText;            // default: "ok" (single) or "yes", upper-cased in en/es/pt
    std::optional<QString> rightText;           // default: "no"
    std::function<void()> okCallBack;           // after the dialog closed by the confirming button
    std::function<void()> cancelCallBack;       // after it closed by the cancelling button
    Qt::Alignment contentAlign = Qt::AlignHCenter;
    std::optional<QString> flagImageName;       // default: warning icon (single) or question icon
    std::optional<TextStyle> singleTitleStyle;  // the single button's text style
    bool barrierDismissible = true;
};

// Size and place of a movable alert's body in a window of W x H logical pixels: the text box
// grows with the measured message up to what the window leaves, and the body starts centred,
// a little above the middle.
struct MovableAlertGeometry {
    double width = 0;
    double height = 0;
    double textBoxHeight = 0;
    double start = 0;
    double top = 0;

    static constexpr double kIconAndGaps = 178;
    static constexpr double kButtonWidth = 104;
    static constexpr double kChrome = 89;  // gaps and the button row around the text box

    static MovableAlertGeometry compute(double windowWidth, double windowHeight, QSizeF text, bool single);
    // The widest line the message may take in a window windowWidth wide.
    static double maxTextWidth(double windowWidth);
};

// The body of the movable alert: an icon and the message in a scrolling box over one or two
// buttons ("alertOk", "alertCancel"). DialogUtilDesktop places it in a draggable layer over the
// window. UI thread.
class MovableAlertDialog final : public QWidget
{
    Q_OBJECT
public:
    // The older call form of the screens; it maps onto MovableAlertParams.
    struct Options {
        QString message;
        bool withCancel = false;          // yes and no instead of one OK button
        QString okText;                   // empty: the translation of "ok" / "yes"
        QString cancelText;               // empty: the translation of "no"
        std::function<void()> onOk;       // run after the dialog closed with OK / yes
        std::function<void()> onCancel;   // run after it closed with no
        bool dismissOnOutsideClick = true;
    };

    // Opens the alert over the window of context; nullptr when that window has no overlay host.
    static OverlayDialog *show(QWidget *context, Options options);

    MovableAlertDialog(const QString &message, const MovableAlertParams &params, const MovableAlertGeometry &geometry,
                       QSizeF text, QWidget *parent = nullptr);
    QString message() const { return _message; }
    // The message's style: the medium Roboto face of the primary display-small style.
    static TextStyle messageStyle();
    static QSizeF measure(const QString &message, Qt::Alignment alignment, double maxWidth);

signals:
    void accepted();
    void rejected();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _message;
};

// The shared dialogs of the desktop screens: the movable alert and the static alert.
class DialogUtilDesktop final
{
public:
    DialogUtilDesktop() = delete;

    // Results an alert's dialog finishes with.
    enum Result { dismissed = 0, confirmed = 1, cancelled = 2 };

    // Opens the movable alert and returns its dialog (nullptr when nothing was shown).
    static OverlayDialog *openMovableAlertInfoDialog(QWidget *context, const QString &message, MovableAlertParams params);
    // The same, completing when the dialog has closed (at once when none was shown).
    static QCoro::Task<> showMovableAlertInfoDialog(QWidget *context, QString message, MovableAlertParams params);
    // A fixed, centred question with "yes" and "no"; the title is kept but never shown.
    static OverlayDialog *showStaticAlertInfoDialog(QWidget *context, const QString &message,
                                                    std::function<void()> onConfirm, const QString &title);
};

// The body of the static alert: icon and message over one or two raised buttons, square
// corners, the title kept but not shown. UI thread.
class CustomAlertDialogDesktop final : public QWidget
{
    Q_OBJECT
public:
    CustomAlertDialogDesktop(const QString &title, const QString &message, const QString &leftText,
                             const QString &rightText, bool single, std::function<void()> onConfirm,
                             double screenWidth, QWidget *parent = nullptr);
    QString title() const { return _title; }

signals:
    void closeRequested(int result);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _title;
};

// The bottom list sheet: choices over a cancel button.
class CustomBottomDialog final
{
public:
    CustomBottomDialog() = delete;

    static constexpr double kRowHeight = 47;
    static constexpr double kDivider = 0.5;
    static constexpr double kSpacer = 7.5;
    static constexpr double kBottomMargin = 44;
    static constexpr double kSideMargin = 15;

    static double listHeight(int count);
    static double sheetHeight(int count) { return listHeight(count) + kSpacer + kRowHeight; }

    // Opens the sheet; onResult gets the chosen text, or nothing when cancelled or dismissed.
    static OverlayDialog *openCustomBottomListDialog(QWidget *context, const QStringList &items,
                                                     std::function<void(std::optional<QString>)> onResult,
                                                     const std::vector<std::optional<TextStyle>> &textStyles = {});
    static QCoro::Task<std::optional<QString>> showCustomBottomListDialog(
        QWidget *context, QStringList items, std::vector<std::optional<TextStyle>> textStyles = {});
};
