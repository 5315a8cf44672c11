#pragma once

#include <QString>

// Whether a symbol may be put on a chart: false without a signed-in session, silently; true
// when the symbol is not empty and the session's dictionary knows it by its full name; else
// false with the toast "chart_symbol_unavailable". UI thread.
bool ensureChartSymbolAvailable(const QString &symbol);
