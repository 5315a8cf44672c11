#pragma once

#include "business/main/main_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ChartAndBooksPanel;
class ChartAndBooksPanelModel;
class ForcedLogoutWatch;
class GlobalDataManager;
class MainDataManager;

// The main window after sign-in: from top to bottom the title bar, the chart-and-books area, the
// ticker tape and the status bar. The title bar, ticker tape and status bar are built by a later
// screen: until then each has a named, empty slot here, shown and hidden by the same rules. At
// its start it creates the window's MainDataManager and the shared view models in their fixed
// order; after its first frame MainState finishes the start-up. A back action never leaves it.
// Registered at start-up as the main window page. UI thread.
class MainIndexPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kPageName = QStringLiteral("HomePage");

    // session: the signed-in session's scope, which the composition opened at the sign-in; the
    // page takes its shared objects from it and hands it to its parts.
    explicit MainIndexPage(GlobalDataManager &session, QWidget *parent = nullptr);
    ~MainIndexPage() override;

    MainState &state() { return _state; }
    MainDataManager *dataManager() const { return _dataManager; }
    ChartAndBooksPanel *panel() const { return _panel; }
    QWidget *titleBarSlot() const { return _titleBar; }
    QWidget *tickerTapeSlot() const { return _tickerTape; }
    QWidget *statusBarSlot() const { return _statusBar; }
    ForcedLogoutWatch *forcedLogoutWatch() const { return _forcedLogout; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyVisibility();
    QString stateText() const;

    MainDataManager *_dataManager = nullptr;  // held by GlobalDataManager until sign-out
    MainState _state;
    QWidget *_titleBar;
    ChartAndBooksPanel *_panel = nullptr;
    QPointer<ChartAndBooksPanelModel> _panelModel;
    QWidget *_tickerTape;
    QWidget *_statusBar;
    ForcedLogoutWatch *_forcedLogout;
    bool _mounted = true;
};
