#include "ui/cleanup_controller.h"

void CleanupController::cleanup()
{
    if (_cleanedUp)
        return;
    // Set first: a subclass's clean-up that ends up removing itself from the registry must
    // not run again through onClose.
    _cleanedUp = true;
    onCleanup();
}
