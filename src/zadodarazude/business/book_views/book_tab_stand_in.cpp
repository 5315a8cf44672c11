/*
 * Shows a tab's key as centred text; the label is made in buildWidget, while the key is set at
 * construction.
 */
#include "business/book_views/book_tab_stand_in.h"

#include <QLabel>

BookTabStandIn::BookTabStandIn(QString key, QWidget *parent) : KeepAlivePageState(parent), _key(std::move(key))
{
    setObjectName(_key);
}

QWidget *BookTabStandIn::buildWidget()
{
    auto *label = new QLabel(_key, this);
    label->setObjectName(QStringLiteral("bookTabStandInText"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
