#include "ui/toast_utils_desktop.h"

#include <QTimer>

#include "state/local_settings.h"
#include "foundation/languages/message_tables.h"
#include "ui/order_message_settings.h"
#include "ui/overlay_host.h"
#include "themes/qt_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

void ToastUtilsDesktop::show(const QString &text)
{
    OverlayHost *host = OverlayHost::current();
    if (!host)
        return;  // no window overlay yet: the text is dropped, not kept for later
    _messages.prepend(text);
    if (!_entry) {
        auto *widget = new ToastDesktopWidget;
        _entry = widget;
        host->insertEntry(widget, OverlayHost::Anchor::topEnd);
        widget->rebuild();
        host->relayoutEntry(_entry);
    } else {
        // Only the new block is made: the stack of a bulk close grows by hundreds in a burst.
        static_cast<ToastDesktopWidget *>(_entry.data())->prepend(text);
    }
    if (!_hideTimer)
        _hideTimer = mds::Clock::instance().createTimer([] { hide(); }, true);
    _hideTimer->start(kHideAfterMs);
}

void ToastUtilsDesktop::hide()
{
    if (_entry) {
        if (OverlayHost *host = OverlayHost::of(_entry))
            host->removeEntry(_entry);
        else
            _entry->deleteLater();
    }
    _entry = nullptr;
    _hideTimer.reset();
    _messages.clear();
}

QWidget *ToastUtilsDesktop::entry()
{
    return _entry.data();
}

bool ToastUtilsDesktop::timerActive()
{
    return _hideTimer && _hideTimer->isActive();
}

void ToastUtilsDesktop::removeAt(int index)
{
    if (index < 0 || index >= _messages.size())
        return;
    _messages.removeAt(index);
    if (_entry) {
        static_cast<ToastDesktopWidget *>(_entry.data())->rebuild();
        if (OverlayHost *host = OverlayHost::of(_entry))
            host->relayoutEntry(_entry);
    }
}

ToastDesktopWidget::ToastDesktopWidget(QWidget *parent) : QWidget(parent), _list(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("toastDesktop"));
    setFixedWidth(kWidth);
    _list->setContentsMargins(8, 8, 8, 8);
    _list->setSpacing(6);
    // The blocks' colours are chosen by brightness and their texts take the skin's: both
    // change together.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] {
        rebuild();
        if (OverlayHost *host = OverlayHost::of(this))
            host->relayoutEntry(this);
    });
}

void ToastDesktopWidget::rebuild()
{
    while (QLayoutItem *item = _list->takeAt(0)) {
        // Taken off now, deleted later: the close button being clicked may be one of them.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const QStringList &messages = ToastUtilsDesktop::messages();
    for (const QString &text : messages)
        _list->addWidget(blockOf(text));
    settle();
}

void ToastDesktopWidget::prepend(const QString &text)
{
    _list->insertWidget(0, blockOf(text));
    // A burst of notices is laid out once, on the next turn of the event loop.
    if (_settlePending)
        return;
    _settlePending = true;
    QTimer::singleShot(0, this, [this] {
        _settlePending = false;
        settle();
        if (OverlayHost *host = OverlayHost::of(this))
            host->relayoutEntry(this);
    });
}

void ToastDesktopWidget::settle()
{
    adjustSize();
    _list->activate();
}

QWidget *ToastDesktopWidget::blockOf(const QString &text)
{
    const bool dark = LocalSettings::instance().isDarkMode();
    const QColor blockColor = dark ? QColor(0x2b, 0x2f, 0x36) : QColor(0xf2, 0xf4, 0xf7);
    const QColor textColor = dark ? QColor(0xe6, 0xe8, 0xeb) : QColor(0x33, 0x38, 0x40);
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("toastItem"));
    block->setAutoFillBackground(true);
    QPalette palette = block->palette();
    palette.setColor(QPalette::Window, blockColor);
    palette.setColor(QPalette::WindowText, textColor);
    block->setPalette(palette);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(10, 6, 10, 8);

    auto *close = new QToolButton(block);
    close->setObjectName(QStringLiteral("toastClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setFixedSize(18, 18);
    close->setAutoRaise(true);
    column->addWidget(close, 0, Qt::AlignRight);
    // Tied to the text, not the row: rows shift when an item above is closed.
    connect(close, &QToolButton::clicked, this,
            [text] { ToastUtilsDesktop::removeAt(int(ToastUtilsDesktop::messages().indexOf(text))); });

    // The texts carry what servers wrote (reasons, symbol names): shown as written, never as markup.
    auto *label = new QLabel(text, block);
    label->setObjectName(QStringLiteral("toastText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    column->addWidget(label);

    // Underlined by its font: a rich text label makes a whole text document for every notice.
    auto *tips = new QLabel(translate(QStringLiteral("order_entry_toast_tips")), block);
    tips->setObjectName(QStringLiteral("toastTips"));
    tips->setTextFormat(Qt::PlainText);
    QFont underlined = tips->font();
    underlined.setUnderline(true);
    tips->setFont(underlined);
    tips->setTextInteractionFlags(Qt::NoTextInteraction);  // its click goes to the panel
    tips->setCursor(Qt::PointingHandCursor);
    column->addWidget(tips);
    block->show();  // a layout shows new children only on the next loop turn
    return block;
}

void ToastDesktopWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor panel = palette().color(QPalette::Window);
    panel.setAlphaF(0.8);
    painter.fillRect(rect(), panel);
}

void ToastDesktopWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ToastDesktopWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release on a tips link reaches here through the label (labels ignore clicks).
    QWidget *under = childAt(event->position().toPoint());
    if (under && under->objectName() == QLatin1String("toastTips")) {
        // The settings keep the choice; the stack closes right after.
        if (OrderMessageSettings *settings = OrderMessageSettings::filled())
            settings->disableOrderEntryMessages();
        ToastUtilsDesktop::hide();
    }
}
