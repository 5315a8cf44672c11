#pragma once

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

// The desktop message stack: trade messages listed newest first in the window's top end
// corner until they are closed or six seconds pass without a new one. Static, UI thread.
class ToastUtilsDesktop final
{
public:
    ToastUtilsDesktop() = delete;

    static constexpr qint64 kHideAfterMs = 6000;

    static void show(const QString &text);
    static void hide();

    static const QStringList &messages() { return _messages; }
    static QWidget *entry();
    static bool timerActive();

private:
    friend class ToastDesktopWidget;
    static void removeAt(int index);

    static inline QStringList _messages;
    static inline QPointer<QWidget> _entry;
    static inline std::unique_ptr<mds::Timer> _hideTimer;
};

// The stack's view over ToastUtilsDesktop's list: one block per text with a close button, the
// text and the link that switches order messages off. Its clicks stay on it, so nothing under
// the panel (a web view included) sees them.
class ToastDesktopWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 334;
    explicit ToastDesktopWidget(QWidget *parent = nullptr);
    // Every block anew, from the list.
    void rebuild();
    // The block of a text just put first in the list.
    void prepend(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *blockOf(const QString &text);
    void settle();

    QVBoxLayout *_list;
    bool _settlePending = false;
};
