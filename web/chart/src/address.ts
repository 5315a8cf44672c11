// The page address the terminal writes: the parameters the page core reads. The others (language,
// time zones, price mode, theme payload, storage) are read by the tools that use them.
import { DEFAULT_INTERVAL, INTERVALS, MultiChartTypeCode, drawnStyleOf, layoutOfCode, paneCountOf, SeriesStyleCode } from './protocol';

// The page features the terminal can switch off by name in disabled_features (a comma-separated
// list); other names are left alone.
export const PAGE_FEATURES = ['legend_widget'] as const;
export type PageFeature = (typeof PAGE_FEATURES)[number];

export type MarketWatchState = 'expanded' | 'collapsed' | '';

export interface PageAddress {
  multiChartType: MultiChartTypeCode;
  chartIndex: number;
  interval: string;
  dateRange: string;
  chartType: SeriesStyleCode;
  // "bottom" for the main window's large chart, "top" for a small embedded one.
  btnMode: string;
  // A small chart comes with disabled_features=legend_widget and hideTool=1: no legend, no
  // drawing toolbar.
  disabledFeatures: ReadonlySet<PageFeature>;
  hideTool: boolean;
  // The state the market-watch button starts in; empty when the address gives none.
  marketWatch: MarketWatchState;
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
  const disabledFeatures = new Set<PageFeature>();
  for (const name of (params.get('disabled_features') ?? '').split(',')) {
    const feature = PAGE_FEATURES.find((f) => f === name.trim());
    if (feature) {
      disabledFeatures.add(feature);
    }
  }
  const hideTool = params.get('hideTool');
  const marketWatch = params.get('market_watch');
  return {
    multiChartType,
    chartIndex,
    interval,
    dateRange: params.get('date_range') || INTERVALS[interval].dateRange,
    chartType: drawnStyleOf(params.get('chart_type') ?? 1),
    btnMode: params.get('btn_mode') ?? 'bottom',
    disabledFeatures,
    hideTool: hideTool === '1' || hideTool === 'true',
    marketWatch: marketWatch === 'expanded' || marketWatch === 'collapsed' ? marketWatch : '',
    chartTheme,
  };
}
