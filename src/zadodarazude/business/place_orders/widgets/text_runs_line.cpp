/*
 * Draws one line of text made of runs, each in its own theme colour. setRuns() lays out the texts
 * ahead of time and stores their widths, and paintEvent() only adds up the widths and places the
 * runs. _prepared runs parallel to _runs, so both change size together. Colours are looked up at
 * painting time, which is why a theme change needs just a repaint.
 */
#include "business/place_orders/widgets/text_runs_line.h"

#include "themes/qt_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <utility>

TextRunsLine::TextRunsLine(Qt::Alignment alignment, QWidget *parent) : QWidget(parent), _alignment(alignment)
{
    // The ignored width lets the layout make the line narrower than its text, which is then
    // elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void TextRunsLine::setRuns(std::vector<Run> runs)
{
    if (runs == _runs)
        return;
    std::vector<Run> old = std::exchange(_runs, std::move(runs));
    _prepared.resize(_runs.size());
    // A run with the same text at the same index keeps its layout, so a change of colour alone
    // costs only a repaint.
    for (std::size_t i = 0; i < _runs.size(); ++i)
        if (i >= old.size() || old[i].text != _runs[i].text)
            prepare(i);
    update();
}

void TextRunsLine::prepare(std::size_t index)
{
    Prepared &prepared = _prepared[index];
    prepared.text.setText(_runs[index].text);
    prepared.text.setTextFormat(Qt::PlainText);
    // Prepared with the widget's font, the same one paintEvent() sets, so that the stored width
    // fits what is drawn.
    prepared.text.prepare(QTransform(), font());
    prepared.advance = prepared.text.size().width();
}

QString TextRunsLine::text() const
{
    QString joined;
    for (const Run &run : _runs)
        joined += run.text;
    return joined;
}

QSize TextRunsLine::sizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize TextRunsLine::minimumSizeHint() const
{
    return sizeHint();
}

void TextRunsLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The stored layouts and widths belong to the old font, so every run is prepared again and the
    // height follows.
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(fontMetrics().height());
        for (std::size_t i = 0; i < _runs.size(); ++i)
            prepare(i);
    }
}

void TextRunsLine::paintEvent(QPaintEvent *)
{
    if (_runs.empty())
        return;
    const RavlenTheme &tokens = QtTheme::instance().tokens();
    QPainter painter(this);
    painter.setFont(font());
    qreal total = 0;
    for (const Prepared &prepared : _prepared)
        total += prepared.advance;
    if (total > width()) {
        // Cut as one text in the first run's colour: a figure half shown would mislead more.
        painter.setPen(QColor::fromRgba(tokens[_runs.front().color]));
        const QString cut = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(QRect(0, 0, width(), height()), int(Qt::AlignVCenter) | int(_alignment), cut);
        return;
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // x counts from the start edge (the right one in a right-to-left layout); the runs go in
    // reading order, an end-aligned line as far from the start as they leave room.
    qreal x = (_alignment & Qt::AlignTrailing) ? width() - total : 0;
    // drawStaticText() takes the top left corner, not the baseline.
    const qreal top = (height() - fontMetrics().height()) / 2.0;
    for (std::size_t i = 0; i < _runs.size(); ++i) {
        const Prepared &prepared = _prepared[i];
        painter.setPen(QColor::fromRgba(tokens[_runs[i].color]));
        // For runs 50 and 30 wide in a width of 200, a start-aligned right-to-left line puts them
        // at 150 and 120; an end-aligned left-to-right one puts them at 120 and 170.
        const qreal at = rightToLeft ? width() - x - prepared.advance : x;
        painter.drawStaticText(QPointF(at, top), prepared.text);
        x += prepared.advance;
    }
}
