#pragma once

#include "themes/ravlen_theme.h"

#include <QStaticText>
#include <QString>
#include <QWidget>

#include <vector>

// One line of text in runs of their own colour, painted by hand: the figures of the ticket's
// estimates change with every quote, and a line that never asks for another size changes them
// without a layout pass, repainting only itself. Too long, it is cut with an ellipsis. Colours
// are theme roles, read at paint time. UI thread.
class TextRunsLine final : public QWidget
{
    Q_OBJECT
public:
    struct Run {
        QString text;
        ThemeColor color = ThemeColor::textMuted;
        friend bool operator==(const Run &, const Run &) = default;
    };

    explicit TextRunsLine(Qt::Alignment alignment = Qt::AlignLeading, QWidget *parent = nullptr);

    // Repaints only when the runs differ from the ones shown.
    void setRuns(std::vector<Run> runs);
    const std::vector<Run> &runs() const { return _runs; }
    // The runs' texts joined, as shown when the line is wide enough.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A run laid out once per text and font: shaping, not drawing, is what a figure costs.
    struct Prepared {
        QStaticText text;
        qreal advance = 0;
    };
    void prepare(std::size_t index);

    Qt::Alignment _alignment;
    std::vector<Run> _runs;
    std::vector<Prepared> _prepared;
};
