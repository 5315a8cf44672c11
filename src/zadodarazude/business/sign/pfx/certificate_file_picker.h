#pragma once

#include "foundation/utils/context_slot.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The system's file picker for a certificate file: a dialog of the platform, which tests cannot
// answer, so it sits behind the composition. UI thread.
class CertificateFilePicker : public ContextSlot<CertificateFilePicker>
{
public:
    // Calls back with the picked path, none when the user cancelled.
    virtual void pick(QWidget *context, std::function<void(std::optional<QString>)> done) = 0;

protected:
    ~CertificateFilePicker() = default;
};
