#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractScrollArea;

// The terminal's own scroll-bar look for one scrolling view: a visible track (the theme's divider
// colour) under a thumb in the theme's scrollbarThumb colour, where the application's default
// keeps the track clear. Re-themed with every skin or brightness change. Owned by the view
// (QObject child); UI thread.
class CustomScrollBarTheme final : public QObject
{
    Q_OBJECT
public:
    // Styles area's scroll bars; a second call on the same view returns the first theme.
    static CustomScrollBarTheme *apply(QAbstractScrollArea *area);
    static CustomScrollBarTheme *of(const QAbstractScrollArea *area);
    // The scroll bars' style sheet for the installed theme.
    static QString styleSheet();

private:
    explicit CustomScrollBarTheme(QAbstractScrollArea *area);
    void restyle();

    QPointer<QAbstractScrollArea> _area;
};
