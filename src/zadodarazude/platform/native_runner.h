#pragma once

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One answer of the native runner: the value it gave, or the failure of the call.
struct NativeCallResult
{
    bool ok = false;
    Json value;     // the answer when ok (null when the runner gave none)
    QString error;  // the failure when not ok
};

// The method channel to the process's native runner: the few platform services the
// terminal asks for by name ("playSound" with {"path"}, "hasPackageIdentity"). UI thread.
class NativeRunnerChannel
{
public:
    virtual ~NativeRunnerChannel() = default;
    virtual QCoro::Task<NativeCallResult> invokeMethod(QString method, Json arguments) = 0;

    // The process's channel: DesktopRunnerChannel unless a test installs its own (nullptr
    // restores it).
    static NativeRunnerChannel &instance();
    static void setInstance(NativeRunnerChannel *channel);

    // Calls from the native side ("onKeyboardEvent", "onWindowsEvent", "onLog"), one handler
    // at a time; an empty one removes it.
    using CallHandler = std::function<void(const QString &method, const Json &argument)>;
    void setMethodCallHandler(CallHandler handler) { _handler = std::move(handler); }
    bool hasMethodCallHandler() const { return bool(_handler); }
    // The native side hands one call over; without a handler it goes nowhere.
    void deliverFromNative(const QString &method, const Json &argument);

private:
    CallHandler _handler;
};

// The native side of this desktop build: the Escape key pressed in any of the application's
// windows and the application becoming active or inactive reach the channel's handler as the
// calls "onKeyboardEvent" ("VK_ESCAPE") and "onWindowsEvent" ("focus:outer", "blur:outer").
// Lives as long as the root application's window.
class NativeRunnerEvents final : public QObject
{
    Q_OBJECT
public:
    explicit NativeRunnerEvents(QObject *parent = nullptr);
    ~NativeRunnerEvents() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The runner of this desktop build. No audio back end is installed, so "playSound" checks
// that the file is there, records it and answers "true" (a missing file: "false");
// "hasPackageIdentity" answers false, since the process never runs from an operating-system
// application package here. Other methods fail as not implemented.
class DesktopRunnerChannel final : public NativeRunnerChannel
{
public:
    QCoro::Task<NativeCallResult> invokeMethod(QString method, Json arguments) override;

    // The files "played", oldest first.
    const QStringList &played() const { return _played; }

private:
    QStringList _played;
};
