#include "ui/view_model_registry.h"

#include "ui/cleanup_controller.h"

namespace {

// The container's close hook, then deletion once control is back in the event loop.
void closeAndDelete(QObject *viewModel)
{
    if (auto *controller = qobject_cast<CleanupController *>(viewModel))
        controller->onClose();
    viewModel->deleteLater();
}

} // namespace

ViewModelRegistry::~ViewModelRegistry()
{
    // At process exit the services a clean-up step would touch may be gone already: the view
    // models are only released, without their close hook.
    for (auto &[tag, viewModel] : std::exchange(_entries, {}))
        if (viewModel)
            viewModel->deleteLater();
}

ViewModelRegistry &ViewModelRegistry::instance()
{
    static ViewModelRegistry registry;
    return registry;
}

void ViewModelRegistry::putObject(const QString &tag, std::unique_ptr<QObject> viewModel)
{
    remove(tag);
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
    QPointer<QObject> viewModel = it->second;
    _entries.erase(it);
    if (viewModel)
        closeAndDelete(viewModel);
    return true;
}

QStringList ViewModelRegistry::tags() const
{
    QStringList out;
    for (const auto &entry : _entries)
        out << entry.first;
    return out;
}

void ViewModelRegistry::clear()
{
    // Taken out first: a view model's destructor may touch the registry.
    auto entries = std::exchange(_entries, {});
    for (auto &[tag, viewModel] : entries) {
        if (viewModel)
            closeAndDelete(viewModel);
    }
}

ViewModelScope &ViewModelScope::operator=(ViewModelScope &&other) noexcept
{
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
