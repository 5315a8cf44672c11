#include "app/root_window.h"

#include "app/app_configs.h"
#include "common/languages/message_tables.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

RootWindow::RootWindow(QWidget *parent) : QWidget(parent), _pages(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    // Until the sign-in page lands, the root opens on a plain page that says where it is.
    auto *signIn = new QLabel(tr("Sign in"), _pages);
    signIn->setObjectName(QStringLiteral("signInPage"));
    signIn->setAlignment(Qt::AlignCenter);
    _pages->addWidget(signIn);
    resize(1280, 800);
    // The edition's title is per language: set it again once the new language's texts are in.
    connect(&MessageTables::instance(), &MessageTables::localeChanged, this,
            [this] { setWindowTitle(defaultTitle()); });
}

QString RootWindow::defaultTitle()
{
    return AppConfigs::instance().whiteLabelConfigs.windowTitle();
}
