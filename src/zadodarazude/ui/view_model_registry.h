#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// The dependency container of the screens: view models registered under string tags, found by
// tag and removed on clean-up (the session's shared objects are typed members of
// GlobalDataManager instead). The registry
// owns what it holds; a removed view model is deleted later, so one removed from inside its own
// signal survives until that signal returns. UI thread.
class ViewModelRegistry final
{
public:
    ViewModelRegistry() = default;
    ~ViewModelRegistry();
    ViewModelRegistry(const ViewModelRegistry &) = delete;
    ViewModelRegistry &operator=(const ViewModelRegistry &) = delete;

    // The application's registry.
    static ViewModelRegistry &instance();

    // Registers viewModel under tag and returns it; a view model already under the tag is
    // removed first.
    template <class T>
    T *put(const QString &tag, std::unique_ptr<T> viewModel)
    {
        T *raw = viewModel.get();
        putObject(tag, std::unique_ptr<QObject>(viewModel.release()));
        return raw;
    }

    // The view model under tag when it is a T, else nullptr.
    template <class T>
    T *find(const QString &tag) const
    {
        return qobject_cast<T *>(findObject(tag));
    }

    // The view model under tag, created by make() when none is registered yet.
    template <class T, class Make>
    T *findOrPut(const QString &tag, Make make)
    {
        if (T *found = find<T>(tag))
            return found;
        return put<T>(tag, make());
    }

    bool contains(const QString &tag) const { return _entries.count(tag) != 0; }
    QObject *findObject(const QString &tag) const;
    // Removes and deletes the view model under tag; false when none was there.
    bool remove(const QString &tag);
    // Removes every view model (sign-out, window close).
    void clear();
    int size() const { return int(_entries.size()); }
    // The tags registered now, in order.
    QStringList tags() const;

private:
    void putObject(const QString &tag, std::unique_ptr<QObject> viewModel);

    std::map<QString, QPointer<QObject>> _entries;
};

// Removes its tag from the registry when destroyed: a screen holds one for the view model it
// registered, so closing the screen cleans up after it.
class ViewModelScope final
{
public:
    ViewModelScope() = default;
    ViewModelScope(ViewModelRegistry &registry, QString tag) : _registry(&registry), _tag(std::move(tag)) {}
    ViewModelScope(ViewModelScope &&other) noexcept { *this = std::move(other); }
    ViewModelScope &operator=(ViewModelScope &&other) noexcept;
    ~ViewModelScope() { release(); }
    void release();
    const QString &tag() const { return _tag; }

private:
    ViewModelRegistry *_registry = nullptr;
    QString _tag;
};
