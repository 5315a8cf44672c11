#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The one place that finds the application's asset files ("assets/json/white_label.json",
// "assets/languages/en_US.json", ...). An installed terminal carries its assets beside the
// executable; a build run from the source tree reads them from there. UI thread.
class AppAssets final
{
public:
    AppAssets() = delete;

    // The absolute path of an asset given by its path under the application ("assets/..."),
    // or an empty text when no candidate folder holds it. The path is ours, never outside input.
    static QString path(const QString &relative);
    // The asset's bytes; none when it cannot be found or read.
    static std::optional<QByteArray> read(const QString &relative);

    // Looks only in root (tests that ship their own assets); an empty text restores the
    // ordinary lookup.
    static void setOverrideRoot(const QString &root);
};
