#pragma once

#include "foundation/storage/secret_vault/native_secret_backend.h"

#include <QSet>
#include <QTimer>

#include <vector>

// A credential store in memory that can refuse, lose or never answer calls.
class FakeSecretBackend final : public NativeSecretBackend
{
public:
    Items items;
    std::optional<SecretStoreError> readError;
    std::optional<SecretStoreError> writeError;  // every write
    QSet<QString> failWritesOf;                  // writes of these keys fail with a platform code
    QSet<QString> loseWritesOf;                  // writes of these keys report success but keep nothing
    std::optional<SecretStoreError> removeError;
    bool hang = false;
    bool deferred = false;  // answer on a later turn of the event loop, like the real store
    int readCalls = 0;
    int writeCalls = 0;
    std::vector<ReadDone> hungReads;

    void readAll(ReadDone done) override
    {
        ++readCalls;
        if (hang) {
            hungReads.push_back(std::move(done));
            return;
        }
        answer([this, done = std::move(done)] { done(readError ? Items{} : items, readError); });
    }
    void write(const QString &key, const QString &value, ChangeDone done) override
    {
        ++writeCalls;
        if (hang)
            return;
        answer([this, key, value, done = std::move(done)] {
            if (writeError)
                return done(writeError);
            if (failWritesOf.contains(key))
                return done(SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("5")});
            if (!loseWritesOf.contains(key))
                items.insert(key, value);
            done(std::nullopt);
        });
    }
    void remove(const QString &key, ChangeDone done) override
    {
        if (hang)
            return;
        answer([this, key, done = std::move(done)] {
            if (removeError)
                return done(removeError);
            items.remove(key);
            done(std::nullopt);
        });
    }

private:
    void answer(std::function<void()> reply)
    {
        if (deferred)
            QTimer::singleShot(0, std::move(reply));
        else
            reply();
    }
};
