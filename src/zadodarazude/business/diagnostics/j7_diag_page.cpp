/*
 * Builds the widgets of the diagnostics screen once and refills them from the view model on its
 * changed signal. The constructor builds first, then connects, then opens the view model, so
 * refreshView finds its widgets in place. User actions travel the other way: title bar buttons,
 * card headers, clicks on time cells and scrolling call the view model and leave the redrawing to
 * refreshView. A card's name ties the parts together, as the key of _cards, of the titles in
 * refreshView and of the view model's open state.
 */
#include "j7_diag_page.h"

#include "business/diagnostics/diag_messages_model.h"
#include "business/diagnostics/j7_diag_view_model.h"
#include "bridge/business_manager.h"
#include "ui/overlay_host.h"
#include "ui/route_utils.h"
#include "ui/ui_utils.h"
#include "ui/wrap_layout.h"

#include <ravlen_mds/communication/client_journal.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Applies to the overlay's toast; the fallback in showNotice passes no duration.
constexpr qint64 kNoticeMs = 3000;

QToolButton *actionButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// A value that asks for its whole width on one line and wraps only where the page is narrower
// (a word-wrapped QLabel asks for a guessed narrow width even where there is room).
class WrappingValue final : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        // The longest of the newline-separated lines sets the width. Contents margins, the label's
        // own margin on both sides and one spare pixel are added, and the height is then asked for
        // that full width.
        int width = 0;
        for (const QString &line : text().split(QLatin1Char('\n')))
            width = std::max(width, fontMetrics().horizontalAdvance(line));
        const QMargins m = contentsMargins();
        width += m.left() + m.right() + 2 * margin() + 1;
        return QSize(width, heightForWidth(width));
    }
};

QLabel *selectable(const QString &text)
{
    // Made without a parent; the form layout it is added to gives it one.
    auto *label = new WrappingValue(text);
    // By default a QLabel guesses the format and would render markup found in a value; as plain
    // text the tags show literally.
    label->setTextFormat(Qt::PlainText);  // journal texts come from the server
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long values (the lists of message types, a user agent) wrap rather than widen the page.
    label->setWordWrap(true);
    return label;
}

} // namespace

// The view model starts without a parent, because the page is not constructed yet; the constructor
// called here adopts it. Statistics are passed as a function, so the view model can ask for
// current figures instead of holding a snapshot.
J7DiagPage::J7DiagPage(QWidget *parent)
    : J7DiagPage(new J7DiagViewModel(mds::ClientJournal::instance(),
                                     [] { return BusinessManager::instance().statistics(); }),
                 parent)
{
}

J7DiagPage::J7DiagPage(J7DiagViewModel *viewModel, QWidget *parent) : QWidget(parent), _vm(viewModel)
{
    // From here the page owns the view model and deletes it with its other children, so the caller
    // must not delete it. It must not be null.
    _vm->setParent(this);
    // Only empty hooks are filled, here and for the notice below, so functions set by the caller
    // beforehand stay in use.
    if (!_vm->clipboard)
        _vm->clipboard = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    if (!_vm->notice)
        _vm->notice = [this](const QString &title, const QString &message) { showNotice(title, message); };
    // Must come before the connections: refreshView uses the widgets without null checks.
    build();
    connect(_vm, &J7DiagViewModel::changed, this, &J7DiagPage::refreshView);
    connect(_vm, &J7DiagViewModel::scrollToNewest, this, [this] {
        // After this frame, when the table knows its new height.
        QTimer::singleShot(0, _messagesView, [view = QPointer<QTableView>(_messagesView)] {
            // The timer is bound to the view and the pointer turns null with it, so nothing
            // happens when the page is gone before the timer fires.
            if (view)
                view->scrollToBottom();
        });
    });
    // Opened after the connections, so that signals sent while opening reach the page. The refresh
    // that follows fills the page even if opening sends none.
    _vm->open();
    refreshView();
}

J7DiagPage::~J7DiagPage()
{
    // Runs while the page's widgets still exist; the view model itself is deleted afterwards, as a
    // child of the page.
    _vm->close();
}

// Lays out a fixed title bar over one scroll area that holds the four cards. Called once, from the
// constructor; texts and card visibility are left to refreshView.
void J7DiagPage::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("diagTitleBar"));
    auto *barLayout = new QHBoxLayout(bar);
    // The page covers the whole window: without this the user could not leave it.
    auto *back = actionButton(bar, layoutDirection() == Qt::RightToLeft ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft,
                              QStringLiteral("back"));
    back->setObjectName(QStringLiteral("back"));
    barLayout->addWidget(back);
    connect(back, &QToolButton::clicked, this, [this] { popPage(this); });
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("diagTitle"));
    barLayout->addWidget(_title, 1);
    _pause = actionButton(bar, QStyle::SP_MediaPause, QStringLiteral("pause"));
    _pause->setObjectName(QStringLiteral("pause"));
    auto *refresh = actionButton(bar, QStyle::SP_BrowserReload, QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    auto *copy = actionButton(bar, QStyle::SP_FileDialogDetailedView, QStringLiteral("copy everything"));
    copy->setObjectName(QStringLiteral("copyEverything"));
    auto *clear = actionButton(bar, QStyle::SP_TrashIcon, QStringLiteral("clear"));
    clear->setObjectName(QStringLiteral("clear"));
    for (QToolButton *button : {_pause, refresh, copy, clear})
        barLayout->addWidget(button);
    layout->addWidget(bar);
    connect(_pause, &QToolButton::clicked, _vm, &J7DiagViewModel::togglePaused);
    connect(refresh, &QToolButton::clicked, _vm, &J7DiagViewModel::refresh);
    connect(copy, &QToolButton::clicked, _vm, [this] { _vm->copyEverything(); });
    connect(clear, &QToolButton::clicked, _vm, &J7DiagViewModel::clearJournal);

    auto *scroll = new QScrollArea(this);
    // Lets the content take the viewport's width, which the wrapping labels and session groups
    // need to wrap to the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // One row with a column per value; the columns are made in refreshView, when the number of
    // values is known.
    _online = new QTableWidget(1, 0, content);
    _online->setObjectName(QStringLiteral("onlineUser"));
    _online->verticalHeader()->hide();
    _online->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _online->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _online->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row: as high as its head, the row and the sideways bar, not a share of the page.
    _online->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = _online->horizontalHeader()->font();
    bold.setBold(true);
    _online->horizontalHeader()->setFont(bold);
    contentLayout->addWidget(addCard(QStringLiteral("Online user"), _online));

    _events = new QPlainTextEdit(content);
    _events->setObjectName(QStringLiteral("events"));
    _events->setReadOnly(true);
    _events->setFont(mono);
    // Keeps one event on one line; long ones are reached by scrolling sideways.
    _events->setLineWrapMode(QPlainTextEdit::NoWrap);
    contentLayout->addWidget(addCard(QStringLiteral("Events"), _events));

    auto *session = new QWidget(content);
    auto *sessionLayout = new QVBoxLayout(session);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    _status = new QLabel(session);
    _status->setObjectName(QStringLiteral("sessionStatus"));
    _status->setWordWrap(true);
    sessionLayout->addWidget(_status);
    _groups = new QWidget(session);
    _groups->setObjectName(QStringLiteral("sessionGroups"));
    // Side by side, wrapped to the page's width.
    _groupsLayout = new WrapLayout(_groups);
    sessionLayout->addWidget(_groups);
    contentLayout->addWidget(addCard(QStringLiteral("Session"), session));

    // The model cuts the list to kMaxRows itself, so refreshView can pass on what the view model
    // gives.
    _messages = new DiagMessagesModel(J7DiagViewModel::kMaxRows, this);
    _messagesView = new QTableView(content);
    _messagesView->setObjectName(QStringLiteral("messages"));
    _messagesView->setModel(_messages);
    _messagesView->verticalHeader()->hide();
    // Makes the scroll bar count pixels, and with it the distance handed to onMessagesScrolled
    // below; in per-item mode it would count rows.
    _messagesView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _messagesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _messagesView->setWordWrap(false);
    _messagesView->horizontalHeader()->setStretchLastSection(true);
    _messagesView->setFont(mono);
    contentLayout->addWidget(addCard(QStringLiteral("Messages"), _messagesView));
    // Takes up the spare height when cards are folded, so the headers stay together at the top.
    contentLayout->addStretch();

    // The time cell carries the copy action of its row.
    connect(_messagesView, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.column() == DiagMessagesModel::kTime)
            _vm->copyRow(_messages->rowAt(index.row()));
    });
    QScrollBar *bar2 = _messagesView->verticalScrollBar();
    // The newest row is at the bottom, so the view model gets the distance from the end: 0 at the
    // newest message, 200 for a maximum of 5000 and a value of 4800.
    connect(bar2, &QScrollBar::valueChanged, this,
            [this, bar2](int value) { _vm->onMessagesScrolled(bar2->maximum() - value); });
    // Gives the two fixed-height views a height before the first resize event arrives.
    applySizes();
}

// Wraps body in a frame with a clickable header and registers both under name. The frame is
// returned without a parent, and the caller's layout adopts it. The name must be unique, since a
// second card with the same name would replace the first in _cards, and it needs an entry in the
// titles of refreshView.
QWidget *J7DiagPage::addCard(const QString &name, QWidget *body)
{
    auto *card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *header = new QToolButton(card);
    header->setObjectName(QStringLiteral("card:") + name);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setAutoRaise(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(header);
    body->setParent(card);
    layout->addWidget(body);
    _cards[name] = Card{header, body};
    // The click changes only the view model's state; the body is shown or hidden when refreshView
    // next reads isCardOpen.
    connect(header, &QToolButton::clicked, _vm, [this, name] { _vm->toggleCard(name); });
    return card;
}

// Null for a name that was never added, as with cardHeader.
QWidget *J7DiagPage::cardBody(const QString &name) const
{
    const auto it = _cards.find(name);
    return it == _cards.end() ? nullptr : it->second.body;
}

QToolButton *J7DiagPage::cardHeader(const QString &name) const
{
    const auto it = _cards.find(name);
    return it == _cards.end() ? nullptr : it->second.header;
}

// Rewrites the page from the view model's present state without comparing it with what is shown.
// Runs once at construction and then on each changed signal, so it must be repeatable and must
// leave nothing behind from the previous run.
void J7DiagPage::refreshView()
{
    _title->setText(_vm->title());
    _pause->setToolTip(_vm->paused() ? QStringLiteral("resume") : QStringLiteral("pause"));
    _pause->setIcon(style()->standardIcon(_vm->paused() ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));

    // Keyed by the names given to addCard. A card missing here would show its arrow alone, because
    // value returns an empty string for an unknown key.
    const QHash<QString, QString> titles = {
        {QStringLiteral("Online user"), QStringLiteral("Online user")},
        {QStringLiteral("Events"), _vm->eventsTitle()},
        {QStringLiteral("Session"), _vm->sessionTitle()},
        {QStringLiteral("Messages"), _vm->messagesTitle()},
    };
    for (auto &[name, card] : _cards) {
        const bool open = _vm->isCardOpen(name);
        card.header->setText((open ? QStringLiteral("\u25be ") : QStringLiteral("\u25b8 ")) + titles.value(name));
        card.body->setVisible(open);
    }

    const auto online = _vm->onlineUser();
    // Fewer values than before drop the surplus columns. The table owns its items and deletes the
    // old one when a cell is set anew, so refreshes do not pile them up.
    _online->setColumnCount(int(online.size()));
    for (int i = 0; i < int(online.size()); ++i) {
        _online->setHorizontalHeaderItem(i, new QTableWidgetItem(online[size_t(i)].label));
        _online->setItem(0, i, new QTableWidgetItem(online[size_t(i)].value));
    }
    // The sideways bar is counted even while hidden, so the height does not jump when it appears.
    // A header of 24, a row of 30, a bar of 14 and a frame of 1 give 70.
    _online->setFixedHeight(_online->horizontalHeader()->sizeHint().height() + _online->rowHeight(0)
                            + _online->horizontalScrollBar()->sizeHint().height() + 2 * _online->frameWidth());

    _events->setPlainText(_vm->shownEvents().join(QLatin1Char('\n')));

    // A null or other non-object counts as empty too; the status line then stands in for the
    // groups.
    const bool empty = !_vm->sessionMap().is_object() || _vm->sessionMap().empty();
    _status->setText(_vm->statusText());
    _status->setVisible(empty);
    _groups->setVisible(!empty);
    // takeAt hands over the layout item but does not touch its widget, so both are deleted here.
    // Boxes left alive would remain children of _groups under the new ones. The widget goes first
    // because it is reached through the item.
    while (QLayoutItem *item = _groupsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!empty) {
        auto groups = _vm->sessionGroups();
        const auto counters = _vm->connectionCounters();
        // The connection counters are kept apart from the session groups in the view model and
        // join them as the last box, unless there are none.
        if (!counters.items.empty())
            groups.push_back(counters);
        for (const auto &group : groups) {
            auto *box = new QFrame(_groups);
            box->setFrameShape(QFrame::StyledPanel);
            auto *form = new QFormLayout(box);
            auto *heading = new QLabel(group.title.toUpper(), box);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            form->addRow(heading);
            for (const auto &item : group.items)
                form->addRow(item.label, selectable(item.value));
            _groupsLayout->addWidget(box);
        }
    }

    // This resets the model, which also clears the table's selection, so row indexes must not be
    // kept across a refresh.
    _messages->setRows(_vm->rows());
}

void J7DiagPage::applySizes()
{
    // Measured on the window rather than the page. A height of 820 gives the events 114 and the
    // messages 670; at 400 the lower limits of 80 and 260 apply.
    const int height = window() ? window()->height() : this->height();
    _events->setFixedHeight(std::clamp(int(height * 0.14), 80, 200));
    _messagesView->setFixedHeight(std::clamp(height - 150, 260, 2000));
}

void J7DiagPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both views sit inside the scroll area, so their new heights lengthen the scrolled content
    // rather than the page.
    applySizes();
}

void J7DiagPage::showNotice(const QString &title, const QString &message)
{
    // The toast goes to the overlay host found for this page; without one, the general toast shows
    // the same two lines.
    if (OverlayHost *host = OverlayHost::of(this))
        host->showToast(title + QStringLiteral("\n") + message, kNoticeMs);
    else
        UIUtils::showToast(title + QStringLiteral("\n") + message);
}
