#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class OverlayDialog;

// The movable alert of the shared dialogs: a message, an OK button or a yes and no pair, and a
// header strip that moves the dialog inside the window. Shown in-window through the overlay
// host, never as a nested event loop. UI thread.
class MovableAlertDialog final : public QWidget
{
    Q_OBJECT
public:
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

    explicit MovableAlertDialog(const Options &options, QWidget *parent = nullptr);
    QString message() const;

signals:
    void accepted();
    void rejected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_header;
    QLabel *_message;
    QPoint _pressOffset;
    bool _dragging = false;
};
