/*
 * Gives a scroll area's two bars a style sheet built from the installed theme. apply returns the
 * area's existing child object or creates one, whose constructor subscribes to theme changes and
 * styles the bars at once; a later change runs restyle again. The area owns the object, so callers
 * do not delete it.
 */
#include "ui/custom_scroll_bar_theme.h"

#include "themes/qt_theme.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace {

// The application sheet's scroll bars with a filled track; sizes match it so a themed view
// lays out like any other.
const char kSheet[] = R"(
QScrollBar:vertical { background: @dividerLine; width: 8px; margin: 0; border-radius: 4px; }
QScrollBar:horizontal { background: @dividerLine; height: 8px; margin: 0; border-radius: 4px; }
QScrollBar::handle { background: @scrollbarThumb; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";

} // namespace

CustomScrollBarTheme *CustomScrollBarTheme::apply(QAbstractScrollArea *area)
{
    if (!area)
        return nullptr;
    if (CustomScrollBarTheme *existing = of(area))
        return existing;
    return new CustomScrollBarTheme(area);
}

CustomScrollBarTheme *CustomScrollBarTheme::of(const QAbstractScrollArea *area)
{
    // Only direct children count, so the theme of a scroll area nested inside this one is not
    // taken for its own.
    return area ? area->findChild<CustomScrollBarTheme *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString CustomScrollBarTheme::styleSheet()
{
    return QtTheme::renderStyleSheet(QString::fromLatin1(kSheet), QtTheme::instance().theme());
}

CustomScrollBarTheme::CustomScrollBarTheme(QAbstractScrollArea *area) : QObject(area), _area(area)
{
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &CustomScrollBarTheme::restyle);
    restyle();
}

void CustomScrollBarTheme::restyle()
{
    if (!_area)
        return;
    const QString sheet = styleSheet();
    for (QScrollBar *bar : {_area->verticalScrollBar(), _area->horizontalScrollBar()}) {
        // Setting a sheet makes Qt restyle the bar even when the text is the same, so an unchanged
        // one is skipped.
        if (bar && bar->styleSheet() != sheet)
            bar->setStyleSheet(sheet);
    }
}
