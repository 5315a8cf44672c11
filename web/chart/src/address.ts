// The page address the terminal writes: the parameters the page core reads. The others (language,
// time zones, price mode, theme payload, storage) are read by the tools that use them.
import { DEFAULT_INTERVAL, INTERVALS, MultiChartTypeCode, drawnStyleOf, layoutOfCode, paneCountOf, SeriesStyleCode } from './protocol';

export interface PageAddress {
  multiChartType: MultiChartTypeCode;
  chartIndex: number;
  interval: string;
  dateRange: string;
  chartType: SeriesStyleCode;
  // "bottom" for the main window's large chart, "top" for a small embedded one.
  btnMode: string;
  // The theme payload as sent (JSON text), or null.
  chartTheme: unknown;
}

export function readAddress(search: string): PageAddress {
  const params = new URLSearchParams(search);
  const multiChartType = params.has('multi_chart_type') ? layoutOfCode(params.get('multi_chart_type')) : 3;
  const index = Number.parseInt(params.get('chart_index') ?? '0', 10);
  const chartIndex = Number.isInteger(index) && index >= 0 && index < paneCountOf(multiChartType) ? index : 0;
  const wanted = params.get('interval') ?? '';
  const interval = INTERVALS[wanted] ? wanted : DEFAULT_INTERVAL;
  let chartTheme: unknown = null;
  const themeText = params.get('chart_theme');
  if (themeText) {
    try {
      chartTheme = JSON.parse(themeText);
    } catch {
      chartTheme = null;
    }
  }
  return {
    multiChartType,
    chartIndex,
    interval,
    dateRange: params.get('date_range') || INTERVALS[interval].dateRange,
    chartType: drawnStyleOf(params.get('chart_type') ?? 1),
    btnMode: params.get('btn_mode') ?? 'bottom',
    chartTheme,
  };
}
