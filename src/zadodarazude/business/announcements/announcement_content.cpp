/*
 * Turns announcement HTML into a small tree of permitted elements and styles, then writes that
 * tree out as HTML or as plain text. The source is first measured and scanned for nesting, and
 * only admitted content reaches the gumbo parser. The parsed nodes are then copied, with tags and
 * style declarations filtered against fixed lists and colours shifted until they can be read on
 * the surface. The copy holds its own strings, so it outlives the parser's output. Its depth is
 * limited during copying, which the recursive writers depend on.
 */
#include "business/announcements/announcement_content.h"

#include <gumbo.h>

#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Elements in this list vanish with their whole content, so the label inside a "button" goes too.
// The list is consulted before the other two, and a name found in none of the three loses its tag
// while its children move up to the parent.
const QSet<QString> &droppedNames()
{
    static const QSet<QString> names = {
        "head",   "script", "style",  "link",   "meta",    "base",     "template", "img",    "picture",
        "source", "video",  "audio",  "track",  "iframe",  "object",   "embed",    "svg",    "math",
        "canvas", "applet", "noscript", "form", "input",   "button",   "select",   "textarea"};
    return names;
}

// Only these names are written to the output under their own name. Adding one also means checking
// the style sheet and the line handling in accessible().
const QSet<QString> &keptNames()
{
    static const QSet<QString> names = {"html", "body", "p",   "div",    "span", "br",     "h1",  "h2",
                                        "h3",   "h4",   "h5",  "h6",     "strong", "b",    "em",  "i",
                                        "u",    "s",    "strike", "del", "ins",  "sub",    "sup", "blockquote",
                                        "ul",   "ol",   "li",  "hr",     "pre",  "code",   "a",   "font"};
    return names;
}

// These become a plain "div" without attributes, so a table's cells end up as nested blocks, one
// below the other, instead of columns.
const QSet<QString> &blockNames()
{
    static const QSet<QString> names = {"table",   "thead",   "tbody",  "tr",     "td",
                                        "th",      "section", "article", "header", "footer"};
    return names;
}

// The parser has no name for a tag it does not know, so that one is read from the source text,
// lowercased and cut at the first blank, slash or bracket: "<X-Note class=a>" gives "x-note".
QString localName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    QString name = QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    static const QRegularExpression nameEnd(QStringLiteral("[\\s/>]"));
    const qsizetype end = name.indexOf(nameEnd);
    return end < 0 ? name : name.left(end);
}

// None means the attribute is absent; an attribute present without a value gives an empty string.
std::optional<QString> attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *found = gumbo_get_attribute(&element.attributes, name);
    if (!found)
        return std::nullopt;
    return QString::fromUtf8(found->value);
}

// Whitespace nodes count as text because they separate words between inline elements. Comments are
// not text, and since they are not elements either, the copy leaves them out.
bool isTextNode(const GumboNode *node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

QString nodeText(const GumboNode *node) { return QString::fromUtf8(node->v.text.text); }

SanitizedNode textNode(const QString &text)
{
    SanitizedNode node;
    node.isText = true;
    node.text = text;
    return node;
}

SanitizedNode elementNode(const QString &name)
{
    SanitizedNode node;
    node.name = name;
    return node;
}

// Gathers declarations from "align", then from a font's "color", then from "style", and filters
// them at the end. Returns an empty string when none is accepted.
QString buildStyle(const GumboElement &element, const QString &name, const QColor &textColor, const QColor &surface)
{
    std::vector<std::pair<QString, QString>> pairs;
    // A later value replaces an earlier one of the same property but keeps its position, so <font
    // color="red" style="color: Blue"> leaves the single pair color and "blue". A linear search is
    // enough for the few properties of one element.
    const auto put = [&pairs](const QString &property, const QString &value) {
        for (auto &pair : pairs) {
            if (pair.first == property) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(property, value);
    };
    if (const auto align = attribute(element, "align"))
        put(QStringLiteral("text-align"), align->toLower());
    if (name == QLatin1String("font")) {
        if (const auto color = attribute(element, "color"))
            put(QStringLiteral("color"), *color);
    }
    if (const auto style = attribute(element, "style")) {
        for (const QString &piece : style->split(QLatin1Char(';'))) {
            const qsizetype colon = piece.indexOf(QLatin1Char(':'));
            // Skips pieces without a colon, such as the empty one after a trailing semicolon, and
            // pieces with nothing before the colon.
            if (colon <= 0)
                continue;
            put(piece.left(colon).trimmed().toLower(), piece.mid(colon + 1).trimmed().toLower());
        }
    }
    QStringList accepted;
    // Filtering happens after the overriding, so a refused later value does not bring back the
    // earlier one it replaced.
    for (const auto &[property, value] : pairs) {
        if (const auto safe = AnnouncementContent::_safeStyle(property, value, textColor, surface))
            accepted.push_back(property + QLatin1Char(':') + *safe);
    }
    return accepted.join(QLatin1Char(';'));
}

// Copies the parsed fragment into the sanitised tree with an explicit stack, so no depth of the
// source can exhaust the thread's stack. Each frame appends only to its own target; an
// ancestor's child list grows only once every frame above it is gone, so the targets held by
// the frames never move.
class Copier
{
public:
    Copier(QColor surface, QColor textColor) : _surface(surface), _textColor(textColor) {}

    // Walks depth first from one top node and returns with the stack empty, so the same Copier can
    // take the next top node. Each turn handles a single child of the topmost frame, which keeps
    // the source order: a child's whole subtree is finished before its next sibling is looked at.
    void copy(const GumboNode *top, SanitizedNode &body)
    {
        visit(top, body, 0);
        while (!_stack.empty()) {
            // This reference is valid only until visit() or flatten() runs, because either may
            // push a frame and make the vector reallocate. That is why next is advanced before the
            // call and the frame is not touched after it.
            Frame &frame = _stack.back();
            const GumboVector &children = frame.node->v.element.children;
            if (frame.next >= children.length) {
                _stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
            if (frame.flattening)
                flatten(child, *frame.target, frame.depth + 1);
            else
                visit(child, *frame.target, frame.depth + 1);
        }
    }

private:
    struct Frame {
        const GumboNode *node;
        SanitizedNode *target;
        int depth;
        // Set for a frame whose children go through flatten() instead of visit(); every frame
        // pushed beneath it is flattening as well.
        bool flattening;
        unsigned next = 0;
    };

    static bool isElement(const GumboNode *node)
    {
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    }

    // An element dropped with everything inside it; sets name for the others.
    static bool dropped(const GumboNode *node, QString &name)
    {
        name = localName(node->v.element);
        // The namespace test removes SVG and MathML content whatever its element is called, even
        // where a name inside it matches a permitted HTML one.
        return droppedNames().contains(name) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML;
    }

    // The copy step of one node at depth.
    void visit(const GumboNode *node, SanitizedNode &parent, int depth)
    {
        if (isTextNode(node)) {
            parent.children.push_back(textNode(nodeText(node)));
            return;
        }
        QString name;
        if (!isElement(node) || dropped(node, name))
            return;
        const GumboElement &element = node->v.element;
        // From this depth on structure is given up: the element gets no node of its own, and its
        // descendants add only text and line breaks to the parent. This bounds the depth of the
        // sanitised tree, so toHtml() and accessible() can recurse over it.
        if (depth >= AnnouncementContent::kFlattenDepth) {
            _stack.push_back(Frame{node, &parent, depth, true});
            return;
        }
        // Stays the parent for an element that is only unwrapped; its children are then appended
        // directly among the parent's own.
        SanitizedNode *target = &parent;
        if (keptNames().contains(name)) {
            SanitizedNode kept = elementNode(name);
            QString style = buildStyle(element, name, _textColor, _surface);
            const QString dir = attribute(element, "dir").value_or(QString()).toLower();
            // Direction is taken from the attribute alone, and only for these two values; a
            // "direction" inside "style" is refused by _safeStyle().
            if (dir == QLatin1String("ltr") || dir == QLatin1String("rtl"))
                style += QStringLiteral(";direction:") + dir;
            // The style stays unset, not empty, when nothing was accepted, so toHtml() writes no
            // style attribute.
            if (!style.isEmpty())
                kept.style = style;
            parent.children.push_back(std::move(kept));
            target = &parent.children.back();
        } else if (blockNames().contains(name)) {
            parent.children.push_back(elementNode(QStringLiteral("div")));
            target = &parent.children.back();
        }
        _stack.push_back(Frame{node, target, depth, false});
    }

    // One descendant of a flattened element: texts and line breaks stay, tags go.
    void flatten(const GumboNode *node, SanitizedNode &parent, int depth)
    {
        if (isTextNode(node)) {
            parent.children.push_back(textNode(nodeText(node)));
            return;
        }
        QString name;
        if (!isElement(node) || dropped(node, name))
            return;
        if (name == QLatin1String("br")) {
            parent.children.push_back(elementNode(name));
            return;
        }
        _stack.push_back(Frame{node, &parent, depth, true});
    }

    QColor _surface;
    QColor _textColor;
    std::vector<Frame> _stack;
};

// ---- the nesting scan that runs before any parse ----

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Everything up to one of these characters belongs to the name, digits and hyphens included, so
// "<h1>" is read as "h1" and not as "h".
bool isTagNameChar(char16_t c)
{
    return c != u'>' && c != u'/' && c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f';
}

// Elements that never hold children.
bool isVoid(const QString &name)
{
    static const QSet<QString> names = {"area", "base", "br",    "col",   "embed",  "hr",     "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr",
                                        "keygen", "basefont", "bgsound", "frame", "image"};
    return names.contains(name);
}

// Elements whose content is text up to their own end tag.
bool isRawText(const QString &name)
{
    static const QSet<QString> names = {"script", "style",    "textarea", "title",   "xmp",
                                        "iframe", "noembed",  "noframes", "noscript"};
    return names.contains(name);
}

// A start tag of these names ends an open "p" first.
bool closesParagraph(const QString &name)
{
    static const QSet<QString> names = {
        "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
        "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
        "hgroup", "hr", "li", "listing", "main", "menu", "nav", "ol", "p", "pre", "section", "summary",
        "table", "ul", "dd", "dt"};
    return names.contains(name);
}

// Whether a start tag of name ends an open sibling named open, as the parser's implied end tags do.
bool endsSibling(const QString &name, const QString &open)
{
    static const QSet<QString> cells = {"td", "th"};
    static const QSet<QString> terms = {"dt", "dd"};
    static const QSet<QString> rubies = {"rb", "rt", "rp", "rtc"};
    if (name == open)
        return name == QLatin1String("li") || name == QLatin1String("option") || name == QLatin1String("tr")
               || name == QLatin1String("p") || cells.contains(name) || terms.contains(name)
               || rubies.contains(name);
    static const QSet<QString> rows = {"tr", "td", "th"};
    static const QSet<QString> sections = {"tbody", "thead", "tfoot", "tr", "td", "th"};
    return (cells.contains(name) && cells.contains(open)) || (terms.contains(name) && terms.contains(open))
           || (rubies.contains(name) && rubies.contains(open))
           || (name == QLatin1String("tr") && rows.contains(open))
           || (sections.contains(name) && name != QLatin1String("tr") && !cells.contains(name)
               && sections.contains(open))
           || (open == QLatin1String("p") && closesParagraph(name));
}

// The index just past the '>' that ends the tag opened at from, quotes honoured; -1 when the
// text ends first.
qsizetype tagEnd(QStringView text, qsizetype from)
{
    // Holds the quote character that is open, or 0 outside quotes. In <a title="1 > 0"> the first
    // bracket is skipped because the quote is still open, and the index after the second is
    // returned.
    char16_t quote = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return -1;
}

// Estimates how deep the parser would nest the text without building a tree, so content that is
// too deep is refused before any parse. It moves through the text once, keeping only the names of
// the open elements. Text that ends inside a tag, a comment or a raw element stops the scan, and
// what was counted up to there decides.
AnnouncementContent::Refusal scanNesting(QStringView text)
{
    std::vector<QString> open;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype lt = text.indexOf(u'<', at);
        if (lt < 0 || lt + 1 >= text.size())
            break;
        const char16_t next = text[lt + 1].unicode();
        if (next == u'!') {
            // Comment, doctype or CDATA: no element.
            const bool comment = text.mid(lt, 4) == u"<!--";
            // A comment runs to its "-->", so tags written inside it are not counted; other "<!"
            // forms end at the first bracket.
            const qsizetype close = comment ? text.indexOf(u"-->", lt + 4) : text.indexOf(u'>', lt + 2);
            if (close < 0)
                break;
            at = close + (comment ? 3 : 1);
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype nameFrom = lt + (endTag ? 2 : 1);
        if (nameFrom >= text.size() || !isAsciiLetter(text[nameFrom].unicode())) {
            at = lt + 1;  // a lone "<" is text
            continue;
        }
        qsizetype nameTo = nameFrom;
        while (nameTo < text.size() && isTagNameChar(text[nameTo].unicode()))
            ++nameTo;
        const QString name = text.mid(nameFrom, nameTo - nameFrom).toString().toLower();
        const qsizetype end = tagEnd(text, nameTo);
        if (end < 0)
            break;
        at = end;
        if (endTag) {
            // An end tag closes the nearest open element of its name together with everything
            // opened inside it: with div, b and i open, "</b>" leaves only div. An end tag that
            // matches nothing is ignored.
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (*it == name) {
                    // The base of a reverse iterator lies one place past the element it refers to,
                    // so the step by one is needed to erase the matched name itself.
                    open.erase(std::next(it).base(), open.end());
                    break;
                }
            }
            continue;
        }
        if (name == QLatin1String("plaintext"))
            break;  // everything after it is text
        if (isVoid(name))
            continue;
        if (isRawText(name)) {
            // Its text may hold anything that looks like tags; skip to its own end tag.
            const QString closing = QStringLiteral("</") + name;
            const qsizetype close = text.indexOf(closing, at, Qt::CaseInsensitive);
            // Without an end tag the raw text reaches to the end of the content, so no further
            // element can open.
            if (close < 0)
                break;
            const qsizetype closeEnd = tagEnd(text, close + closing.size());
            if (closeEnd < 0)
                break;
            at = closeEnd;
            continue;
        }
        // Repeats because one start tag may end several open elements: with tr and td open, a new
        // "tr" removes first the td and then the old tr. Without this, a long list of unclosed
        // "li" tags would be counted as deep nesting. Only the innermost element is looked at, so
        // an "li" in a nested list does not end the outer one.
        while (!open.empty() && endsSibling(name, open.back()))
            open.pop_back();
        // A "/>" on an HTML element does not close it: counted as open, like the parser does.
        open.push_back(name);
        // Exactly kMaxNesting open elements still pass. Returning at the first excess also limits
        // how large the list of open names can grow.
        if (int(open.size()) > AnnouncementContent::kMaxNesting)
            return AnnouncementContent::Refusal::tooDeep;
    }
    return AnnouncementContent::Refusal::none;
}

QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// Writes the shortest text that reads back as the same number, with a point as separator whatever
// the locale, and adds ".0" to whole numbers: 18 becomes "18.0".
QString decimalText(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(value);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Converts one sRGB channel from 0 to 255 into linear light from 0 to 1. Values up to 10 fall in
// the straight part near black (10 / 255 is about 0.0392), and from 11 on the power curve applies.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Brings each accepted notation to "#rrggbb" and then adjusts it for contrast with the surface.
// None means the notation is not accepted, which drops the declaration.
std::optional<QString> safeColor(QString value, const QColor &textColor, const QColor &surface)
{
    static const QMap<QString, QString> named = {
        {"black", "#000000"}, {"white", "#ffffff"}, {"red", "#ff0000"},    {"green", "#008000"},
        {"blue", "#0000ff"},  {"gray", "#808080"},  {"grey", "#808080"},   {"orange", "#ffa500"},
        {"purple", "#800080"}, {"yellow", "#ffff00"}, {"teal", "#008080"}, {"navy", "#000080"}};
    value = value.trimmed().toLower();
    // A name that is not in the table is passed on unchanged and must then match one of the
    // patterns below.
    value = named.value(value, value);
    static const QRegularExpression rgb(
        QStringLiteral("^rgb\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*\\)$"));
    if (const auto match = rgb.match(value); match.hasMatch()) {
        QString hex = QStringLiteral("#");
        for (int i = 1; i <= 3; ++i) {
            const int component = match.captured(i).toInt();
            // The pattern allows three digits, so 256 to 999 have to be refused here; they would
            // need more than two hex digits and spoil the fixed width. A valid "rgb(255, 165, 0)"
            // becomes "#ffa500".
            if (component > 255)
                return std::nullopt;
            hex += QStringLiteral("%1").arg(component, 2, 16, QLatin1Char('0'));
        }
        value = hex;
    }
    static const QRegularExpression short3(QStringLiteral("^#[0-9a-f]{3}$"));
    // Doubles each digit, so "#abc" becomes "#aabbcc".
    if (short3.match(value).hasMatch())
        value = QStringLiteral("#") + value[1] + value[1] + value[2] + value[2] + value[3] + value[3];
    static const QRegularExpression long6(QStringLiteral("^#[0-9a-f]{6}$"));
    // The last gate for all notations. Unknown names, functions other than rgb() and hex forms
    // with an alpha part end here.
    if (!long6.match(value).hasMatch())
        return std::nullopt;

    // The channels stay fractional between rounds, so rounding applies only to the colour being
    // tested or returned and does not add up over the steps.
    double r = value.mid(1, 2).toInt(nullptr, 16);
    double g = value.mid(3, 2).toInt(nullptr, 16);
    double b = value.mid(5, 2).toInt(nullptr, 16);
    const auto at8 = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    // Round 0 tests the colour as given, so one that is already readable comes back unchanged.
    // Otherwise each round covers 15 % of the distance left to the text colour: with black text, a
    // channel at 255 goes to 216.75 and then to about 184.24.
    for (int round = 0; round <= 20; ++round) {
        const QColor now(at8(r), at8(g), at8(b));
        if (AnnouncementContent::contrastRatio(now, surface) >= 4.5)
            break;
        // Steps of 15 % never quite arrive, with about 4 % of the distance left after twenty of
        // them. The last round therefore jumps to the text colour itself, which is the result even
        // if its own contrast is below 4.5.
        const double t = round < 20 ? 0.15 : 1.0;
        r += (textColor.red() - r) * t;
        g += (textColor.green() - g) * t;
        b += (textColor.blue() - b) * t;
    }
    return QStringLiteral("#%1%2%3")
        .arg(at8(r), 2, 16, QLatin1Char('0'))
        .arg(at8(g), 2, 16, QLatin1Char('0'))
        .arg(at8(b), 2, 16, QLatin1Char('0'));
}

// Appends a node's raw text to out. Block elements put a line break before and after themselves,
// which leaves runs of breaks that _accessibleText() merges later. indexAmongItems matters only
// for an "li" inside an "ol".
void accessible(const SanitizedNode &node, const SanitizedNode *parent, int indexAmongItems, QString &out)
{
    static const QSet<QString> lines = {"p",  "div", "h1",         "h2", "h3", "h4", "h5", "h6",
                                        "blockquote", "ul", "ol", "li", "pre", "hr"};
    if (node.isText) {
        out += node.text;
        return;
    }
    if (node.name == QLatin1String("br")) {
        out += QLatin1Char('\n');
        return;
    }
    const bool line = lines.contains(node.name);
    if (line)
        out += QLatin1Char('\n');
    if (node.name == QLatin1String("li")) {
        if (parent && parent->name == QLatin1String("ol"))
            out += QString::number(indexAmongItems) + QStringLiteral(". ");
        else
            out += QStringLiteral("\u2022 ");
    }
    // Counts only the "li" children, so the whitespace text between items does not disturb the
    // numbering, and each nested list starts again at 1.
    int item = 0;
    for (const SanitizedNode &child : node.children) {
        if (!child.isText && child.name == QLatin1String("li"))
            ++item;
        accessible(child, &node, item, out);
    }
    if (line)
        out += QLatin1Char('\n');
}

}  // namespace

// Writes the node and its children recursively. Texts and style values are escaped here because
// the parser already decoded their entities; the name is written as it is and must come from the
// permitted lists.
QString SanitizedNode::toHtml() const
{
    if (isText)
        return escaped(text);
    QString html = QLatin1Char('<') + name;
    if (style)
        html += QStringLiteral(" style=\"") + style->toHtmlEscaped() + QLatin1Char('"');
    html += QLatin1Char('>');
    // These two have no content, so neither children nor an end tag are written.
    if (name == QLatin1String("br") || name == QLatin1String("hr"))
        return html;
    for (const SanitizedNode &child : children)
        html += child.toHtml();
    return html + QStringLiteral("</") + name + QLatin1Char('>');
}

QString SanitizedDocument::toHtml() const
{
    return QStringLiteral("<html lang=\"en-US\">") + body.toHtml() + QStringLiteral("</html>");
}

// Gives none both for refused content and for content without any top-level element, such as plain
// text; a caller that needs the difference has to ask admit().
std::optional<SanitizedDocument> AnnouncementContent::sanitizeHtml(const QString &content, const QColor &surface,
                                                                   const QColor &textColor)
{
    // Must come before the parse, since the parser builds its tree to whatever depth the source
    // has.
    if (admit(content) != Refusal::none)
        return std::nullopt;
    // The parser's nodes can point into this buffer, and localName() reads tag names from it, so
    // it has to live until the copy is done.
    const QByteArray bytes = content.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as the inside of a body, so the announcement needs no html or body tags of its own.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput *output = gumbo_parse_with_options(&options, bytes.constData(), size_t(bytes.size()));
    // Released with the same default options whose allocator the parse used. The tree read through
    // top exists only as long as this owner does.
    const std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> owned(
        output, [](GumboOutput *parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    // In fragment mode the root html element holds the fragment's nodes.
    const GumboVector &top = output->root->v.element.children;
    bool anyElement = false;
    for (unsigned i = 0; i < top.length; ++i) {
        const auto *node = static_cast<const GumboNode *>(top.data[i]);
        anyElement = anyElement || node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    }
    // An element that the copy will drop still counts here, so content made of a single "script"
    // gives an empty document and not none.
    if (!anyElement)
        return std::nullopt;
    SanitizedDocument document;
    document.body = elementNode(QStringLiteral("body"));
    Copier copier(surface, textColor);
    for (unsigned i = 0; i < top.length; ++i)
        copier.copy(static_cast<const GumboNode *>(top.data[i]), document.body);
    return document;
}

// Checks the length first, which bounds the work of the nesting scan. The length is counted in
// UTF-16 units, so a character outside the basic plane counts as two.
AnnouncementContent::Refusal AnnouncementContent::admit(const QString &content)
{
    if (content.size() > kMaxContentLength)
        return Refusal::tooLong;
    return scanNesting(content);
}

// Describes a refusal with the numbers behind it but without quoting the content. Refusal::none
// gives an empty string.
QString AnnouncementContent::refusalText(Refusal refusal, const QString &content)
{
    switch (refusal) {
    case Refusal::none:
        break;
    case Refusal::tooLong:
        return QStringLiteral("content of %1 characters is over the limit of %2")
            .arg(QString::number(content.size()), QString::number(kMaxContentLength));
    case Refusal::tooDeep:
        return QStringLiteral("content nests elements deeper than %1").arg(QString::number(kMaxNesting));
    }
    return {};
}

// A list of permitted properties, each with its own check of the whole value; any other property
// gives none. The caller passes property and value in lower case, which the comparisons rely on.
// Font sizes and colours come back rewritten, the rest as given.
std::optional<QString> AnnouncementContent::_safeStyle(const QString &property, const QString &value,
                                                       const QColor &textColor, const QColor &surface)
{
    if (property == QLatin1String("font-weight")) {
        static const QRegularExpression weight(QStringLiteral("^(normal|bold|[1-9]00)$"));
        return weight.match(value).hasMatch() ? std::optional(value) : std::nullopt;
    }
    if (property == QLatin1String("font-style"))
        return value == QLatin1String("normal") || value == QLatin1String("italic") ? std::optional(value)
                                                                                     : std::nullopt;
    if (property == QLatin1String("text-align")) {
        static const QSet<QString> aligns = {"left", "right", "center", "justify", "start", "end"};
        return aligns.contains(value) ? std::optional(value) : std::nullopt;
    }
    if (property == QLatin1String("text-decoration")) {
        // Allows one or two line kinds separated by exactly one blank; "none" stands alone, and
        // colours or line styles are refused.
        static const QRegularExpression decoration(
            QStringLiteral("^(none|(?:underline|line-through)(?: (?:underline|line-through))?)$"));
        return decoration.match(value).hasMatch() ? std::optional(value) : std::nullopt;
    }
    if (property == QLatin1String("font-size")) {
        static const QRegularExpression size(QStringLiteral("^(\\d+(?:\\.\\d+)?)(px|pt)$"));
        const auto match = size.match(value);
        if (!match.hasMatch())
            return std::nullopt;
        double pixels = match.captured(1).toDouble();
        // One point is 4/3 of a pixel, so 12pt comes out as "16.0px".
        if (match.captured(2) == QLatin1String("pt"))
            pixels *= 1.3333333333333333;
        // The range is checked after the conversion, so it admits 9pt to 18pt. A size outside it
        // is dropped and not clamped, and the text keeps the size it inherits.
        if (pixels < 12 || pixels > 24)
            return std::nullopt;
        return decimalText(pixels) + QStringLiteral("px");
    }
    if (property == QLatin1String("color"))
        return safeColor(value, textColor, surface);
    return std::nullopt;
}

QString AnnouncementContent::_accessibleText(const SanitizedNode &node)
{
    QString raw;
    // The starting node gets no parent, so an "li" passed in directly would be given a bullet and
    // no number.
    accessible(node, nullptr, 0, raw);
    // Runs first, so that at most one blank is left before a line break when the next pattern is
    // applied. A list of two items "a" and "b" in an "ol" then shrinks to "1. a" and "2. b" on
    // consecutive lines without an empty one between them.
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\f]+"));
    static const QRegularExpression breaks(QStringLiteral(" ?\\n[ \\n]*"));
    raw.replace(blanks, QStringLiteral(" "));
    raw.replace(breaks, QStringLiteral("\n"));
    return raw.trimmed();
}

// The weights add up to 1, so the result runs from 0 for black to 1 for white. The alpha of the
// colour is not considered.
double AnnouncementContent::relativeLuminance(const QColor &color)
{
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

// The order of the arguments makes no difference. Equal colours give 1, and black with white gives
// (1 + 0.05) / (0 + 0.05) = 21, the maximum.
double AnnouncementContent::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString AnnouncementContent::styleSheet(const QColor &textColor, const QString &fontFamily, int fontPx,
                                        const QColor &divider, bool rightToLeft)
{
    // All four texts go into a single arg() call, so a percent sign with a digit inside the font
    // family is not taken for a further placeholder.
    const QString html =
        QStringLiteral("html { color: %1; font-family: '%2'; font-size: %3px; line-height: 160%; direction: %4; }\n")
            .arg(textColor.name(), fontFamily, QString::number(fontPx),
                 rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"));
    // The colour is written without its alpha part, so a translucent divider appears opaque here.
    const QString hr =
        QStringLiteral("hr { border-bottom: 1px solid %1; height: 1px; }\n").arg(divider.name());
    // Only the base size follows fontPx; headings and sub- or superscripts have fixed sizes, from
    // 12 to 24 pixels, the same range that _safeStyle() accepts.
    return html
           + QStringLiteral("html, body { margin: 0; padding: 0; }\n"
                            "p { margin-bottom: 12px; }\n"
                            "h1 { font-size: 24px; }\n"
                            "h2 { font-size: 22px; }\n"
                            "h3 { font-size: 20px; }\n"
                            "h4, h5, h6 { font-size: 18px; }\n"
                            "sub, sup { font-size: 12px; }\n"
                            "ul, ol { margin-top: 8px; margin-bottom: 8px; padding-left: 20px; }\n"
                            "blockquote { margin-left: 12px; margin-bottom: 12px; }\n"
                            "pre { white-space: pre; margin-top: 12px; margin-bottom: 12px; }\n")
           + hr;
}
