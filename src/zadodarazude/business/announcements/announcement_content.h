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
    // What the dialog shows in one go on the UI thread: content beyond these is refused before
    // any parse, so neither the parser's time (which grows with the square of the depth) nor
    // the renderer's can stall the window. Sizes are in UTF-16 units of the content.
    static constexpr qsizetype kMaxContentLength = 6 * 1024;
    static constexpr int kMaxNesting = 128;

    enum class Refusal { none, tooLong, tooDeep };
    // A linear scan of the raw text that over-estimates the parser's nesting (a start tag opens
    // a level unless it is void or closes a sibling the way the parser does); never parses.
    static Refusal admit(const QString &content);
    // For the log: what was refused and the limit, never the content itself.
    static QString refusalText(Refusal refusal, const QString &content);


    // None when no top-level node of the content is an element (plain text stays plain), and
    // for content admit() refuses. The parsed tree is walked with an explicit stack.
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
