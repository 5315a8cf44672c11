/*
 * Builds the search button as a hand-painted QAbstractButton whose class stays private, so callers
 * hold only the base type. The title is fixed at construction; the text shown is worked out again
 * on a locale change, and the colours are read from the theme at each paint. The size is set once,
 * from the scale in force when the button is made.
 */
#include "business/book_views/book_common_function_desktop.h"

#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr double kSearchButtonWidth = 96;

int scaled(double value)
{
    // Rounds to the nearest pixel, halves away from zero, so a scaled 42.5 becomes 43.
    return int(std::lround(ScaleNum::scale(value)));
}

class SearchButton final : public QAbstractButton
{
public:
    SearchButton(double height, QMargins margin, QString title, QWidget *parent)
        : QAbstractButton(parent), _title(std::move(title))
    {
        setContentsMargins(margin);
        // The margin is added unscaled on top of the scaled size, so the painted box keeps its
        // full width and height.
        setFixedSize(scaled(kSearchButtonWidth) + margin.left() + margin.right(),
                     scaled(height) + margin.top() + margin.bottom());
        setCursor(Qt::PointingHandCursor);
        setText(shownTitle());
        connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
        // A given title comes back unchanged; only an untitled button gets a new text here.
        connect(&MessageTables::instance(), &MessageTables::localeChanged, this, [this] { setText(shownTitle()); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = QtTheme::instance().theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // contentsRect leaves the margin out, so that part stays unpainted.
        const QRect box = contentsRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(theme.cardColor));
        p.drawRoundedRect(box, ScaleNum::scale(4), ScaleNum::scale(4));
        const TextStyle style = theme.primaryTextTheme[int(TextRole::bodyMedium)].value_or(TextStyle{});
        p.setFont(style.toFont());
        p.setPen(QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText])));
        p.drawText(box, Qt::AlignCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }

private:
    QString shownTitle() const { return _title.isEmpty() ? translate(QStringLiteral("search")) : _title; }

    QString _title;
};

} // namespace

namespace BookCommonFunctionDesktop {

QAbstractButton *searchButtonWidget(QWidget *parent, std::function<void()> onTap, double height, QMargins margin,
                                    const QString &title)
{
    auto *button = new SearchButton(height, margin, title, parent);
    // An empty onTap is allowed; a click then does nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return button;
}

} // namespace BookCommonFunctionDesktop
