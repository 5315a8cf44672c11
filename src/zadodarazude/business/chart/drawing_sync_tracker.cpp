#include "business/chart/drawing_sync_tracker.h"

void DrawingSyncTracker::touch(const QString &symbol)
{
    const bool held = _symbols.removeOne(symbol);
    if (!held && _symbols.size() >= kCapacity)
        _symbols.removeFirst();
    _symbols.append(symbol);
}
