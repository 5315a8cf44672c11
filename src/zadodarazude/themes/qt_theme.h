#pragma once

#include "themes/skin_theme_factory.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class SkinService;

// Carries the skin service's current theme into Qt Widgets: one QPalette for all colour groups,
// one generated style sheet for the stock controls and the application font, all set on the
// application at once; custom painting reads theme() at paint time. Every skin, palette or
// brightness change re-themes the open windows in place and then emits themeChanged once, so
// painters that cache pixels can drop them (paletteVersion). Lazily created singleton; UI
// thread.
class QtTheme final : public QObject
{
    Q_OBJECT
public:
    static QtTheme &instance();
    explicit QtTheme(SkinService &service, QObject *parent = nullptr);

    // Sets the theme on the running application and follows the service from now on.
    void install();
    bool isInstalled() const { return _installed; }
    // Stores the flag through the local settings and re-themes when it changed.
    void setDarkMode(bool dark);
    // Builds and sets the theme of the current skin, palette and brightness.
    void apply();

    const DesktopTheme &theme() const;
    const RavlenTheme &tokens() const { return theme().tokens; }
    int paletteVersion() const { return _version; }

    static QPalette buildPalette(const DesktopTheme &theme);
    static QString buildStyleSheet(const DesktopTheme &theme);
    // Replaces each "@name" of a token or "@ctl_name" of a control colour by its colour.
    static QString renderStyleSheet(const QString &sheet, const DesktopTheme &theme);
    static QFont buildFont(const DesktopTheme &theme);
    static QColor qColor(Argb color) { return QColor::fromRgba(color); }
    // The control theme of the installed application theme, when one is installed.
    static std::optional<RavlenDesktopControlTheme> rootControls();

signals:
    void themeChanged();

private:
    SkinService &_service;
    bool _installed = false;
    int _version = 0;
    QString _lastSheet;
};
