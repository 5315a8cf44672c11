#pragma once

#include <QString>
#include <QStringList>

// The symbols whose drawings the chart page holds now, most recent last, at most 60: a pane does
// not push a symbol's stored drawings again while the page has them. One per chart page, shared
// by its panes. UI thread.
class DrawingSyncTracker final
{
public:
    static constexpr qsizetype kCapacity = 60;

    // Moves the symbol to the end; the oldest goes when the list was full.
    void touch(const QString &symbol);
    bool isFresh(const QString &symbol) const { return _symbols.contains(symbol); }
    const QStringList &symbols() const { return _symbols; }

private:
    QStringList _symbols;
};
