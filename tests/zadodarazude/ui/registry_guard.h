#pragma once

#include "ui/navigator.h"
#include "ui/view_model_registry.h"

#include <QPointer>
#include <QStringList>

#include <utility>

// What a screen test that brings up its own navigator and main window changes in the process: the
// root navigator and the view models registered meanwhile. restore() puts the root back and
// removes only the view models registered since, so pages that live on in the process (the
// terminal's sign-in page, which holds its view model from the registry) keep theirs. A guard
// not restored by then restores when it goes.
class ScreenTestGuard final
{
public:
    ScreenTestGuard() : _root(Navigator::root()), _tags(ViewModelRegistry::instance().tags()) {}
    ~ScreenTestGuard() { restore(); }
    ScreenTestGuard(const ScreenTestGuard &) = delete;
    ScreenTestGuard &operator=(const ScreenTestGuard &) = delete;

    void restore()
    {
        if (std::exchange(_restored, true))
            return;
        ViewModelRegistry &registry = ViewModelRegistry::instance();
        for (const QString &tag : registry.tags())
            if (!_tags.contains(tag))
                registry.remove(tag);
        Navigator::setRoot(_root);
    }

private:
    QPointer<Navigator> _root;
    QStringList _tags;
    bool _restored = false;
};
