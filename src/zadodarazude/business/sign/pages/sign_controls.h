#pragma once

#include "business/sign/modules/sign_in_types.h"

#include <ravlen_mds/util/clock.h>

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QCheckBox;
class QListWidget;
class QVBoxLayout;
class HoverColorWidget;
class SignHeaderWidget;

// The width of the sign forms and of their buttons and suggestion lists.
constexpr int kSignFormWidth = 435;

// Colours of the sign pages from the current skin.
QColor signColor(int themeColor);

// The small line icons of the sign pages, drawn in a theme colour.
enum class SignGlyph { eyeOpen, eyeClosed, expandDown, expandUp, settings, close };
QIcon signGlyph(SignGlyph glyph, int themeColor);
// A borderless icon button of size x size.
void styleIconButton(QPushButton *button, SignGlyph glyph, int size);

// The key-press guard of the sign pages' fields: a change of a guarded field's text is
// accepted only after a hardware key went down, or 2 s after the last accepted change, so a
// mouse paste into a fresh page is undone. The owning page sets press on every key-down.
class SignKeyboardInputModel final
{
public:
    static constexpr qint64 kReleaseMs = 2000;
    bool press() const { return _press; }
    void setPress(bool value);
    void cancelTimer() { _releaseTimer.reset(); }

private:
    bool _press = false;
    std::unique_ptr<mds::Timer> _releaseTimer;
};

// The text field of every sign form. Filters (allowed characters, length), upper-cases, and
// with a guard refuses changes that no key press preceded. Tracks an open input-method
// composition, during which Enter must not sign in.
class SignCommonInputField final : public QLineEdit
{
    Q_OBJECT
public:
    struct Config {
        SignKeyboardInputModel *guard = nullptr;
        QString hint;
        QRegularExpression allowed;  // one character; invalid: everything passes
        int maxLength = 0;           // 0: no limit
        bool upperCase = false;
        // Formatting runs on committed text only and the guard is not consulted.
        bool commitFormatting = false;
        bool obscure = false;
        std::function<void(const QString &)> onChanged;
    };
    explicit SignCommonInputField(Config config, QWidget *parent = nullptr);

    void setError(bool error);
    bool isError() const { return _error; }
    bool composing() const { return _composing; }
    // Puts text in the field as the last accepted one (refills, suggestion taps).
    void setAcceptedText(const QString &text);
    const QString &lastAccepted() const { return _last; }
    QString format(const QString &text) const;
    void setSuffix(QWidget *suffix);
    // Why the field last took the focus: Qt::OtherFocusReason when the window gave it back on
    // its own (a page shown again), not the user.
    Qt::FocusReason lastFocusReason() const { return _focusReason; }

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

signals:
    void focusChanged(bool focused);

private:
    void onEdited(const QString &text);
    void restyle();

    Config _config;
    QString _last;
    bool _error = false;
    bool _composing = false;
    Qt::FocusReason _focusReason = Qt::OtherFocusReason;
    QPointer<QWidget> _suffix;
};

// A seconds count-down ("180s", "179s", ...) that turns into a tappable text at 0.
class CountDownWidget final : public QLabel
{
    Q_OBJECT
public:
    CountDownWidget(int seconds, QString idleText, std::function<void()> onTap, QWidget *parent = nullptr);
    void start();
    int remaining() const { return _remaining; }
    bool counting() const { return _timer && _timer->isActive(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void tick();
    void show0();
    int _seconds;
    QString _idleText;
    std::function<void()> _onTap;
    int _remaining = 0;
    std::unique_ptr<mds::Timer> _timer;
};

// The error row under a sign form: a tip mark and the text in the error colour.
class SignErrorInfoWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit SignErrorInfoWidget(QWidget *parent = nullptr);
    void setMessage(const DirectionalMessage &message);
    QString text() const;

private:
    QLabel *_icon;
    QLabel *_text;
};

// A field title over its input; the title turns to the error style while the form is in error.
class SignTitleInputWidgetDesktop final : public QWidget
{
    Q_OBJECT
public:
    SignTitleInputWidgetDesktop(const QString &title, QWidget *input, int inputTopMargin = 5,
                                QWidget *parent = nullptr);
    void setError(bool error);
    QLabel *titleLabel() const { return _title; }

private:
    QLabel *_title = nullptr;
};

// The remember-password row: a check box and its text, either flips the value.
class SignLoginInfoSave final : public QWidget
{
    Q_OBJECT
public:
    explicit SignLoginInfoSave(std::function<void()> onTap, QWidget *parent = nullptr);
    void setChecked(bool checked);
    QCheckBox *box() const { return _box; }

private:
    QCheckBox *_box;
};

// The 40 px bar at the top of the sign pages: window buttons at the end; dragging it moves
// the window, a double click maximises or restores it.
class SignTopBar final : public QWidget
{
    Q_OBJECT
public:
    explicit SignTopBar(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// The list of the 14 interface languages in their fixed order; a pick switches the interface
// language (stored, and every open screen follows), then calls onSelected.
class LanguageSelectList final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 100;
    explicit LanguageSelectList(std::function<void()> onSelected, QWidget *parent = nullptr);
    QListWidget *list() const { return _list; }

private:
    QListWidget *_list;
};

// The header of the sign pages: the edition's logo, the language selector with its menu and
// (on the sign-in page) the settings icon that opens the log setting.
class SignHeaderWidget final : public QWidget
{
    Q_OBJECT
public:
    // The menu's top when the selector is not laid out yet.
    static constexpr int kDefaultMenuTop = 115;
    SignHeaderWidget(bool showSetting, std::function<void()> onLanguageChanged, QWidget *parent = nullptr);
    ~SignHeaderWidget() override;
    QPushButton *languageButton() const { return _language; }
    QLabel *languageName() const { return _languageName; }
    QPushButton *settingButton() const { return _setting; }
    LanguageSelectList *languageMenu() const { return _menu; }
    // The window-wide layer that holds the open menu; a press outside the list closes it.
    QWidget *languageMenuLayer() const { return _menuEntry; }
    bool languageMenuOpen() const { return _menuOpen; }
    void showLanguageMenu();
    void hideLanguageMenu();
    void openSettings();

private:
    void showLanguageName();

    bool _showSetting;
    std::function<void()> _onLanguageChanged;
    QPushButton *_language;
    QLabel *_languageName;
    QLabel *_arrow;
    QPushButton *_setting = nullptr;
    QPointer<QWidget> _menuEntry;
    QPointer<LanguageSelectList> _menu;
    bool _menuOpen = false;
};

// The log setting panel that the header's settings icon opens: one option, cancel and apply.
// The option edits a local copy; apply stores it only when it differs.
class SignSettingWidget final : public QFrame
{
    Q_OBJECT
public:
    explicit SignSettingWidget(std::function<void()> onClose, QWidget *parent = nullptr);
    bool enableSaveLog() const { return _enableSaveLog; }
    void toggleOption();
    QWidget *option() const { return _option; }
    QWidget *applyButton() const;
    QWidget *cancelButton() const;
    // The apply button shows the selected colour while the copy differs from the stored value.
    bool applyHighlighted() const;
    void apply();

private:
    void showApply();

    std::function<void()> _onClose;
    bool _enableSaveLog;
    QWidget *_option;
    HoverColorWidget *_apply;
    HoverColorWidget *_cancel;
};

// Replaces the form while a sign-in runs: logo, a bar that climbs towards the newest progress
// at 0.01 per 20 ms tick, the cancel link and the version line.
class SignLoadingWidget final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 20;
    SignLoadingWidget(std::function<void()> onCancel, QWidget *parent = nullptr);
    void setProgress(double progress);
    double shownProgress() const { return _shown; }
    bool animating() const { return _timer && _timer->isActive(); }
    QPushButton *cancelButton() const { return _cancel; }
    void setDescription(const QString &text);

private:
    void tick();
    double _target = 0;
    double _shown = 0;
    bool _started = false;
    std::unique_ptr<mds::Timer> _timer;
    QProgressBar *_bar;
    QPushButton *_cancel;
    QLabel *_desc;
};

// Runs apply now and again after every switch of the interface language while owner lives, so
// an open page shows its texts in the new language at once.
void bindTranslation(QObject *owner, std::function<void()> apply);

// The frame the sign pages share: one column that scrolls as a whole, the top bar, a 30 px gap
// and the header. The page adds its form to column.
struct SignPageFrame {
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    SignHeaderWidget *header = nullptr;
};
SignPageFrame buildSignPageFrame(QWidget *page, bool showSetting, std::function<void()> onLanguageChanged = {});
// The sign forms' 435 px blue button; its text is the translation of key.
QPushButton *signBlueButton(const QString &key, QWidget *parent);
// A title of the sign forms in the headline style; its text is the translation of key.
QLabel *signHeadline(const QString &key, QWidget *parent);

// "v<version>.<build>", empty when the version is unknown.
QString signVersionLine();
