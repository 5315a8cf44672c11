/*
 * Answers every read from a JSON object in memory and sends changes to disk in batches. setValue()
 * and remove() edit the object, arm a zero-delay timer and suspend their caller. flush(), run by
 * the timer, the destructor or an outside caller, writes the whole object once and resumes all the
 * waiting callers with the one result. reload() goes the other way and replaces the object with
 * the file's content.
 */
#include "foundation/storage/preference_file.h"

#include <ravlen_mds/util/outside_json.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <utility>

PreferenceFile::PreferenceFile(QString path) : _path(std::move(path)) {}

PreferenceFile::~PreferenceFile()
{
    // Also resumes callers still waiting for a write, which nothing else would do once the timer
    // is gone.
    flush();
}

std::unique_ptr<PreferenceFile> PreferenceFile::open(const QString &path, QString *error)
{
    std::optional<Json> data = readObject(path, error);
    if (!data)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PreferenceFile> file(new PreferenceFile(path));
    file->_data = std::move(*data);
    return file;
}

std::optional<Json> PreferenceFile::readObject(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    Json data = mds::parseOutsideJson(std::string_view(bytes.constData(), size_t(bytes.size())), "the preference file");
    // An array is valid JSON too, but setValue() indexes by text key, which would throw on it.
    if (!data.is_object()) {
        if (error)
            *error = QStringLiteral("the preference file does not hold a JSON object");
        return std::nullopt;
    }
    return data;
}

std::string PreferenceFile::storedKey(const QString &key)
{
    return (kKeyPrefix + key).toStdString();
}

bool PreferenceFile::contains(const QString &key) const
{
    return _data.contains(storedKey(key));
}

const Json *PreferenceFile::value(const QString &key) const
{
    const auto it = _data.find(storedKey(key));
    // Points into _data, so it must be used before the next change or reload.
    return it == _data.end() ? nullptr : &*it;
}

std::optional<QString> PreferenceFile::text(const QString &key) const
{
    const Json *stored = value(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    return QString::fromStdString(stored->get_ref<const std::string &>());
}

std::optional<bool> PreferenceFile::flag(const QString &key) const
{
    const Json *stored = value(key);
    if (!stored || !stored->is_boolean())
        return std::nullopt;
    return stored->get<bool>();
}

std::optional<qint64> PreferenceFile::integer(const QString &key) const
{
    const Json *stored = value(key);
    if (!stored || !stored->is_number_integer())
        return std::nullopt;
    return stored->get<qint64>();
}

std::optional<double> PreferenceFile::real(const QString &key) const
{
    const Json *stored = value(key);
    // Accepts integers as well, so a stored 3 reads as 3.0 here, while integer() refuses a stored
    // 3.0.
    if (!stored || !stored->is_number())
        return std::nullopt;
    return stored->get<double>();
}

std::optional<QStringList> PreferenceFile::textList(const QString &key) const
{
    const Json *stored = value(key);
    if (!stored || !stored->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(stored->size()));
    for (const Json &item : *stored) {
        // One foreign item voids the whole list, so ["a", 1] gives none rather than a shortened
        // list.
        if (!item.is_string())
            return std::nullopt;
        list.append(QString::fromStdString(item.get_ref<const std::string &>()));
    }
    return list;
}

QStringList PreferenceFile::keys() const
{
    QStringList keys;
    keys.reserve(qsizetype(_data.size()));
    const std::string prefix = kKeyPrefix.toStdString();
    for (auto it = _data.begin(); it != _data.end(); ++it) {
        // "pref.theme" is returned as "theme". Entries without the prefix are left out here but
        // stay in _data and are written back.
        if (it.key().starts_with(prefix))
            keys.append(QString::fromStdString(it.key().substr(prefix.size())));
    }
    return keys;
}

QCoro::Task<bool> PreferenceFile::setValue(QString key, Json value)
{
    // QCoro tasks start running when called, so readers see the new value even before the caller
    // awaits the result.
    _data[storedKey(key)] = std::move(value);
    scheduleWrite();
    co_return co_await WriteAwaiter{this};
}

QCoro::Task<bool> PreferenceFile::remove(QString key)
{
    // Removing an absent key changes nothing, so it succeeds without a write.
    if (_data.erase(storedKey(key)) == 0)
        co_return true;
    scheduleWrite();
    co_return co_await WriteAwaiter{this};
}

bool PreferenceFile::reload(QString *error)
{
    std::optional<Json> data = readObject(_path, error);
    if (!data)
        return false;
    _data = std::move(*data);
    // What was pending is superseded by what the disk holds now.
    _dirty = false;
    if (_writeTimer)
        _writeTimer->stop();
    // The list is taken out first, because a resumed caller may change the store again and append
    // to _waiters during the loop.
    for (const Waiter &waiter : std::exchange(_waiters, {})) {
        *waiter.result = true;
        waiter.handle.resume();
    }
    return true;
}

void PreferenceFile::scheduleWrite()
{
    _dirty = true;
    if (!_writeTimer) {
        _writeTimer = std::make_unique<QTimer>();
        _writeTimer->setSingleShot(true);
        _writeTimer->setInterval(0);
        QObject::connect(_writeTimer.get(), &QTimer::timeout, _writeTimer.get(), [this] { flush(); });
    }
    // Three changes in one turn start the timer once and so share one write.
    if (!_writeTimer->isActive())
        _writeTimer->start();
}

bool PreferenceFile::flush()
{
    if (_writeTimer)
        _writeTimer->stop();
    const bool ok = !_dirty || writeNow();
    // Cleared before anyone is resumed, so that a change made by a resumed caller marks the store
    // dirty again and is not lost.
    _dirty = false;
    // Resuming may queue further changes; they wait for the next write.
    for (const Waiter &waiter : std::exchange(_waiters, {})) {
        *waiter.result = ok;
        waiter.handle.resume();
    }
    return ok;
}

bool PreferenceFile::writeNow()
{
    // Compact output; invalid UTF-8 is replaced with U+FFFD, where the default handler would
    // throw.
    const std::string text = _data.dump(-1, ' ', false, Json::error_handler_t::replace);
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file holds weak copies of secrets and tokens: owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write is cancelled, which leaves the previous file in place; only commit() puts the
    // new content under the real name.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
