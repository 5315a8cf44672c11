#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QMap>
#include <QString>

#include <optional>

// Where the MCP server's public repository lives on the code-hosting service: settings of the
// edition, kept together so an edition (or a test) points them elsewhere in one place.
struct McpReleaseSettings
{
    static inline QString latestReleaseUrl =
        QStringLiteral("https://api.github.com/repos/ravlen/ravlen-api-mcp/releases/latest");
    static inline QString acceptHeader = QStringLiteral("application/vnd.github+json");
    static inline QString repositoryPage = QStringLiteral("https://github.com/ravlen/ravlen-api-mcp");
    // The latest release's asset of this file name.
    static QString downloadUrl(const QString &assetName)
    {
        return repositoryPage + QStringLiteral("/releases/latest/download/") + assetName;
    }
};

// The latest published version of the MCP server, asked of the code-hosting service's release
// interface and kept in the preference store under "mcp_server_release". Static; UI thread.
class McpReleaseVersion final
{
public:
    McpReleaseVersion() = delete;

    static constexpr const char *kStoreKey = "mcp_server_release";
    static constexpr qint64 kTimeoutMs = 8000;

    // The stored version, or "-latest-" when none is stored.
    static QString label();
    // True when a new version was stored. Callers during a refresh share its one request.
    static QCoro::Task<bool> refreshIfDue();
    static QCoro::Task<bool> _refresh(QString day);
    // The tag, "v" put in front when missing; none for a body without a usable "tag_name".
    static std::optional<QString> versionFromReleaseJson(const QString &body);
    // Year-month-day without padding: 2026-3-7.
    static QString dayKey(const QDate &date);
    // "version" and "checkedDay" of the stored record, when non-empty texts.
    static QMap<QString, QString> _stored();
    // The refresh under way, if any (tests).
    static bool refreshing();
};
