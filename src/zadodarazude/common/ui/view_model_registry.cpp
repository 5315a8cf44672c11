/*
 * Keeps one view model per tag and deletes it when its entry is removed, replaced or cleared.
 * Deletion goes through deleteLater, so an object outlives the call that dropped it.
 * ViewModelScope ties an entry to its own lifetime by removing its tag on release.
 */
#include "common/ui/view_model_registry.h"

ViewModelRegistry::~ViewModelRegistry()
{
    clear();
}

ViewModelRegistry &ViewModelRegistry::instance()
{
    static ViewModelRegistry registry;
    return registry;
}

void ViewModelRegistry::putObject(const QString &tag, std::unique_ptr<QObject> viewModel)
{
    remove(tag);
    // From here the registry is responsible for deletion.
    _entries[tag] = viewModel.release();
}

QObject *ViewModelRegistry::findObject(const QString &tag) const
{
    const auto it = _entries.find(tag);
    return it == _entries.end() ? nullptr : it->second.data();
}

bool ViewModelRegistry::remove(const QString &tag)
{
    const auto it = _entries.find(tag);
    if (it == _entries.end())
        return false;
    // Copied before the erase invalidates the iterator; null if the object was already destroyed
    // elsewhere, and the result is still true.
    QPointer<QObject> viewModel = it->second;
    _entries.erase(it);
    if (viewModel)
        viewModel->deleteLater();
    return true;
}

void ViewModelRegistry::clear()
{
    // Taken out first: a view model's destructor may touch the registry.
    auto entries = std::exchange(_entries, {});
    for (auto &[tag, viewModel] : entries) {
        if (viewModel)
            viewModel->deleteLater();
    }
}

ViewModelScope &ViewModelScope::operator=(ViewModelScope &&other) noexcept
{
    // Without this check, self-assignment would remove the scope's own entry.
    if (this != &other) {
        release();
        _registry = std::exchange(other._registry, nullptr);
        _tag = std::move(other._tag);
    }
    return *this;
}

void ViewModelScope::release()
{
    if (_registry)
        _registry->remove(_tag);
    _registry = nullptr;
}
