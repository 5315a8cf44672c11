#include "business/chart/ensure_chart_symbol_available.h"

#include "business/chart/chart_session.h"

#include "foundation/languages/message_tables.h"
#include "ui/toast_utils_desktop.h"

bool ensureChartSymbolAvailable(const QString &symbol)
{
    const ChartSession *session = ChartSession::filled();
    if (!session || !session->hasService())
        return false;
    if (!symbol.isEmpty() && session->symbolByName(symbol))
        return true;
    ToastUtilsDesktop::show(translate(QStringLiteral("chart_symbol_unavailable")));
    return false;
}
