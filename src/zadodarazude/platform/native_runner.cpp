#include "native_runner.h"

#include <QFileInfo>

namespace {
NativeRunnerChannel *installed = nullptr;
} // namespace

NativeRunnerChannel &NativeRunnerChannel::instance()
{
    static DesktopRunnerChannel desktop;
    return installed ? *installed : desktop;
}

void NativeRunnerChannel::setInstance(NativeRunnerChannel *channel)
{
    installed = channel;
}

QCoro::Task<NativeCallResult> DesktopRunnerChannel::invokeMethod(QString method, Json arguments)
{
    NativeCallResult result;
    if (method == QLatin1String("playSound")) {
        const auto path = arguments.is_object() ? arguments.find("path") : arguments.end();
        if (!arguments.is_object() || path == arguments.end() || !path->is_string()) {
            result.error = QStringLiteral("playSound needs a path");
            co_return result;
        }
        const QString file = QString::fromStdString(path->get<std::string>());
        result.ok = true;
        if (QFileInfo(file).isFile()) {
            _played.append(file);
            result.value = "true";
        } else {
            result.value = "false";
        }
        co_return result;
    }
    if (method == QLatin1String("hasPackageIdentity")) {
        result.ok = true;
        result.value = false;
        co_return result;
    }
    result.error = QStringLiteral("method not implemented: ") + method;
    co_return result;
}
