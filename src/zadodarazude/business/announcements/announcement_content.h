#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One node of a sanitised announcement: a text, or an element that carries nothing but its
// name and the style this terminal built for it.
struct SanitizedNode
{
    bool isText = false;
    QString text;   // isText
    QString name;   // element's local name
    std::optional<QString> style;
    QList<SanitizedNode> children;

    // HTML with every text escaped; the only attribute written is style.
    QString toHtml() const;
};

// The body of a sanitised announcement: a fresh document holding only what the allow-lists let
// through, so nothing in it can run script, load a resource or follow a link.
struct SanitizedDocument
{
    SanitizedNode body;  // name "body"

    // The whole document: <html lang="en-US"><body>...</body></html>.
    QString toHtml() const;
};

// The rules that turn back-office HTML into what the announcement dialog may show: the strict
// copy into a fresh tree, the accepted styles with colours pulled to readable contrast, and the
// plain text for assistive technologies. Static; any thread.
class AnnouncementContent final
{
public:
    AnnouncementContent() = delete;

    static constexpr int kFlattenDepth = 12;

    // None when no top-level node of the content is an element (plain text stays plain).
    static std::optional<SanitizedDocument> sanitizeHtml(const QString &content, const QColor &surface,
                                                         const QColor &textColor);
    static std::optional<QString> _safeStyle(const QString &property, const QString &value,
                                             const QColor &textColor, const QColor &surface);
    static QString _accessibleText(const SanitizedNode &node);

    // The style map the renderer gets, for the large-body font in pixels and the divider.
    static QString styleSheet(const QColor &textColor, const QString &fontFamily, int fontPx,
                              const QColor &divider, bool rightToLeft);

    static double relativeLuminance(const QColor &color);
    static double contrastRatio(const QColor &a, const QColor &b);
};
