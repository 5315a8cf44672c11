#pragma once

#include "business/main/title_bar/setting_widget_data.h"
#include "business/main/title_bar/widgets/user_setting_widget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class GlobalDataManager;
class HostLiveOrDemoViewDesktop;
class QLabel;
class TitleBarButton;

// The strip across the top of the main window: the edition's logo, the account figures, the
// live/demo badge, the signed-in account with its account list, the advance-order button, the
// trading lock, the settings button with its menu, and the window buttons. The pop-ups open on
// a click or when the pointer enters their button; a transparent backdrop over the window
// hands over from one button's pop-up to the next as the pointer moves along the bar. While it
// is shown it stands in for the root window's own drag strip. UI thread.
class TopTitleBarWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kButtonWidth = 32;
    static constexpr int kAccountListEnd = 279;
    static constexpr int kAdvanceOrderEnd = 229;
    static constexpr int kSettingsEnd = 149;
    static constexpr int kMainMenuWidth = 220;
    static constexpr int kSubMenuWidth = 108;

    // session: the signed-in session's scope, whose chart and market watch name the symbol the
    // advanced order opens on.
    explicit TopTitleBarWidget(GlobalDataManager *session, QWidget *parent = nullptr);
    ~TopTitleBarWidget() override;

    int flags() const { return _flags; }
    bool hasFlag(int flag) const { return (_flags & flag) != 0; }
    double accountsTextWidth() const { return _accountsTextWidth; }
    double fixedContentWidth() const;

    void _openAccounts();
    void _hideAccounts();
    void _placeOrder();
    void _hidePlaceOrder();
    void _openSettings();
    void _hideSettings();
    void _hideSubHovers(bool reserveLanguage, bool reserveSkin, bool reserveTheme);
    void _logOut(const QString &text = QString());
    // The advance-order row's action (after the menu closed).
    void _advanceOrder();

    // For tests: the parts of the bar and the open pop-ups.
    QWidget *accountButton() const;
    QLabel *accountLabel() const { return _accountLabel; }
    TitleBarButton *advanceOrderButton() const { return _advanceOrderButton; }
    TitleBarButton *lockButton() const { return _lock; }
    TitleBarButton *settingsButton() const { return _settings; }
    HostLiveOrDemoViewDesktop *badge() const { return _badge; }
    QWidget *accountsEntry() const { return _accountsEntry; }
    QWidget *placeOrderEntry() const { return _placeOrderEntry; }
    QWidget *settingsEntry() const { return _settingsEntry; }
    UserSettingWidget *settingsMenu() const { return _settingsMenu; }
    UserSettingWidget *subMenu() const { return _subMenu; }
    UserSettingWidget *advanceOrderMenu() const { return _advanceOrderMenu; }
    QString lockImage() const;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setFlag(int flag, bool on);
    void refresh();
    void layoutAccountName();
    void toggleTrading();
    QWidget *makeBackdrop(std::function<void()> onTap);
    static void removePopupEntry(QPointer<QWidget> &entry);
    void placePopup(QWidget *popup, int top, int fromEnd);
    void rebuildSettingsOverlay();
    std::vector<SettingWidgetData> settingsRows();
    void adoptWindowBar();

    int _flags = 0;
    double _accountsTextWidth = 0;
    QWidget *_logo = nullptr;
    QWidget *_content;
    QWidget *_figures;
    HostLiveOrDemoViewDesktop *_badge = nullptr;
    QWidget *_account;
    QLabel *_accountLabel;
    QLabel *_dropdown;
    TitleBarButton *_advanceOrderButton;
    TitleBarButton *_lock;
    TitleBarButton *_settings;
    QWidget *_windowButtons = nullptr;
    QPointer<GlobalDataManager> _session;
    QPointer<QWidget> _accountsEntry;
    QPointer<QWidget> _placeOrderEntry;
    QPointer<QWidget> _settingsEntry;
    QPointer<UserSettingWidget> _settingsMenu;
    QPointer<UserSettingWidget> _subMenu;
    QPointer<UserSettingWidget> _advanceOrderMenu;
    QPointer<QWidget> _rootBar;
};

// One icon button of the title bar: 32 x 40 with the icon centred and, while highlighted, the
// card-coloured box with a line along its bottom edge under it.
class TitleBarButton final : public QWidget
{
    Q_OBJECT
public:
    TitleBarButton(int iconSide, QWidget *parent = nullptr);
    void setImage(const QString &path, bool tinted);
    const QString &image() const { return _image; }
    void setHighlight(bool on, bool transparentLine = false);
    bool highlighted() const { return _highlight; }
    QSize sizeHint() const override;

signals:
    void entered();
    void left();
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int _iconSide;
    QString _image;
    bool _tinted = false;
    bool _highlight = false;
    bool _transparentLine = false;
};
