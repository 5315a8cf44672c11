#include "business/sign/pages/sign_controls.h"

#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "common/languages/language_utils.h"
#include "common/languages/message_tables.h"
#include "common/languages/messages_controller.h"
#include "common/ui/overlay_host.h"
#include "common/utils/app_utils.h"
#include "common/utils/log.h"
#include "themes/qt_theme.h"
#include "themes/ravlen_theme.h"
#include "themes/skin_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

} // namespace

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

void styleIconButton(QPushButton *button, SignGlyph glyph, int size)
{
    // Refreshes run on every keystroke: only a changed glyph is drawn and styled again.
    if (button->property("signGlyph").toInt() == int(glyph) + 1)
        return;
    button->setProperty("signGlyph", int(glyph) + 1);
    button->setText(QString());
    button->setIcon(signGlyph(glyph, int(ThemeColor::brandPrimary)));
    button->setIconSize(QSize(size, size));
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0;}"));
}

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
    _releaseTimer.reset();
    if (!value) {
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
    connect(this, &QLineEdit::textEdited, this, &SignCommonInputField::onEdited);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &SignCommonInputField::restyle);
    restyle();
}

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
    if (!_config.commitFormatting && _config.guard)
        _config.guard->setPress(false);
    const QString formatted = format(text);
    if (formatted != text) {
        const int dropped = int(text.size() - formatted.size());
        const int cursor = std::clamp(cursorPosition() - std::max(dropped, 0), 0, int(formatted.size()));
        setText(formatted);
        setCursorPosition(cursor);
    }
    _last = formatted;
    if (_config.onChanged)
        _config.onChanged(formatted);
}

void SignCommonInputField::setAcceptedText(const QString &text)
{
    _last = text;
    if (this->text() != text)
        setText(text);
}

void SignCommonInputField::setError(bool error)
{
    if (_error == error)
        return;
    _error = error;
    restyle();
}

void SignCommonInputField::setSuffix(QWidget *suffix)
{
    _suffix = suffix;
    suffix->setParent(this);
    setTextMargins(0, 0, suffix->sizeHint().width() + 12, 0);
    suffix->show();
    resizeEvent(nullptr);
}

void SignCommonInputField::resizeEvent(QResizeEvent *event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    if (_suffix) {
        const QSize size = _suffix->sizeHint();
        _suffix->setGeometry(width() - size.width() - 10, (height() - size.height()) / 2, size.width(),
                             size.height());
    }
}

void SignCommonInputField::restyle()
{
    const QColor text = _error ? signColor(int(ThemeColor::error)) : signColor(int(ThemeColor::primaryText));
    setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;padding:0 12px;"
                                 "background:transparent;color:%2;font-size:16px;}")
                      .arg(rgba(signColor(int(ThemeColor::auxiliaryText))), rgba(text)));
}

void SignCommonInputField::inputMethodEvent(QInputMethodEvent *event)
{
    _composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void SignCommonInputField::focusInEvent(QFocusEvent *event)
{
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

void CountDownWidget::show0()
{
    setText(_remaining != 0 ? QString::number(_remaining) + QLatin1Char('s') : _idleText);
    setCursor(_remaining != 0 ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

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
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void SignTopBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
}

// ---- LanguageSelectList

LanguageSelectList::LanguageSelectList(std::function<void()> onSelected, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("languageSelectList"));
    setFixedWidth(100);
    setStyleSheet(QStringLiteral("#languageSelectList{background:%1;border:1px solid %2;border-radius:10px;}")
                      .arg(rgba(signColor(int(ThemeColor::cardBgElevated))),
                           rgba(signColor(int(ThemeColor::borderSubtle)))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 6, 1, 6);
    _list = new QListWidget(this);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}QListWidget::item:hover{background:%1;}")
                             .arg(rgba(signColor(int(ThemeColor::hoverBg)))));
    _list->addItems(LanguageUtils::getChooseLanguageList());
    _list->setFixedHeight(_list->count() * 24 + 4);
    column->addWidget(_list);
    connect(_list, &QListWidget::itemClicked, this, [this, onSelected = std::move(onSelected)](QListWidgetItem *item) {
        const int index = _list->row(item);
        if (changeLanguage) {
            changeLanguage(index);
        } else {
            // The switch runs on by itself; the list closes at once.
            auto controller = std::make_shared<MessagesController>();
            detach([](std::shared_ptr<MessagesController> c, int i) -> QCoro::Task<> {
                co_await c->changeLanguageToUse(i);
            }(controller, index));
        }
        if (onSelected)
            onSelected();
    });
}

// ---- SignHeaderWidget

SignHeaderWidget::SignHeaderWidget(bool showSetting, std::function<void()> onLanguageChanged, QWidget *parent)
    : QWidget(parent), _showSetting(showSetting), _onLanguageChanged(std::move(onLanguageChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(70, 0, 70, 0);
    auto *logo = new QLabel(AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_app_name")), this);
    logo->setObjectName(QStringLiteral("signHeaderLogo"));
    logo->setStyleSheet(QStringLiteral("color:%1;font-size:18px;font-weight:600;")
                            .arg(rgba(signColor(int(ThemeColor::brandPrimary)))));
    row->addWidget(logo);
    row->addStretch();
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("signHeaderBox"));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(5, 5, 5, 5);
    boxRow->setSpacing(24);
    const QStringList names = LanguageUtils::getChooseLanguageList();
    const int index = LanguageUtils::indexOfSelectLanguage();
    _language = new QPushButton(names.value(index) + QStringLiteral("  \u25be"), box);
    _language->setObjectName(QStringLiteral("languageSelector"));
    _language->setFlat(true);
    _language->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;font-size:14px;padding:4px;}"));
    _language->setFocusPolicy(Qt::NoFocus);
    connect(_language, &QPushButton::clicked, this, [this] { _menu ? hideLanguageMenu() : showLanguageMenu(); });
    boxRow->addWidget(_language);
    if (_showSetting) {
        _setting = new QPushButton(box);
        _setting->setObjectName(QStringLiteral("signSetting"));
        styleIconButton(_setting, SignGlyph::settings, 24);
        _setting->setFocusPolicy(Qt::NoFocus);
        _setting->setFixedSize(28, 28);
        connect(_setting, &QPushButton::clicked, this, [this] {
            OverlayHost *host = OverlayHost::of(this);
            if (!host)
                return;
            auto holder = std::make_shared<QPointer<OverlayDialog>>();
            auto *panel = new SignSettingWidget([holder] {
                if (*holder)
                    (*holder)->close();
            });
            *holder = host->openDialog(panel, false);
        });
        boxRow->addWidget(_setting);
    }
    row->addWidget(box);
}

SignHeaderWidget::~SignHeaderWidget()
{
    if (_menu)
        _menu->deleteLater();
}

void SignHeaderWidget::showLanguageMenu()
{
    if (_menu)
        return;
    // A popup closes itself on a click outside it, without choosing.
    _menu = new LanguageSelectList([this] {
        hideLanguageMenu();
        if (_onLanguageChanged)
            _onLanguageChanged();
    });
    _menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    const int endGap = _showSetting ? 102 : 55;
    const QRect area = window()->geometry();
    const QPoint below = _language->mapToGlobal(QPoint(0, _language->height() - 5));
    _menu->adjustSize();
    _menu->move(area.right() - endGap - _menu->width(), below.y());
    _menu->show();
}

void SignHeaderWidget::hideLanguageMenu()
{
    if (_menu)
        _menu->close();
    _menu = nullptr;
}

// ---- SignSettingWidget

SignSettingWidget::SignSettingWidget(std::function<void()> onClose, QWidget *parent)
    : QFrame(parent), _onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("signSettingWidget"));
    setFixedSize(710, 520);
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(translate(QStringLiteral("main_tab_settings")), this);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:600;"));
    column->addWidget(title);
    auto *body = new QHBoxLayout;
    auto *section = new QLabel(translate(QStringLiteral("sign_in_setting_general")), this);
    section->setFixedWidth(152);
    section->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(section);
    _option = new QCheckBox(translate(QStringLiteral("sign_in_enable_log_save")), this);
    _option->setChecked(Session::instance().enableSaveLog());
    body->addWidget(_option, 1, Qt::AlignTop);
    column->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(translate(QStringLiteral("cancel_upper")), this);
    _apply = new QPushButton(translate(QStringLiteral("settings_apply_title")), this);
    buttons->addWidget(cancel);
    buttons->addWidget(_apply);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
    connect(_apply, &QPushButton::clicked, this, &SignSettingWidget::apply);
    const auto applyLook = [this] {
        _apply->setEnabled(_option->isChecked() != Session::instance().enableSaveLog());
    };
    connect(_option, &QCheckBox::toggled, this, applyLook);
    applyLook();
}

void SignSettingWidget::apply()
{
    const bool wanted = _option->isChecked();
    if (wanted == Session::instance().enableSaveLog())
        return;
    Session::instance().setEnableSaveLog(wanted);
    Log::d(QStringLiteral("Log switch status: ") + (wanted ? QStringLiteral("true") : QStringLiteral("false")));
    if (_onClose)
        _onClose();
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
    auto *logo = new QLabel(AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_app_name")), this);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedHeight(50);
    logo->setStyleSheet(QStringLiteral("color:%1;font-size:18px;font-weight:600;")
                            .arg(rgba(signColor(int(ThemeColor::brandPrimary)))));
    column->addWidget(logo);
    column->addSpacing(75 - 50 + 25);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("signProgress"));
    _bar->setRange(0, 1000);
    _bar->setValue(0);
    _bar->setFixedSize(320, 40);
    _bar->setAlignment(Qt::AlignCenter);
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
    if (_shown >= _target) {
        _shown = _target;
        _timer->stop();
    } else {
        _shown = std::round((_shown + 0.01) * 1000.0) / 1000.0;
    }
    _bar->setValue(int(std::min(std::max(_shown, 0.0), 1.0) * 1000));
}
