/*
 * Builds and drives the widgets that sign pages are put together from: text fields, count-down,
 * error row, header with language menu, settings panel and loading box. Typed text is checked
 * against a key-press guard and a format, then passed to the owner through a callback, while text
 * set by the owner comes back through setAcceptedText(). Menus and dialogs live in the window's
 * overlay host, outside the widget that opened them, so that widget has to take them down. Colours
 * come from the current skin through signColor(), and bindTranslation() keeps texts in step with
 * the language.
 */
#include "business/sign/pages/sign_controls.h"

#include "state/app_configs.h"
#include "state/app_images.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/messages_controller.h"
#include "ui/custom_images.h"
#include "ui/custom_scroll_bar_theme.h"
#include "ui/desktop_controls.h"
#include "ui/hover_color_widget.h"
#include "ui/overlay_host.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "themes/qt_theme.h"
#include "themes/ravlen_theme.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// The edition's logo box of the sign pages: 50 by 50 stretched by the edition's logo ratios.
QSize homeNavLogoSize()
{
    return {int(std::lround(WhiteLabelImages::indexLogoWidth(50))),
            int(std::lround(WhiteLabelImages::indexLogoHeight(50)))};
}

// Keeps the alpha value, which QColor::name() would leave out in its default form.
QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

// The coroutine is already running and goes on without its handle; nobody learns when it ends.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

// Draws on a 24 by 24 grid scaled by two into a 48 px pixmap, so the grid's centre (12, 12) lands
// on pixel (24, 24) and the icon stays sharp at 24. The colour is painted in: another colour needs
// a new icon.
QIcon signGlyph(SignGlyph glyph, int themeColor)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    const QColor color = signColor(themeColor);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case SignGlyph::eyeOpen:
    case SignGlyph::eyeClosed: {
        // Two curves between the same end points form the outline. The closed eye is the same
        // drawing with a slash across it.
        QPainterPath eye;
        eye.moveTo(3, 12);
        eye.quadTo(12, 3, 21, 12);
        eye.quadTo(12, 21, 3, 12);
        painter.drawPath(eye);
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        if (glyph == SignGlyph::eyeClosed)
            painter.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    }
    case SignGlyph::expandDown:
        painter.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case SignGlyph::expandUp:
        painter.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
        break;
    case SignGlyph::settings:
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        painter.drawEllipse(QPointF(12, 12), 7, 7);
        // Eight teeth, 45 degrees apart: the third one, i = 2, points at 90. Save and restore keep
        // one turn from adding to the next.
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.translate(12, 12);
            painter.rotate(i * 45);
            painter.drawLine(QPointF(0, -7), QPointF(0, -10));
            painter.restore();
        }
        break;
    case SignGlyph::close:
        painter.drawLine(QPointF(7, 7), QPointF(17, 17));
        painter.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    }
    return QIcon(pixmap);
}

// Only the glyph is remembered as the mark of a styled button, so a second call with the same
// glyph and another size changes nothing.
void styleIconButton(QPushButton *button, SignGlyph glyph, int size)
{
    // Refreshes run on every keystroke: only a changed glyph is drawn and styled again.
    if (button->property("signGlyph").toInt() == int(glyph) + 1)
        return;
    // Stored one higher than the glyph, because a property never set reads as 0 and would
    // otherwise look like a glyph with the value 0.
    button->setProperty("signGlyph", int(glyph) + 1);
    button->setText(QString());
    button->setIcon(signGlyph(glyph, int(ThemeColor::brandPrimary)));
    button->setIconSize(QSize(size, size));
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
}

// Takes the ThemeColor as a plain int and looks it up in the current skin at each call. A style
// sheet built from the result keeps the old colour until it is built again.
QColor signColor(int themeColor)
{
    return QtTheme::qColor(SkinService::instance().desktopTokens()[ThemeColor(themeColor)]);
}

QString signVersionLine()
{
    const RavlenAppInfo &info = AppUtils::instance().appInfo;
    if (info.version.isEmpty() || info.version == QLatin1String("Unknown"))
        return QString();
    return QStringLiteral("v") + info.version + QLatin1Char('.') + info.buildNumber;
}

// ---- SignKeyboardInputModel

void SignKeyboardInputModel::setPress(bool value)
{
    _press = value;
    // Drops a release still pending from an earlier call, so the wait always starts anew.
    _releaseTimer.reset();
    if (!value) {
        // A false value holds for kReleaseMs at most, then the model counts as pressed again.
        // SignCommonInputField sets false after an accepted change and undoes changes that arrive
        // before a key press or this release.
        _releaseTimer = mds::Clock::instance().createTimer([this] { _press = true; }, true);
        _releaseTimer->start(kReleaseMs);
    }
}

// ---- SignCommonInputField

SignCommonInputField::SignCommonInputField(Config config, QWidget *parent)
    : QLineEdit(parent), _config(std::move(config))
{
    setPlaceholderText(_config.hint);
    setFixedHeight(48);
    setEchoMode(_config.obscure ? QLineEdit::Password : QLineEdit::Normal);
    // The limit holds after a composition ends: the committed text is cut by format().
    if (_config.maxLength > 0 && !_config.commitFormatting)
        setMaxLength(_config.maxLength);
    // textEdited is sent for the user's edits only, not for setText(), so onEdited() can write the
    // corrected text back without calling itself.
    connect(this, &QLineEdit::textEdited, this, &SignCommonInputField::onEdited);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &SignCommonInputField::restyle);
    restyle();
}

// Drops characters first, then cuts, then changes case. With digits allowed and a limit of 4,
// "12a345" becomes "1234": the letter does not use up a place. The pattern is tried on one
// character at a time, so it must describe a single character; an empty or invalid pattern lets
// everything through.
QString SignCommonInputField::format(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (_config.allowed.isValid() && !_config.allowed.pattern().isEmpty()
            && !_config.allowed.match(QString(ch)).hasMatch())
            continue;
        out += ch;
    }
    if (_config.maxLength > 0 && out.size() > _config.maxLength)
        out.truncate(_config.maxLength);
    return _config.upperCase ? out.toUpper() : out;
}

void SignCommonInputField::onEdited(const QString &text)
{
    if (!_config.commitFormatting && _config.guard && !_config.guard->press()) {
        // No key went down since the last accepted change: a mouse paste, undone silently.
        setText(_last);
        setCursorPosition(int(_last.size()));
        return;
    }
    // Closes the guard after an accepted change, so the next one needs a new key press or the
    // timed release.
    if (!_config.commitFormatting && _config.guard)
        _config.guard->setPress(false);
    const QString formatted = format(text);
    if (formatted != text) {
        const int dropped = int(text.size() - formatted.size());
        // setText() moves the cursor to the end, so its place is worked out first. Typing "a" into
        // "12|3" gives "12a3" with the cursor at 3; one character is dropped and it goes back to
        // 2. Upper case can make a text longer, as with the German sharp s, hence no negative
        // count.
        const int cursor = std::clamp(cursorPosition() - std::max(dropped, 0), 0, int(formatted.size()));
        setText(formatted);
        setCursorPosition(cursor);
    }
    // The text a later refused change is set back to.
    _last = formatted;
    if (_config.onChanged)
        _config.onChanged(formatted);
}

// Text set by the program does not pass onEdited(), so it is recorded here; otherwise a refused
// paste would bring back an older text. An equal text is not set again, because that would move
// the cursor to the end while the user types.
void SignCommonInputField::setAcceptedText(const QString &text)
{
    _last = text;
    if (this->text() != text)
        setText(text);
}

void SignCommonInputField::setError(bool error)
{
    // Skips the rebuilding of the style sheet when nothing changed.
    if (_error == error)
        return;
    _error = error;
    restyle();
}

void SignCommonInputField::setSuffix(QWidget *suffix)
{
    _suffix = suffix;
    suffix->setParent(this);
    // Keeps typed text from running under the suffix: its own width, the 10 px gap to the field's
    // end and 2 px more.
    setTextMargins(0, 0, suffix->sizeHint().width() + 12, 0);
    suffix->show();
    // The field may already have its final size, so the suffix is placed now; the null event marks
    // a call that did not come from Qt.
    resizeEvent(nullptr);
}

void SignCommonInputField::resizeEvent(QResizeEvent *event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    if (_suffix) {
        const QSize size = _suffix->sizeHint();
        // Ten pixels from the right edge and centred in height: in a field 300 by 48, a suffix of
        // 24 by 24 sits at (266, 12).
        _suffix->setGeometry(width() - size.width() - 10, (height() - size.height()) / 2, size.width(),
                             size.height());
    }
}

void SignCommonInputField::restyle()
{
    // An error colours the text only; the frame keeps its colour.
    const QColor text = _error ? signColor(int(ThemeColor::error)) : signColor(int(ThemeColor::primaryText));
    setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;padding:0 12px;"
                                 "background:transparent;color:%2;font-size:16px;}")
                      .arg(rgba(signColor(int(ThemeColor::auxiliaryText))), rgba(text)));
}

void SignCommonInputField::inputMethodEvent(QInputMethodEvent *event)
{
    // Set before the base class handles the event: a commit with no composition left sends
    // textEdited from inside that call, and its listeners must already see the composition as
    // ended.
    _composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void SignCommonInputField::focusInEvent(QFocusEvent *event)
{
    // Stored before focusChanged is sent, so listeners can read why the focus came.
    _focusReason = event->reason();
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void SignCommonInputField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

// ---- CountDownWidget

CountDownWidget::CountDownWidget(int seconds, QString idleText, std::function<void()> onTap, QWidget *parent)
    : QLabel(parent), _seconds(seconds), _idleText(std::move(idleText)), _onTap(std::move(onTap))
{
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("color:%1;font-size:14px;").arg(rgba(signColor(int(ThemeColor::brandPrimary)))));
    show0();
}

// Can be called again at any time: it goes back to the full count and reuses the timer. With 180
// seconds it shows "180s" at once, since the first tick comes a second later.
void CountDownWidget::start()
{
    _remaining = _seconds;
    if (!_timer)
        _timer = mds::Clock::instance().createTimer([this] { tick(); }, false);
    _timer->start(1000);
    show0();
}

void CountDownWidget::tick()
{
    _remaining = std::max(0, _remaining - 1);
    if (_remaining == 0)
        _timer->stop();  // stopped, not destroyed: this runs inside the timer's own callback
    show0();
}

// A count above zero is shown with an arrow cursor; at zero the idle text and the hand cursor mark
// the label as tappable.
void CountDownWidget::show0()
{
    setText(_remaining != 0 ? QString::number(_remaining) + QLatin1Char('s') : _idleText);
    setCursor(_remaining != 0 ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// A tap counts only at zero and when the button is released inside the label, so dragging away
// cancels it. The tap does not start the count itself: the owner calls start() when it is ready.
void CountDownWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (_remaining == 0 && _onTap && rect().contains(event->position().toPoint()))
        _onTap();
}

// ---- SignErrorInfoWidget

SignErrorInfoWidget::SignErrorInfoWidget(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QColor error = signColor(int(ThemeColor::error));
    QPixmap tip(24, 24);
    tip.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&tip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(error, 2));
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13.5));
        painter.drawPoint(QPointF(12, 16.5));
    }
    _icon = new QLabel(this);
    _icon->setPixmap(tip);
    _icon->setFixedSize(24, 24);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("signErrorText"));
    _text->setWordWrap(true);
    _text->setMinimumHeight(24);
    _text->setStyleSheet(QStringLiteral("color:%1;font-size:14px;").arg(rgba(error)));
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
}

void SignErrorInfoWidget::setMessage(const DirectionalMessage &message)
{
    _text->setText(message.text);
    // Both cases set a direction, so a left-to-right message leaves nothing behind for the next
    // one, which follows the application again.
    _text->setLayoutDirection(message.isLtr() ? Qt::LeftToRight : QApplication::layoutDirection());
    _text->setAlignment(message.textAlignStart() | Qt::AlignVCenter);
}

QString SignErrorInfoWidget::text() const
{
    return _text->text();
}

// ---- SignTitleInputWidgetDesktop

SignTitleInputWidgetDesktop::SignTitleInputWidgetDesktop(const QString &title, QWidget *input, int inputTopMargin,
                                                         QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        _title = new QLabel(title, this);
        column->addWidget(_title);
        column->addSpacing(inputTopMargin);
    }
    column->addWidget(input);
    // As tall as title and field: a squeezed row would clip the field's frame.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setError(false);
}

void SignTitleInputWidgetDesktop::setError(bool error)
{
    // Without a title text no label was built, and there is nothing to colour.
    if (!_title)
        return;
    const QColor color = error ? signColor(int(ThemeColor::error)) : signColor(int(ThemeColor::primaryText));
    _title->setStyleSheet(QStringLiteral("color:%1;font-size:16px;font-weight:500;").arg(rgba(color)));
}

// ---- SignLoginInfoSave

SignLoginInfoSave::SignLoginInfoSave(std::function<void()> onTap, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    _box = new QCheckBox(translate(QStringLiteral("sign_save_password")), this);
    // The box flips the view model's value; the view model's change sets the box back.
    connect(_box, &QCheckBox::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    row->addWidget(_box);
    row->addStretch();
}

void SignLoginInfoSave::setChecked(bool checked)
{
    // setChecked() does not send clicked, so writing the view model's value back does not flip it
    // again.
    _box->setChecked(checked);
}

// ---- SignTopBar

SignTopBar::SignTopBar(QWidget *parent) : QWidget(parent)
{
    // The root window draws the window buttons above every page; this bar is the drag area.
    setFixedHeight(40);
}

void SignTopBar::mousePressEvent(QMouseEvent *event)
{
    // The window system does the moving from here on. The handle is missing until the native
    // window exists.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void SignTopBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class is not called, so the double click ends here as a switch between maximized
    // and normal.
    Q_UNUSED(event);
    window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
}

// ---- LanguageSelectList

LanguageSelectList::LanguageSelectList(std::function<void()> onSelected, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("languageSelectList"));
    setFixedWidth(kWidth);
    setStyleSheet(QStringLiteral("#languageSelectList{background:%1;border:1px solid %2;border-radius:10px;}")
                      .arg(rgba(signColor(int(ThemeColor::cardBgElevated))),
                           rgba(signColor(int(ThemeColor::borderSubtle)))));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(12);
    // The shadow is darker in dark mode, about 28 % against 10 % opacity, as a faint one would
    // hardly show on a dark page.
    shadow->setColor(QColor(0, 0, 0, LocalSettings::instance().isDarkMode() ? 71 : 26));
    setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 6, 1, 6);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("languageSelectEntries"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMouseTracking(true);
    _list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;color:%1;font-size:14px;}"
                                        "QListWidget::item{padding:0 8px;height:28px;}"
                                        "QListWidget::item:hover{background:%2;}"
                                        "QListWidget::item:selected{background:transparent;color:%1;}")
                             .arg(rgba(signColor(int(ThemeColor::primaryText))),
                                  rgba(signColor(int(ThemeColor::hoverBg)))));
    _list->addItems(LanguageUtils::getChooseLanguageList());
    // Both scroll bars are off, so the list must be tall enough for all its rows: 28 px each,
    // matching the style sheet above, plus 2. Ten languages make 282.
    _list->setFixedHeight(_list->count() * 28 + 2);
    column->addWidget(_list);
    connect(_list, &QListWidget::itemClicked, this, [this, onSelected = std::move(onSelected)](QListWidgetItem *item) {
        // The row is used as the index into getChooseLanguageList(), so the rows must stay in that
        // list's order.
        const int index = _list->row(item);
        // The switch runs on by itself; the list closes at once.
        auto controller = std::make_shared<MessagesController>();
        // Controller and index are passed as parameters, not captured: the lambda object is gone
        // at the end of this statement, while parameters are kept in the coroutine's frame. The
        // shared pointer keeps the controller alive until the switch is done.
        detach([](std::shared_ptr<MessagesController> c, int i) -> QCoro::Task<> {
            co_await c->changeLanguageToUse(i);
        }(controller, index));
        if (onSelected)
            onSelected();
    });
}

// ---- SignHeaderWidget

namespace {

// Covers the whole window while the language menu is open: the list sits at its top, its end
// gap from the window's end edge; a press anywhere else closes the menu without a choice.
class LanguageMenuLayer final : public QWidget
{
public:
    // The list becomes a child of the layer and is destroyed with it. No layout manages it, so it
    // gets its size here and its place in resizeEvent().
    LanguageMenuLayer(LanguageSelectList *list, int top, int endGap, std::function<void()> onOutside)
        : _list(list), _top(top), _endGap(endGap), _onOutside(std::move(onOutside))
    {
        setObjectName(QStringLiteral("languageMenuLayer"));
        list->setParent(this);
        list->adjustSize();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The list keeps its distance from the end edge in both reading directions. In a layer
        // 1000 wide with a gap of 55, a list 200 wide starts at 745; right to left it starts at
        // 55.
        const int x = layoutDirection() == Qt::RightToLeft ? _endGap : width() - _endGap - _list->width();
        _list->move(x, _top);
    }
    // The base class is not called, so the press stays accepted and does not reach the page below.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!_list->geometry().contains(event->position().toPoint()) && _onOutside)
            _onOutside();  // may delete this layer later; nothing runs after it here
    }

private:
    LanguageSelectList *_list;
    int _top;
    int _endGap;
    std::function<void()> _onOutside;
};

} // namespace

SignHeaderWidget::SignHeaderWidget(bool showSetting, std::function<void()> onLanguageChanged, QWidget *parent)
    : QWidget(parent), _showSetting(showSetting), _onLanguageChanged(std::move(onLanguageChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(70, 0, 70, 0);
    auto *logo = new CustomWlImage(WhiteLabelImages::homeNavLogo(), homeNavLogoSize(), this);
    logo->setObjectName(QStringLiteral("signHeaderLogo"));
    row->addWidget(logo);
    row->addStretch();
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("signHeaderBox"));
    box->setStyleSheet(QStringLiteral("#signHeaderBox{background:%1;border-radius:5px;}")
                           .arg(rgba(signColor(int(ThemeColor::scaffoldBg)))));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(5, 5, 5, 5);
    boxRow->setSpacing(24);

    // The selector is one tap area over the name and the arrow.
    _language = new QPushButton(box);
    _language->setObjectName(QStringLiteral("languageSelector"));
    _language->setFlat(true);
    _language->setCursor(Qt::PointingHandCursor);
    _language->setFocusPolicy(Qt::NoFocus);
    _language->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
    auto *selectorRow = new QHBoxLayout(_language);
    selectorRow->setContentsMargins(0, 0, 0, 0);
    selectorRow->setSpacing(4);
    _languageName = new QLabel(_language);
    _languageName->setObjectName(QStringLiteral("languageName"));
    _languageName->setStyleSheet(QStringLiteral("color:%1;font-size:16px;font-weight:500;")
                                     .arg(rgba(signColor(int(ThemeColor::primaryText)))));
    _arrow = new QLabel(_language);
    _arrow->setFixedSize(24, 24);
    // The labels cover the button, so they must let the mouse through for it to be clicked.
    for (QLabel *label : {_languageName, _arrow})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    selectorRow->addWidget(_languageName);
    selectorRow->addWidget(_arrow);
    showLanguageName();
    // A second click on the selector closes the menu; whether it is open is read from the entry
    // itself.
    connect(_language, &QPushButton::clicked, this, [this] { _menuEntry ? hideLanguageMenu() : showLanguageMenu(); });
    boxRow->addWidget(_language);
    if (_showSetting) {
        _setting = new QPushButton(box);
        _setting->setObjectName(QStringLiteral("signSetting"));
        styleIconButton(_setting, SignGlyph::settings, 24);
        _setting->setFocusPolicy(Qt::NoFocus);
        _setting->setFixedSize(24, 24);
        _setting->setCursor(Qt::PointingHandCursor);
        connect(_setting, &QPushButton::clicked, this, &SignHeaderWidget::openSettings);
        boxRow->addWidget(_setting);
    }
    row->addWidget(box);
    // The name of the language in use, in that language, once its texts are in.
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] { showLanguageName(); });
}

SignHeaderWidget::~SignHeaderWidget()
{
    // The layer lives in the window's overlay, not under this header.
    if (_menuEntry) {
        // The layer's callbacks hold a plain pointer to this header, so it must not outlive it.
        // Without a host it is deleted later instead.
        if (OverlayHost *host = OverlayHost::of(_menuEntry))
            host->removeEntry(_menuEntry);
        else
            _menuEntry->deleteLater();
    }
}

void SignHeaderWidget::showLanguageName()
{
    const QStringList names = LanguageUtils::getChooseLanguageList();
    // An index outside the list gives an empty name.
    _languageName->setText(names.value(LanguageUtils::indexOfSelectLanguage()));
    _arrow->setPixmap(signGlyph(_menuOpen ? SignGlyph::expandUp : SignGlyph::expandDown,
                                int(ThemeColor::primaryText))
                          .pixmap(24, 24));
    // A push button's own size hint ignores its layout, so without this the name and arrow could
    // be cut off. Repeated here because names differ in length.
    _language->setMinimumSize(_language->layout()->sizeHint());
}

void SignHeaderWidget::showLanguageMenu()
{
    if (_menuEntry)
        return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        return;
    // Used while the selector has no usable position in the window yet.
    int top = kDefaultMenuTop;
    // The menu starts 5 px above the selector's lower edge: a selector at y = 70 with a height of
    // 24 gives 89.
    if (_language->isVisible() && _language->height() > 0)
        top = _language->mapTo(window(), QPoint(0, 0)).y() + _language->height() - 5;
    // The menu is closed first, so the owner's callback runs with the header already back in its
    // closed state.
    _menu = new LanguageSelectList([this] {
        hideLanguageMenu();
        if (_onLanguageChanged)
            _onLanguageChanged();
    });
    // The settings button pushes the selector inwards, so the list needs a wider gap to stay below
    // it.
    auto *layer = new LanguageMenuLayer(_menu, top, _showSetting ? 102 : 55, [this] { hideLanguageMenu(); });
    _menuEntry = layer;
    host->insertEntry(layer, OverlayHost::Anchor::fill);
    // Flipped here and in hideLanguageMenu(). Both return early depending on _menuEntry, so the
    // flag and the entry change together.
    _menuOpen = !_menuOpen;
    showLanguageName();
}

void SignHeaderWidget::hideLanguageMenu()
{
    if (!_menuEntry)
        return;
    // Often called from a mouse handler of the layer or its list, so without a host the deletion
    // is put off until that handler has returned.
    if (OverlayHost *host = OverlayHost::of(_menuEntry))
        host->removeEntry(_menuEntry);
    else
        _menuEntry->deleteLater();
    // Forgotten at once, so a second call returns at the top and the next click opens a new menu.
    _menuEntry = nullptr;
    _menu = nullptr;
    _menuOpen = !_menuOpen;
    showLanguageName();
}

void SignHeaderWidget::openSettings()
{
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        return;
    // The panel needs its close callback before the dialog exists. The shared holder is filled
    // after openDialog(), and its QPointer turns null once the dialog is gone, so a late close
    // does nothing.
    auto holder = std::make_shared<QPointer<OverlayDialog>>();
    auto *panel = new SignSettingWidget([holder] {
        if (*holder)
            (*holder)->done(0);  // done, not close: a hidden dialog would still count as open
    });
    *holder = host->openDialog(panel, false);
    if (*holder)
        (*holder)->setBarrierColor(Qt::transparent);
}

// ---- SignSettingWidget

namespace {

// Falls back to the given colour when the root theme has no control colours.
QColor controlColor(ControlColor color, QColor fallback)
{
    const std::optional<RavlenDesktopControlTheme> controls = QtTheme::rootControls();
    return controls ? QtTheme::qColor((*controls)[color]) : fallback;
}

// Only the thickness is fixed; the layout stretches the line along its length.
QFrame *settingsLine(Qt::Orientation orientation, const QColor &color, QWidget *parent)
{
    auto *line = new QFrame(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(rgba(color)));
    return line;
}

} // namespace

SignSettingWidget::SignSettingWidget(std::function<void()> onClose, QWidget *parent)
    : QFrame(parent), _onClose(std::move(onClose)), _enableSaveLog(Session::instance().enableSaveLog())
{
    // The panel works on its own copy of the log switch. The session is written in apply() alone,
    // so closing or cancelling needs no undo.
    setObjectName(QStringLiteral("signSettingWidget"));
    setFixedSize(710, 520);
    const bool dark = LocalSettings::instance().isDarkMode();
    const QColor card = signColor(int(ThemeColor::cardBg));
    const QColor divider = signColor(int(ThemeColor::settingsDivider));
    setStyleSheet(QStringLiteral("#signSettingWidget{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(rgba(card), rgba(signColor(int(ThemeColor::borderDefault)))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 14, 14, 14);
    auto *title = new QLabel(translate(QStringLiteral("main_tab_settings")), this);
    title->setStyleSheet(QStringLiteral("color:%1;font-size:18px;font-weight:600;")
                             .arg(rgba(signColor(int(ThemeColor::primaryText)))));
    top->addWidget(title);
    top->addStretch();
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("signSettingClose"));
    styleIconButton(close, SignGlyph::close, 24);
    close->setFixedSize(24, 24);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
    top->addWidget(close);
    column->addLayout(top);
    column->addWidget(settingsLine(Qt::Horizontal, palette().color(QPalette::Mid), this));

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    auto *section = new QLabel(translate(QStringLiteral("sign_in_setting_general")), this);
    section->setFixedWidth(152);
    section->setContentsMargins(20, 16, 8, 0);
    section->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    section->setStyleSheet(QStringLiteral("color:%1;font-size:16px;").arg(rgba(signColor(int(ThemeColor::primaryText)))));
    body->addWidget(section);
    body->addWidget(settingsLine(Qt::Vertical, divider, this));
    auto *content = new QVBoxLayout;
    content->setContentsMargins(20, 16, 20, 0);
    // The callback's value is ignored: toggleOption() flips the panel's copy and sets the option
    // from it, so the copy decides what is shown.
    auto *option = new CommonRadioWidget(translate(QStringLiteral("sign_in_enable_log_save")), _enableSaveLog,
                                         [this](bool) { toggleOption(); }, true, std::nullopt, this);
    option->setObjectName(QStringLiteral("signSettingLogOption"));
    _option = option;
    content->addWidget(option, 0, Qt::AlignTop | Qt::AlignLeading);
    content->addStretch();
    body->addLayout(content, 1);
    column->addLayout(body, 1);
    column->addWidget(settingsLine(Qt::Horizontal, divider, this));

    // Captures by reference, so it is for use inside this constructor only. The tap callbacks are
    // moved into the buttons and capture the panel itself.
    const auto button = [&](const QString &key, QColor color, std::function<void()> onTap) {
        auto *text = new QLabel(translate(key).toUpper());
        text->setStyleSheet(QStringLiteral("color:%1;font-size:14px;").arg(rgba(signColor(int(ThemeColor::textOnBrand)))));
        HoverColorWidget::Options options;
        options.color = color;
        options.hoverColor = controlColor(ControlColor::actionButtonBg, signColor(int(ThemeColor::brandPrimary)));
        options.onTap = std::move(onTap);
        options.child = text;
        options.padding = QMargins(20, 8, 20, 8);
        options.height = 36;
        return new HoverColorWidget(options, this);
    };
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 12, 20, 12);
    buttons->setSpacing(12);
    buttons->addStretch();
    _cancel = button(QStringLiteral("cancel_upper"), dark ? divider : card, [this] {
        if (_onClose)
            _onClose();
    });
    _cancel->setObjectName(QStringLiteral("signSettingCancel"));
    _apply = button(QStringLiteral("settings_apply_title"), card, [this] { apply(); });
    _apply->setObjectName(QStringLiteral("signSettingApply"));
    buttons->addWidget(_cancel);
    buttons->addWidget(_apply);
    column->addLayout(buttons);
    // Must come after _apply is created, since it colours that button.
    showApply();
}

void SignSettingWidget::toggleOption()
{
    _enableSaveLog = !_enableSaveLog;
    // The cast holds because the constructor stores a CommonRadioWidget in _option.
    static_cast<CommonRadioWidget *>(_option)->setSelected(_enableSaveLog);
    showApply();
}

// Run after each toggle, so the button stands out exactly while there is a change to save.
void SignSettingWidget::showApply()
{
    const QColor card = signColor(int(ThemeColor::cardBg));
    const QColor hover = controlColor(ControlColor::actionButtonBg, signColor(int(ThemeColor::brandPrimary)));
    _apply->setColors(applyHighlighted() ? controlColor(ControlColor::selectedBg, signColor(int(ThemeColor::brandPrimary)))
                                         : card,
                      hover);
}

QWidget *SignSettingWidget::applyButton() const
{
    return _apply;
}

QWidget *SignSettingWidget::cancelButton() const
{
    return _cancel;
}

// Compares with the session's present value rather than counting toggles. With logging off, one
// toggle lights the button and a second puts it out.
bool SignSettingWidget::applyHighlighted() const
{
    return _enableSaveLog != Session::instance().enableSaveLog();
}

void SignSettingWidget::apply()
{
    // With nothing to save the panel stays open; only a real change is written and closes it.
    if (!applyHighlighted())
        return;
    Session::instance().setEnableSaveLog(_enableSaveLog);
    Log::d(QStringLiteral("Log switch status: ") + (_enableSaveLog ? QStringLiteral("true") : QStringLiteral("false")));
    if (_onClose)
        _onClose();
}

// ---- shared page parts

void bindTranslation(QObject *owner, std::function<void()> apply)
{
    // Runs once right away and again at each language change. The owner is the connection's
    // context, so the connection ends with it; apply may therefore use the owner freely, but other
    // objects only if they live as long.
    apply();
    QObject::connect(&MessageTables::instance(), &MessageTables::localeChanged, owner,
                     [apply = std::move(apply)] { apply(); });
}

// Gives an empty page its scrolling frame: drag bar, gap and header on top. Callers add their own
// rows to the returned column and end it with a stretch. The page must not have a layout yet.
SignPageFrame buildSignPageFrame(QWidget *page, bool showSetting, std::function<void()> onLanguageChanged)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    CustomScrollBarTheme::apply(scroll);
    outer->addWidget(scroll);
    SignPageFrame frame;
    frame.content = new QWidget;
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    frame.column->addWidget(new SignTopBar(frame.content));
    frame.column->addSpacing(30);
    frame.header = new SignHeaderWidget(showSetting, std::move(onLanguageChanged), frame.content);
    frame.column->addWidget(frame.header);
    // Called after the content has its layout, as QScrollArea requires. The scroll area takes
    // ownership of the content, which was created without a parent.
    scroll->setWidget(frame.content);
    return frame;
}

QPushButton *signBlueButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFixedSize(kSignFormWidth, 50);
    // The colours are fixed when the button is built, while its text follows the language.
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:6px;"
                                         "font-size:18px;font-weight:500;}QPushButton:disabled{background:%2;}")
                              .arg(signColor(int(ThemeColor::brandPrimary)).name(),
                                   signColor(int(ThemeColor::disabledText)).name()));
    bindTranslation(button, [button, key] { button->setText(translate(key)); });
    return button;
}

QLabel *signHeadline(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("font-size:28px;font-weight:500;"));
    bindTranslation(label, [label, key] { label->setText(translate(key)); });
    return label;
}

// ---- SignLoadingWidget

SignLoadingWidget::SignLoadingWidget(std::function<void()> onCancel, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("signLoadingWidget"));
    setFixedSize(464, 312);
    setStyleSheet(QStringLiteral("#signLoadingWidget{background:%1;border:1px solid %2;border-radius:5px;}")
                      .arg(rgba(signColor(int(ThemeColor::scaffoldBg))), rgba(signColor(int(ThemeColor::dividerLine)))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 39, 0, 10);
    column->setSpacing(0);
    auto *logo = new CustomWlImage(WhiteLabelImages::homeNavLogo(), homeNavLogoSize(), this);
    logo->setObjectName(QStringLiteral("signLoadingLogo"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(75);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("signProgress"));
    // Progress runs from 0 to 1 and is shown in thousandths, so a step of 0.01 moves the bar by
    // 10.
    _bar->setRange(0, 1000);
    _bar->setValue(0);
    _bar->setFixedSize(320, 40);
    _bar->setAlignment(Qt::AlignCenter);
    // Replaces the default percentage text on the bar.
    _bar->setFormat(translate(QStringLiteral("pf_loading")));
    const bool dark = LocalSettings::instance().isDarkMode();
    _bar->setStyleSheet(QStringLiteral("QProgressBar{border:1px solid %1;background:transparent;color:%2;font-size:%3px;}"
                                       "QProgressBar::chunk{background:%4;}")
                            .arg(rgba(signColor(int(ThemeColor::inputBg))),
                                 dark ? QStringLiteral("white") : rgba(signColor(int(ThemeColor::primaryText))),
                                 dark ? QStringLiteral("18") : QStringLiteral("14"),
                                 rgba(signColor(int(ThemeColor::progressIndicator)))));
    column->addWidget(_bar, 0, Qt::AlignHCenter);
    column->addSpacing(22);
    _cancel = new QPushButton(translate(QStringLiteral("cancel_upper")), this);
    _cancel->setObjectName(QStringLiteral("signLoadingCancel"));
    _cancel->setFlat(true);
    _cancel->setFixedHeight(22);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:14px;border:none;background:transparent;}")
                               .arg(rgba(signColor(int(dark ? ThemeColor::accentText : ThemeColor::brandPrimary)))));
    // Tells the owner only; closing the box is the owner's part.
    connect(_cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    column->addWidget(_cancel, 0, Qt::AlignHCenter);
    column->addSpacing(22);
    auto *versionRow = new QHBoxLayout;
    versionRow->setSpacing(15);
    auto *version = new QLabel(signVersionLine(), this);
    _desc = new QLabel(this);
    for (QLabel *label : {version, _desc})
        label->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(rgba(signColor(int(ThemeColor::versionText)))));
    versionRow->addStretch();
    versionRow->addWidget(version);
    versionRow->addWidget(_desc);
    versionRow->addStretch();
    column->addLayout(versionRow);
    column->addStretch();
}

void SignLoadingWidget::setDescription(const QString &text)
{
    _desc->setText(text);
}

void SignLoadingWidget::setProgress(double progress)
{
    // The first value only sets the goal, and the bar climbs to it from where it stands. If 0.6
    // arrives while the bar is at 0.12 on its way to 0.3, it jumps to 0.3 and climbs from there.
    // The same value again leaves bar and timer alone.
    if (!_started) {
        _started = true;
        _target = progress;
    } else if (progress != _target) {
        // A new value before the bar got to the old one: jump there first.
        _shown = _target;
        _target = progress;
    } else {
        return;
    }
    _bar->setValue(int(std::min(_shown, 1.0) * 1000));
    if (!_timer)
        _timer = mds::Clock::instance().createTimer([this] { tick(); }, false);
    _timer->start(kTickMs);
}

void SignLoadingWidget::tick()
{
    // Towards 0.25 the bar takes 25 steps from 0, and the next tick stops the timer. A step may
    // pass the goal by less than 0.01; this branch then sets the exact value.
    if (_shown >= _target) {
        _shown = _target;
        _timer->stop();
    } else {
        // Rounded to thousandths so that many small additions do not pile up floating-point error.
        _shown = std::round((_shown + 0.01) * 1000.0) / 1000.0;
    }
    // Kept within 0 and 1 because the goal itself is not checked, and a value outside the range
    // would not be taken by the bar.
    _bar->setValue(int(std::min(std::max(_shown, 0.0), 1.0) * 1000));
}
