#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A failure of the operating system's credential store, told apart the way the vault needs.
struct SecretStoreError {
    enum class Kind { unsupported, platform, timeout, other };
    Kind kind = Kind::other;
    QString detail;  // platform: the platform's code; other: the failure's type name

    friend bool operator==(const SecretStoreError &, const SecretStoreError &) = default;
};

// The terminal's items in the operating system's secure credential store, as text keys and
// values. Each call completes later on the UI thread through its callback, at most once; a
// call that never completes is the caller's to time out. Owned by SecretVault.
class NativeSecretBackend
{
public:
    using Items = QHash<QString, QString>;
    using ReadDone = std::function<void(Items items, std::optional<SecretStoreError> error)>;
    using ChangeDone = std::function<void(std::optional<SecretStoreError> error)>;

    virtual ~NativeSecretBackend() = default;
    virtual void readAll(ReadDone done) = 0;
    virtual void write(const QString &key, const QString &value, ChangeDone done) = 0;
    virtual void remove(const QString &key, ChangeDone done) = 0;

    // The platform's store: the Secret Service on Linux.
    static std::unique_ptr<NativeSecretBackend> create();
};
