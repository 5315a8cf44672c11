#pragma once

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The platform preference store: every value of the user in one JSON object file, each key
// written with kKeyPrefix before it. Values are typed (text, flag, integer, real, list of
// texts). Changes apply in memory at once; writes to disk are coalesced into one atomic
// replace (temporary file, then rename) per event-loop turn, so a burst of changes to a large
// file costs one write. Owned by SpUtils; UI thread.
class PreferenceFile final
{
public:
    static inline const QString kFileName = QStringLiteral("preferences.json");
    static inline const QString kKeyPrefix = QStringLiteral("pref.");

    ~PreferenceFile();
    PreferenceFile(const PreferenceFile &) = delete;
    PreferenceFile &operator=(const PreferenceFile &) = delete;

    // Opens the file at path (a missing file is an empty store). None, with the reason in
    // error, when the file cannot be read or does not hold a JSON object.
    static std::unique_ptr<PreferenceFile> open(const QString &path, QString *error = nullptr);

    QString path() const { return _path; }

    bool contains(const QString &key) const;
    // The stored value, nullptr when absent.
    const Json *value(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    std::optional<bool> flag(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    // None when absent or not a list of texts.
    std::optional<QStringList> textList(const QString &key) const;
    // The keys in the file's order.
    QStringList keys() const;

    // Both complete with whether the change reached the disk.
    QCoro::Task<bool> setValue(QString key, Json value);
    QCoro::Task<bool> remove(QString key);

    // Replaces memory with the file's current content; false (memory unchanged) when the
    // file cannot be read or is not a JSON object.
    bool reload(QString *error = nullptr);
    // Writes pending changes now and completes every waiting change; the shell calls it at
    // exit. True when nothing was pending or the write succeeded.
    bool flush();
    bool hasPendingWrite() const { return _dirty; }

private:
    explicit PreferenceFile(QString path);

    struct Waiter {
        std::coroutine_handle<> handle;
        bool *result;
    };
    struct WriteAwaiter {
        PreferenceFile *file;
        bool result = false;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { file->_waiters.push_back({handle, &result}); }
        bool await_resume() const noexcept { return result; }
    };

    static std::optional<Json> readObject(const QString &path, QString *error);
    void scheduleWrite();
    bool writeNow();
    static std::string storedKey(const QString &key);

    QString _path;
    Json _data = Json::object();
    bool _dirty = false;
    std::unique_ptr<QTimer> _writeTimer;  // zero-delay: coalesces one turn's changes
    std::vector<Waiter> _waiters;
};
