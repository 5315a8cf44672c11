#pragma once

#include "foundation/models/user_info.h"

#include <QString>

#include <functional>
#include <vector>

// What a completed sign-in hands to parts that other screens own; each does nothing until
// its owner installs it. UI thread.
struct SignInHooks
{
    // A fresh access-point latency model over the login reply's access points, replacing the
    // previous one.
    static inline std::function<void(const std::vector<AccessServer> &)> startAccessPoints;
    // Shows the error dialog of a firm-app certificate failure ("tarvik_code_..."); answers
    // the text shown. Without a dialog the text is the translation of the code.
    static inline std::function<QString(const QString &code)> showTarvikErrorDialog;
};
