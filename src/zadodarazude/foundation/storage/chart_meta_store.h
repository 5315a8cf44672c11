#pragma once

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the chart page asks the terminal to keep between runs: drawings per symbol, indicator
// configuration per chart pane and one shared settings envelope of up to four panes. Values are
// the page's JSON texts, kept compressed in the preference store under keys shared by every
// user of the computer; the older per-user keys are read once and copied forward. Static; UI
// thread.
class ChartMetaStore final
{
public:
    ChartMetaStore() = delete;

    static QString loadDrawings(const QString &symbol);
    static QCoro::Task<bool> saveDrawings(QString json, QString symbol);
    static QString loadIndicator(int chartIndex);
    static QCoro::Task<bool> saveIndicator(QString json, int chartIndex);
    // The valid envelope of "desktop" or "mobile" as JSON text; "" when none.
    static QString loadSettings(const QString &platform);
    // Merges one pane's snapshot into the desktop envelope; invalid input is ignored (false).
    static QCoro::Task<bool> saveSettings(Json snapshot, int chartIndex);

    static QString drawingsStorageKey(const QString &symbol);
    static QString indicatorStorageKey(int chartIndex);
    static QString settingsStorageKey(const QString &platform);

private:
    // The per-user suffix of the older keys: the signed-in user's distinguishing text; empty
    // while nothing is composed.
    static QString userSuffix();
    static QString loadSharedString(const QString &key, const QString &olderKey);
    static std::optional<Json> readSettings(const QString &key);
    static bool isValidEnvelope(const Json &envelope, const QString &platform);
    static Json paneSnapshot(const Json &reported);
};
