#include "app/root_window.h"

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
}

QString RootWindow::defaultTitle()
{
    return QStringLiteral("Ravlen Terminal");
}
