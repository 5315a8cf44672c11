#include "app/root_window.h"

#include "state/app_configs.h"
#include "common/languages/message_tables.h"
#include "common/ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RootWindow::RootWindow(QWidget *parent)
    : FramelessWindow(parent), _titleBar(new QWidget(this)), _titleLabel(new QLabel(_titleBar)),
      _pages(new Navigator(this))
{
    setObjectName(QStringLiteral("rootWindow"));
    _titleBar->setObjectName(QStringLiteral("windowTitleBar"));
    _titleBar->setFixedHeight(32);
    auto *bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(12, 0, 4, 0);
    bar->addWidget(_titleLabel);
    bar->addStretch();
    auto *minimize = new QToolButton(_titleBar);
    minimize->setObjectName(QStringLiteral("windowMinimize"));
    minimize->setText(QStringLiteral("\u2013"));
    minimize->setAutoRaise(true);
    auto *maximize = new QToolButton(_titleBar);
    maximize->setObjectName(QStringLiteral("windowMaximize"));
    maximize->setText(QStringLiteral("\u25A1"));
    maximize->setAutoRaise(true);
    auto *close = new QToolButton(_titleBar);
    close->setObjectName(QStringLiteral("windowClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    bar->addWidget(minimize);
    bar->addWidget(maximize);
    bar->addWidget(close);
    connect(minimize, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(maximize, &QToolButton::clicked, this, &FramelessWindow::toggleMaximized);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    setDragArea(_titleBar);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_titleBar);
    layout->addWidget(_pages, 1);
    resize(1280, 800);
    connect(this, &QWidget::windowTitleChanged, _titleLabel, &QLabel::setText);
    // The edition's title is per language: set it again once the new language's texts are in.
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this,
            [this] { setWindowTitle(defaultTitle()); });
}

QString RootWindow::defaultTitle()
{
    return AppConfigs::instance().whiteLabelConfigs.windowTitle();
}
