/*
 * Connects the application with its native runner in both directions. Outgoing calls go through
 * the current channel, by default the desktop one, which answers by method name. Incoming ones
 * start as Qt events, which NativeRunnerEvents translates and hands to the handler of whichever
 * channel is current at that moment.
 */
#include "native_runner.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {
// Not owned: an installed channel must outlive its installation, which ends with
// setInstance(nullptr).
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

void NativeRunnerChannel::deliverFromNative(const QString &method, const Json &argument)
{
    // The handler may replace itself while it runs.
    if (CallHandler handler = _handler)
        handler(method, argument);
}

NativeRunnerEvents::NativeRunnerEvents(QObject *parent) : QObject(parent)
{
    // Without a QGuiApplication nothing is hooked up, so the application must exist before this
    // object is created.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
            // Every state other than active, such as hidden or suspended, is reported as a blur.
            NativeRunnerChannel::instance().deliverFromNative(
                QStringLiteral("onWindowsEvent"),
                state == Qt::ApplicationActive ? Json("focus:outer") : Json("blur:outer"));
        });
    }
}

NativeRunnerEvents::~NativeRunnerEvents()
{
    // The application may already be gone at shutdown, hence the null test.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool NativeRunnerEvents::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the window first and then its widgets: counted once, at the window.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat is skipped so that holding Escape down counts as one press.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
            NativeRunnerChannel::instance().deliverFromNative(QStringLiteral("onKeyboardEvent"), Json("VK_ESCAPE"));
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<NativeCallResult> DesktopRunnerChannel::invokeMethod(QString method, Json arguments)
{
    NativeCallResult result;
    if (method == QLatin1String("playSound")) {
        const auto path = arguments.is_object() ? arguments.find("path") : arguments.end();
        // A missing or non-text path fails the call itself, whereas a path without a file is a
        // successful call answering "false".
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
        // This answer is a JSON boolean, unlike the text answers of "playSound".
        result.value = false;
        co_return result;
    }
    result.error = QStringLiteral("method not implemented: ") + method;
    co_return result;
}
