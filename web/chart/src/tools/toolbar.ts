// What the page's toolbars post and take, as pure functions: interval, date range and series
// style changes, the left toolbar, the market-watch and full-screen buttons, the settings button's
// visibility call and the wheel zoom of handleZoom.

import { INTERVALS } from '../protocol';
import { Result, fail, isRecord, parseJsonIfText } from './result';

export interface PaneMessage<K extends string, V> {
  key: K;
  chartIndex: number;
  value: V;
}

// The intervals are the page's own table (history granularity, default date range, bar length).
export { INTERVALS };

// The date ranges and the span each shows, in seconds (a month counted as 30 days, a year as 365).
export const DATE_RANGES: Readonly<Record<string, number>> = {
  '1h': 3600,
  '4h': 14400,
  '12h': 43200,
  '1d': 86400,
  '3d': 259200,
  '15d': 1296000,
  '3m': 7776000,
  '1y': 31536000,
  '5y': 157680000,
};

// The series styles by their integer codes (11 belongs to none).
export const SERIES_STYLES: Readonly<Record<number, string>> = {
  0: 'bars', 1: 'candles', 2: 'line', 3: 'area', 4: 'renko', 5: 'kagi', 6: 'pointAndFigure', 7: 'lineBreak',
  8: 'heikinAshi', 9: 'hollowCandles', 10: 'baseline', 12: 'hilo', 13: 'column',
};

export interface LoadHistoryValue {
  type: '0' | '1';
  interval: string;
  sym: string;
  days: number;
  groupSize: number;
}

// A new interval picked on a pane: the resolution change, then the history it needs. Empty for an
// interval outside the table.
export function intervalChangeMessages(
  chartIndex: number,
  symbol: string,
  interval: string,
): [PaneMessage<'CHART_RESOLUTION_CHANGED', string>, PaneMessage<'LOAD_HISTORY', LoadHistoryValue>] | [] {
  const row = INTERVALS[interval];
  if (!row) {
    return [];
  }
  return [
    { key: 'CHART_RESOLUTION_CHANGED', chartIndex, value: interval },
    {
      key: 'LOAD_HISTORY',
      chartIndex,
      value: { type: row.type, interval, sym: symbol, days: row.days, groupSize: row.groupSize },
    },
  ];
}

export function dateRangeMessage(chartIndex: number, range: string): PaneMessage<'CHART_DATE_RANGE_CHANGED', string> | null {
  return range in DATE_RANGES ? { key: 'CHART_DATE_RANGE_CHANGED', chartIndex, value: range } : null;
}

export function seriesTypeMessage(chartIndex: number, code: number): PaneMessage<'CHART_TYPE_CHANGED', number> | null {
  return code in SERIES_STYLES ? { key: 'CHART_TYPE_CHANGED', chartIndex, value: code } : null;
}

export function leftToolbarMessage(chartIndex: number, visible: boolean): PaneMessage<'LEFT_TOOLBAR_CHANGED', boolean> {
  return { key: 'LEFT_TOOLBAR_CHANGED', chartIndex, value: visible };
}

// The page address's left_toolbar ("1,0,1,1"): each pane's left toolbar shown or not, by pane
// index; a pane without a readable flag keeps the toolbar shown.
export function parseLeftToolbarParam(param: string | null, paneCount = 4): boolean[] {
  const flags = (param ?? '').split(',').map((f) => f.trim());
  return Array.from({ length: paneCount }, (_, i) => flags[i] !== '0' && flags[i] !== 'false');
}

export function marketWatchMessage(collapse: boolean): { key: 'REQUEST_TOGGLE_MARKET_WATCH'; value: { collapse: boolean } } {
  return { key: 'REQUEST_TOGGLE_MARKET_WATCH', value: { collapse } };
}

export function fullChartMessage(enter: boolean): { key: 'ENTER_FULL_CHART' | 'EXIT_FULL_CHART' } {
  return { key: enter ? 'ENTER_FULL_CHART' : 'EXIT_FULL_CHART' };
}

// changeElementVisible's arguments (selector, "on" or "off").
export function decodeElementVisible(args: readonly unknown[]): Result<{ selector: string; visible: boolean }> {
  const [selector, state] = args;
  if (typeof selector !== 'string' || selector.trim() === '' || (state !== 'on' && state !== 'off')) {
    return fail('changeElementVisible takes a selector and "on" or "off"');
  }
  return { ok: true, value: { selector, visible: state === 'on' } };
}

// handleZoom's pane data: "in" or "out".
export function decodeZoom(input: unknown): Result<'in' | 'out'> {
  const value = parseJsonIfText(input);
  const direction = isRecord(value) ? value.data : value;
  return direction === 'in' || direction === 'out' ? { ok: true, value: direction } : fail('handleZoom takes "in" or "out"');
}

export interface LogicalRange {
  from: number;
  to: number;
}

// One zoom step on the visible bar range, the latest visible bar kept in place: "in" shows
// `factor` times fewer bars (never fewer than `minBars`), "out" `factor` times more.
export function zoomRange(range: LogicalRange, direction: 'in' | 'out', factor = 1.25, minBars = 5): LogicalRange {
  const width = range.to - range.from;
  const wanted = direction === 'in' ? Math.max(width / factor, Math.min(width, minBars)) : width * factor;
  return { from: range.to - wanted, to: range.to };
}
