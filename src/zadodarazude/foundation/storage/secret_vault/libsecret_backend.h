#pragma once

#include "foundation/storage/secret_vault/native_secret_backend.h"

#include <memory>

class QTimer;

// The terminal's items in the freedesktop Secret Service, through libsecret's asynchronous
// calls: one item per key under the terminal's own schema, so the terminal lists only its
// own items. Completions arrive through GLib's main context, which Qt's event loop runs on
// Linux; when Qt runs without GLib, a timer pumps that context while calls are pending.
class LibsecretBackend final : public NativeSecretBackend
{
public:
    LibsecretBackend();
    ~LibsecretBackend() override;

    void readAll(ReadDone done) override;
    void write(const QString &key, const QString &value, ChangeDone done) override;
    void remove(const QString &key, ChangeDone done) override;

    // Maps a GError (domain, code) to the failure kinds the vault tells apart.
    static SecretStoreError errorFrom(quint32 domain, int code);

private:
    void startPump();

    std::unique_ptr<QTimer> _pump;
};
