/*
 * Builds the window as two stacked parts, a fixed-height drag strip holding the title label and
 * toolbar, and a page navigator that takes the remaining space. Title text travels one way:
 * setting the window title updates the label through a signal, and a language change sets the
 * title again.
 */
#include "app/root_window.h"

#include "state/app_configs.h"
#include "foundation/languages/message_tables.h"
#include "ui/common_top_bar.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RootWindow::RootWindow(QWidget *parent)
    : FramelessWindow(parent), _titleBar(nullptr), _titleLabel(new QLabel), _pages(new Navigator(this))
{
    setObjectName(QStringLiteral("rootWindow"));
    constexpr int kTitleBarHeight = 32;
    auto *barContent = new QWidget;
    auto *bar = new QHBoxLayout(barContent);
    bar->setContentsMargins(12, 0, 0, 0);
    bar->setSpacing(0);
    _titleLabel->setParent(barContent);
    bar->addWidget(_titleLabel);
    bar->addStretch();
    bar->addWidget(CommonTopBar::windowToolbar(this, kTitleBarHeight, barContent));
    _titleBar = new DragToMoveArea(barContent, this);
    _titleBar->setObjectName(QStringLiteral("windowTitleBar"));
    _titleBar->setFixedHeight(kTitleBarHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_titleBar);
    layout->addWidget(_pages, 1);
    resize(1280, 800);
    // The constructor sets no title itself, so the label stays blank until the first
    // setWindowTitle call after this connection.
    connect(this, &QWidget::windowTitleChanged, _titleLabel, &QLabel::setText);
    // The edition's title is per language: set it again once the new language's texts are in.
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this,
            [this] { setWindowTitle(defaultTitle()); });
}

QString RootWindow::defaultTitle()
{
    return AppConfigs::instance().whiteLabelConfigs.windowTitle();
}

bool RootWindow::isFullScreenFlag() const
{
    // The flag lives in CommonTopBar, not in this window, so whatever else uses that value shares
    // the same state.
    return CommonTopBar::isFullScreen().value();
}

void RootWindow::setFullScreenFlag(bool fullScreen)
{
    CommonTopBar::isFullScreen().set(fullScreen);
}
