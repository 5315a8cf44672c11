#pragma once

#include "ui/cleanup_controller.h"

#include <QString>

// The narrow-screen market watch's view model. The desktop window never opens that screen, but
// a view model registered under its tag (by an embedding or a test) belongs to the signed-in
// account like every other one, so the sign-out releases it too. UI thread.
class TradeViewModelMobile : public CleanupController
{
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("_tradeViewModelMobile");

    using CleanupController::CleanupController;

    // Cleans up the view model registered under kTag, if any, and removes the registration.
    static void clear();

protected:
    void onCleanup() override {}
};
