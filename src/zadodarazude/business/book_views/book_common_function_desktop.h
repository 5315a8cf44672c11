#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QString>

#include <functional>

// Controls the books' filter bars share.
namespace BookCommonFunctionDesktop {

// The filter bars' search button: 96 wide and height high inside its margin, on the theme's
// card colour, showing title or, without one, the translation of "search" in the language in
// use. A tap runs onTap.
QAbstractButton *searchButtonWidget(QWidget *parent, std::function<void()> onTap, double height = 34,
                                    QMargins margin = {}, const QString &title = {});

} // namespace BookCommonFunctionDesktop
