#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

class QWidget;

// The trading guard in front of every order action: the market watch and the main window both
// ask it, and the answer needs the application's dialogs and navigator, which live above them.
class TradingGuard : public ContextSlot<TradingGuard>
{
public:
    virtual ~TradingGuard() = default;
    // True when the action must not go ahead; the guard has told the user why.
    virtual bool refused() = 0;
};

// The screens an order action or a settings control opens, reached from the market watch and
// from the main window's title bar; both live above the market watch.
class TradingScreens : public ContextSlot<TradingScreens>
{
public:
    virtual ~TradingScreens() = default;
    // Order entry for symbol, placed in context's window.
    virtual void openOrderEntry(QWidget *context, const QString &symbol) = 0;
    // The settings, over context's window.
    virtual void openSettings(QWidget *context) = 0;
};
