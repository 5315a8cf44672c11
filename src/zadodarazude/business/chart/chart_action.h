#pragma once

#include <QString>

// The actions the chart panel sends back to the main window's chart model.
enum class ChartAction { updateAbPrice, closeChart, addChartBack, updateBsBtnPos, expandToMaximize, retractFromMaximum, loadTemplateChart };

// "ChartAction.<name>"
inline QString toString(ChartAction action)
{
    static const char *const names[] = {"updateAbPrice",      "closeChart",         "addChartBack",     "updateBsBtnPos",
                                        "expandToMaximize",   "retractFromMaximum", "loadTemplateChart"};
    return QStringLiteral("ChartAction.") + QLatin1String(names[int(action)]);
}
