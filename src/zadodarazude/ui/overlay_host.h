#pragma once

#include <ravlen_mds/util/clock.h>

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class LoadingAnimation;
class Navigator;
class QLabel;
class QVariantAnimation;
class OverlayDialog;

// Shows what floats above every page of one top-level window: overlay entries (the desktop
// message stack), in-window dialogs, the loading mask and the transient toast, in that order
// from bottom to top. Each layer is a child of the window kept above the pages, so it also
// covers embedded views; the loading mask and a dialog's backdrop swallow the clicks under
// them. Owned by the window (QObject child); UI thread.
class OverlayHost final : public QObject
{
    Q_OBJECT
public:
    enum class Anchor { fill, topEnd, center };

    explicit OverlayHost(QWidget *window);
    ~OverlayHost() override;

    // The host of widget's top-level window, or nullptr.
    static OverlayHost *of(const QWidget *widget);
    // The host of the application's main window: the newest one still alive.
    static OverlayHost *current();

    QWidget *window() const { return _window; }

    // Floats entry above the pages at anchor; the host takes it over (re-parents it).
    void insertEntry(QWidget *entry, Anchor anchor, QMargins margins = {});
    // Takes an entry off and deletes it later.
    void removeEntry(QWidget *entry);
    bool hasEntry(const QWidget *entry) const;
    // Places the entry again after its content changed size.
    void relayoutEntry(QWidget *entry);

    // A transient message for durationMs; a new toast replaces the one showing.
    void showToast(const QString &text, qint64 durationMs);
    bool toastVisible() const;
    QString toastText() const;
    // Takes the toast showing off before its time (a sign-out: it speaks of the old account).
    void hideToast();

    // The loading mask has two holders: the back-office client's request count (the mask is
    // held while count > 0) and the order request under way. It shows while either holds it,
    // so neither holder's end hides the mask the other still holds.
    void setLoadingCount(int count);
    int loadingCount() const { return _loadingCount; }
    void setOrderLoading(bool held);
    bool orderLoading() const { return _orderLoading; }
    bool loadingVisible() const;
    // The custom entrance of every window's loading mask from its next showing on; none gives the
    // plain fade. The language switch installs one for right-to-left languages.
    static void setLoadingAnimation(std::shared_ptr<const LoadingAnimation> animation);
    static const LoadingAnimation *loadingAnimation();
    // Drives the mask's entrance (0 to 1), restarted at each showing.
    QVariantAnimation *loadingController() const;

    // Opens content as an in-window dialog over a dimmed backdrop; returns at once. The dialog
    // emits finished() when it closes and deletes itself afterwards. It belongs to the page on
    // top of the window's navigator when it opens: a page pushed later covers it until that
    // page is popped again.
    OverlayDialog *openDialog(QWidget *content, bool dismissOnOutsideClick = true);
    int dialogCount() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Anchor anchor;
        QMargins margins;
    };
    void restack();
    // Shows each dialog while its page is on top (or gone) and hides it under a later page.
    void followPages();
    void placeAll();
    void place(const Entry &entry);
    void placeToast();
    void styleToast();
    void updateMask();

    QWidget *_window;
    std::vector<Entry> _entries;
    std::vector<QPointer<OverlayDialog>> _dialogs;
    QPointer<Navigator> _pages;  // the window's navigator, followed from the first dialog on
    QWidget *_mask;
    QLabel *_toast;
    std::unique_ptr<mds::Timer> _toastTimer;
    int _loadingCount = 0;
    bool _orderLoading = false;
    bool _restacking = false;
};

// The backdrop and frame of one in-window dialog; its content is centred. A click on the
// backdrop outside the content closes it with result 0 when the dialog allows it.
class OverlayDialog final : public QWidget
{
    Q_OBJECT
public:
    OverlayDialog(QWidget *content, bool dismissOnOutsideClick, QWidget *window);

    // The dialog that shows widget, or nullptr.
    static OverlayDialog *of(const QWidget *widget);
    QWidget *content() const { return _content; }
    bool isOpen() const { return _open; }
    // Closes with result; a second call does nothing.
    void done(int result);

    // Where the content goes: centred at its size hint, over the whole dialog (content that
    // places its own body), or across the bottom edge at its height (sheets).
    enum class Placement { center, fill, bottom };
    void setPlacement(Placement placement);
    Placement placement() const { return _placement; }
    // The backdrop's colour (default a dark veil); transparent for content that dims itself.
    void setBarrierColor(QColor color);
    QColor barrierColor() const { return _barrier; }
    // The id of the route that was on top when the dialog opened; 0 for none.
    quint64 pageRoute() const { return _pageRoute; }
    void setPageRoute(quint64 id) { _pageRoute = id; }

signals:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Tab and Backtab go round the dialog's own controls and never out to the page behind.
    bool focusNextPrevChild(bool next) override;

private:
    void placeContent();

    QWidget *_content;
    bool _dismissOnOutsideClick;
    bool _open = true;
    Placement _placement = Placement::center;
    QColor _barrier{0, 0, 0, 90};
    quint64 _pageRoute = 0;
};
