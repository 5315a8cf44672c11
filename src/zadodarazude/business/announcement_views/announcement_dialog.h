#pragma once

#include "business/announcements/announcement_models.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <optional>

class AnnouncementCoordinator;
class AnnouncementContentView;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The colours of the announcement card, taken from the skin's tokens and made readable where a
// text sits on them.
struct AnnouncementTheme
{
    QColor surface;
    QColor text;
    QColor onPrimary;
    QColor primary;
    QColor error;
    QColor divider;
    QColor warning;  // the notice accent
    QString fontFamily;

    static AnnouncementTheme current();
    // Moves color towards black or white (whichever the background needs) in 8 % steps until the
    // contrast reaches 4.5, at most 32 steps.
    static QColor readable(QColor color, const QColor &background);
};

// The translated title of an announcement's kind.
QString announcementTitle(const J7Announcement &announcement);

// The modal card of one announcement: header, sanitised content, the acknowledgement row of a
// notice and the OK button that confirms through the coordinator. Made anew for each
// announcement, so the tick starts clear. Owned by AnnouncementOverlay; UI thread.
class AnnouncementDialog final : public QFrame
{
    Q_OBJECT
public:
    AnnouncementDialog(J7Announcement announcement, AnnouncementCoordinator *coordinator, QWidget *parent = nullptr);

    const J7Announcement &announcement() const { return _announcement; }
    // Lays the card out for the window's size: compact below 450 high, where the whole card
    // scrolls instead of the content alone.
    void fitTo(const QSize &window);
    void refresh();
    bool isCompact() const { return _compact; }
    bool acknowledged() const { return _acknowledged; }
    void setAcknowledged(bool on);

    QWidget *scrollTarget() const;  // the widget named "announcement-content-scroll"
    QPushButton *okButton() const { return _ok; }
    QCheckBox *checkBox() const { return _check; }
    AnnouncementContentView *content() const { return _content; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onOk();

    J7Announcement _announcement;
    QPointer<AnnouncementCoordinator> _coordinator;
    AnnouncementTheme _theme;
    QVBoxLayout *_cardLayout;
    QWidget *_column;
    QScrollArea *_scroll;
    AnnouncementContentView *_content;
    QWidget *_ackRow = nullptr;
    QCheckBox *_check = nullptr;
    QPushButton *_ok;
    bool _compact = false;
    bool _acknowledged = false;
};

// The layer over the whole window while an announcement is current: a barrier that keeps every
// tap and the Escape key from the pages below, and the card centred above it. Rebuilt from the
// coordinator on each change. Owned by the overlay host; UI thread.
class AnnouncementOverlay final : public QWidget
{
    Q_OBJECT
public:
    explicit AnnouncementOverlay(AnnouncementCoordinator *coordinator, QWidget *parent = nullptr);
    AnnouncementDialog *dialog() const { return _dialog; }
    // Sizes and centres the card for the layer's current size.
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();

    QPointer<AnnouncementCoordinator> _coordinator;
    QPointer<AnnouncementDialog> _dialog;
    QString _shownDisplayId;
};

// Keeps one announcement layer on the window's overlay host exactly while the coordinator has
// a current announcement. Changes are applied after the event loop's next turn, coalesced, so
// the overlay is never touched inside a notification. Created by the root application; UI thread.
class AnnouncementPresenter final : public QObject
{
    Q_OBJECT
public:
    explicit AnnouncementPresenter(AnnouncementCoordinator *coordinator, QObject *parent = nullptr);
    ~AnnouncementPresenter() override;
    void dispose();
    AnnouncementOverlay *entry() const { return _entry; }

private:
    void _scheduleUpdate();
    void _update();
    void _removeEntry();

    QPointer<AnnouncementCoordinator> _coordinator;
    QPointer<AnnouncementOverlay> _entry;
    bool _updateScheduled = false;
    bool _disposed = false;
};
