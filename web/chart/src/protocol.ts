// The protocol the page speaks with the terminal: the version both sides check, the message keys
// the page posts, the shapes of the page calls' arguments and the code tables they carry. The
// terminal's side of the same protocol lives in its chart models; keep the two in step.
import versionFile from '../version.json';

export const CHART_PAGE_VERSION: string = versionFile.version;

// Keys the page model of the terminal handles itself.
export const PageKey = {
  CHART_READY: 'CHART_READY',
  ENTER_FULL_CHART: 'ENTER_FULL_CHART',
  EXIT_FULL_CHART: 'EXIT_FULL_CHART',
  CHART_REMOVE: 'CHART_REMOVE',
  CHART_THEME_CHANGED: 'CHART_THEME_CHANGED',
  CHART_TIMEZONE_CHANGED: 'CHART_TIMEZONE_CHANGED',
  CHART_LANGUAGE_CHANGED: 'CHART_LANGUAGE_CHANGED',
  SAVED_CHART_SETTINGS: 'SAVED_CHART_SETTINGS',
  SAVED_DRAWINGS: 'SAVED_DRAWINGS',
  LEFT_TOOLBAR_CHANGED: 'LEFT_TOOLBAR_CHANGED',
  ORDER_MODIFY: 'ORDER_MODIFY',
  ORDER_CANCEL: 'ORDER_CANCEL',
  TICKET_MODIFY: 'TICKET_MODIFY',
  TICKET_CLOSE: 'TICKET_CLOSE',
  MENU_CLICK: 'MENU_CLICK',
  TOOL_BAR_POP_STATUS: 'TOOL_BAR_POP_STATUS',
  ON_LOADING: 'ON_LOADING',
  REQUEST_ADD_CHART: 'REQUEST_ADD_CHART',
  CHART_ADDED: 'CHART_ADDED',
  FOCUS_CHART_CHANGED: 'FOCUS_CHART_CHANGED',
  MULTI_CHART_TYPE_CHANGED: 'MULTI_CHART_TYPE_CHANGED',
  SEND_ORDER_ENTRY_POSITION: 'SEND_ORDER_ENTRY_POSITION',
  CHART_REMOVED: 'CHART_REMOVED',
  CHART_MAXIMIZED: 'CHART_MAXIMIZED',
  CHART_MINIMIZED: 'CHART_MINIMIZED',
  CHART_RESTORED: 'CHART_RESTORED',
  MULTI_CHART_CLOSED: 'MULTI_CHART_CLOSED',
  CHART_BLURRED: 'CHART_BLURRED',
  SWITCH_SYMBOL: 'SWITCH_SYMBOL',
  CHART_ERROR: 'CHART_ERROR',
  OPERATION_SKIPPED: 'OPERATION_SKIPPED',
  REQUEST_TOGGLE_MARKET_WATCH: 'REQUEST_TOGGLE_MARKET_WATCH',
} as const;

// Keys a pane of the terminal handles (they carry the pane's chartIndex).
export const PaneKey = {
  CHART_TICK_RECEIVED: 'CHART_TICK_RECEIVED',
  CHART_DATA_LOADED: 'CHART_DATA_LOADED',
  LOAD_MORE: 'LOAD_MORE',
  LOAD_HISTORY: 'LOAD_HISTORY',
  CHART_RESOLUTION_CHANGED: 'CHART_RESOLUTION_CHANGED',
  CHART_DATE_RANGE_CHANGED: 'CHART_DATE_RANGE_CHANGED',
  CHART_TYPE_CHANGED: 'CHART_TYPE_CHANGED',
  GET_HISTORY_SUCCESS: 'GET_HISTORY_SUCCESS',
  SET_SYMBOL_SUCCESS: 'SET_SYMBOL_SUCCESS',
  CHART_BARS_MISSING: 'CHART_BARS_MISSING',
  SAVED_INDICATOR: 'SAVED_INDICATOR',
  TV_WIDGET_READY: 'TV_WIDGET_READY',
} as const;

export type MessageKey = (typeof PageKey)[keyof typeof PageKey] | (typeof PaneKey)[keyof typeof PaneKey];

// Error codes the page reports in CHART_ERROR.
export const ErrorCode = {
  BAD_ARGUMENT: 'BAD_ARGUMENT',
  PAGE_CALL_FAILED: 'PAGE_CALL_FAILED',
  SET_SYMBOL_IDLE: 'SET_SYMBOL_IDLE',
} as const;

// Series styles by their fixed codes. Renko, kagi, point-and-figure, line break and hilo are not
// offered; their codes (and any unknown code) draw candles.
export const SeriesStyle = {
  bars: 0,
  candles: 1,
  line: 2,
  area: 3,
  heikinAshi: 8,
  hollowCandles: 9,
  baseline: 10,
  column: 13,
} as const;
export type SeriesStyleCode = (typeof SeriesStyle)[keyof typeof SeriesStyle];

export const OFFERED_STYLES: ReadonlyArray<{ code: SeriesStyleCode; label: string }> = [
  { code: SeriesStyle.bars, label: 'Bars' },
  { code: SeriesStyle.candles, label: 'Candles' },
  { code: SeriesStyle.hollowCandles, label: 'Hollow candles' },
  { code: SeriesStyle.heikinAshi, label: 'Heikin Ashi' },
  { code: SeriesStyle.line, label: 'Line' },
  { code: SeriesStyle.area, label: 'Area' },
  { code: SeriesStyle.baseline, label: 'Baseline' },
  { code: SeriesStyle.column, label: 'Columns' },
];

export function drawnStyleOf(code: unknown): SeriesStyleCode {
  const n = typeof code === 'string' ? Number(code.trim()) : code;
  for (const style of OFFERED_STYLES) {
    if (style.code === n) {
      return style.code;
    }
  }
  return SeriesStyle.candles;
}

// The interval table: what LOAD_HISTORY asks for each interval ("type" "0" daily, "1" minute).
export interface IntervalRow {
  type: '0' | '1';
  days: number;
  groupSize: number;
  dateRange: string;
  seconds: number;
}
export const INTERVALS: Readonly<Record<string, IntervalRow>> = {
  '1': { type: '1', days: 3, groupSize: 1, dateRange: '1h', seconds: 60 },
  '5': { type: '1', days: 7, groupSize: 5, dateRange: '4h', seconds: 300 },
  '15': { type: '1', days: 30, groupSize: 15, dateRange: '12h', seconds: 900 },
  '30': { type: '1', days: 30, groupSize: 30, dateRange: '1d', seconds: 1800 },
  '60': { type: '1', days: 60, groupSize: 60, dateRange: '3d', seconds: 3600 },
  '240': { type: '1', days: 120, groupSize: 240, dateRange: '15d', seconds: 14400 },
  '1D': { type: '0', days: 3650, groupSize: 1, dateRange: '3m', seconds: 86400 },
  '1W': { type: '0', days: 14610, groupSize: 7, dateRange: '1y', seconds: 604800 },
  '1M': { type: '0', days: 14610, groupSize: 30, dateRange: '5y', seconds: 1814400 },
};
export const INTERVAL_IDS = Object.keys(INTERVALS);
export const DEFAULT_INTERVAL = '1';

export function isIntradayInterval(interval: string): boolean {
  return INTERVALS[interval]?.type === '1';
}

// Live weekly bars arrive one day after their bar's time.
export const WEEKLY_PUSH_SHIFT_MS = 86_400_000;

// Page layouts by their page codes; panes run row by row.
export interface LayoutShape {
  rows: number;
  columns: number;
}
export const MultiChartType = {
  dualVertical: 1,
  dualHorizontal: 2,
  single: 3,
  quad: 4,
} as const;
export type MultiChartTypeCode = (typeof MultiChartType)[keyof typeof MultiChartType];
export const LAYOUT_SHAPES: Readonly<Record<MultiChartTypeCode, LayoutShape>> = {
  1: { rows: 2, columns: 1 },
  2: { rows: 1, columns: 2 },
  3: { rows: 1, columns: 1 },
  4: { rows: 2, columns: 2 },
};
export function layoutOfCode(code: unknown): MultiChartTypeCode {
  const n = typeof code === 'string' ? Number(code) : code;
  return n === 1 || n === 2 || n === 3 ? n : MultiChartType.quad;
}
export function paneCountOf(code: MultiChartTypeCode): number {
  const shape = LAYOUT_SHAPES[code];
  return shape.rows * shape.columns;
}

// ---- Page call arguments -------------------------------------------------------------------

export interface HistoryBar {
  time: number; // UTC milliseconds
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

export interface NewSymbolProps {
  symbol: string;
  displayName?: string;
  symbolType: string | null;
  interval: string;
  chart_type: number;
  hasMore: boolean;
  digit: number;
  history: HistoryBar[];
  updatedTag: string;
}

export interface LiveBar {
  symbol: string;
  i: string;
  time: number;
  o: number;
  h: number;
  l: number;
  c: number;
  volume: number;
  updatedTag: string;
}

export interface QuoteBar {
  time: number;
  volume: number;
  as: number;
  bs: number;
  symbol: string | null;
  a: number | null;
  b: number | null;
  h?: number;
  l?: number;
  i: string | null;
}

export interface ABPrice {
  symbol: string;
  a: string;
  as: number;
  b: string;
  bs: number;
  digit: number;
}

export interface OrderLine {
  side: string;
  price: number;
  digit: number;
  quantity: string;
  orderId: string;
  type: string;
}

export interface TicketLine {
  side: string;
  price: number;
  digit: number;
  quantity: string;
  ticketId: string;
  sl: number;
  tp: number;
}

export interface DisplayName {
  symbol: string;
  displayName: string;
}

// ---- Decoding ------------------------------------------------------------------------------

// A page call whose argument cannot be used; the page reports it and carries on.
export class BadArgument extends Error {}

type Fields = Record<string, unknown>;

export function parseMaybeJson(value: unknown): unknown {
  if (typeof value !== 'string') {
    return value;
  }
  const text = value.trim();
  if (text === '') {
    return value;
  }
  try {
    return JSON.parse(text);
  } catch {
    return value;
  }
}

export function asObject(value: unknown, what: string): Fields {
  const parsed = parseMaybeJson(value);
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new BadArgument(`${what}: not an object`);
  }
  return parsed as Fields;
}

export function asArray(value: unknown, what: string): unknown[] {
  const parsed = parseMaybeJson(value);
  if (!Array.isArray(parsed)) {
    throw new BadArgument(`${what}: not a list`);
  }
  return parsed;
}

function text(fields: Fields, key: string, what: string): string {
  const v = fields[key];
  if (typeof v !== 'string') {
    throw new BadArgument(`${what}: "${key}" is not a text`);
  }
  return v;
}

function num(fields: Fields, key: string, what: string): number {
  const v = fields[key];
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  if (typeof n !== 'number') {
    throw new BadArgument(`${what}: "${key}" is not a number`);
  }
  return n;
}

function optionalNum(fields: Fields, key: string, fallback: number): number {
  const v = fields[key];
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : fallback;
}

export function asBool(value: unknown): boolean | null {
  const v = parseMaybeJson(value);
  if (typeof v === 'boolean') return v;
  if (v === 1 || v === 0) return v === 1;
  if (typeof v === 'string') {
    const t = v.trim().toLowerCase();
    if (t === 'true' || t === '1') return true;
    if (t === 'false' || t === '0') return false;
  }
  return null;
}

// Why a bar cannot be drawn, or null when it can.
export function barFault(o: number, h: number, l: number, c: number): string | null {
  if (![o, h, l, c].every(Number.isFinite)) {
    return 'non-finite price';
  }
  if (h < l) {
    return 'high below low';
  }
  return null;
}

export function decodeNewSymbolProps(value: unknown): NewSymbolProps {
  const what = 'setSymbol';
  const f = asObject(value, what);
  const history = f.history === undefined || f.history === null ? [] : f.history;
  if (!Array.isArray(history)) {
    throw new BadArgument(`${what}: "history" is not a list`);
  }
  const digit = optionalNum(f, 'digit', 5);
  return {
    symbol: text(f, 'symbol', what),
    displayName: typeof f.displayName === 'string' ? f.displayName : undefined,
    symbolType: typeof f.symbolType === 'string' ? f.symbolType : null,
    interval: typeof f.interval === 'string' ? f.interval : String(f.interval ?? DEFAULT_INTERVAL),
    chart_type: optionalNum(f, 'chart_type', SeriesStyle.candles),
    hasMore: f.hasMore === true,
    digit: Math.max(0, Math.min(12, Math.trunc(digit))),
    history: history as HistoryBar[],
    updatedTag: f.updatedTag === undefined || f.updatedTag === null ? '' : String(f.updatedTag),
  };
}

// One history bar, or the reason it is dropped.
export function decodeHistoryBar(value: unknown): HistoryBar | string {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return 'bar is not an object';
  }
  const f = value as Fields;
  const [time, open, high, low, close] = ['time', 'open', 'high', 'low', 'close'].map((k) =>
    typeof f[k] === 'number' ? (f[k] as number) : NaN,
  );
  if (!Number.isFinite(time)) {
    return 'bar time is not a number';
  }
  const fault = barFault(open, high, low, close);
  if (fault) {
    return fault;
  }
  return { time, open, high, low, close, volume: optionalNum(f, 'volume', 0) };
}

export function decodeLiveBar(value: unknown): LiveBar | string {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return 'bar is not an object';
  }
  const f = value as Fields;
  try {
    const bar: LiveBar = {
      symbol: text(f, 'symbol', 'bar'),
      i: String(f.i ?? ''),
      time: num(f, 'time', 'bar'),
      o: num(f, 'o', 'bar'),
      h: num(f, 'h', 'bar'),
      l: num(f, 'l', 'bar'),
      c: num(f, 'c', 'bar'),
      volume: optionalNum(f, 'volume', 0),
      updatedTag: f.updatedTag === undefined || f.updatedTag === null ? '' : String(f.updatedTag),
    };
    if (!Number.isFinite(bar.time)) {
      return 'bar time is not a number';
    }
    return barFault(bar.o, bar.h, bar.l, bar.c) ?? bar;
  } catch (e) {
    return (e as Error).message;
  }
}

export function decodeQuoteBar(value: unknown): QuoteBar {
  const what = 'pushChartData';
  const f = asObject(value, what);
  const time = num(f, 'time', what);
  const b = f.b === null || f.b === undefined ? null : num(f, 'b', what);
  const a = f.a === null || f.a === undefined ? null : num(f, 'a', what);
  const bar: QuoteBar = {
    time,
    volume: optionalNum(f, 'volume', 0),
    as: optionalNum(f, 'as', 2),
    bs: optionalNum(f, 'bs', 2),
    symbol: typeof f.symbol === 'string' ? f.symbol : null,
    a,
    b,
    i: typeof f.i === 'string' ? f.i : null,
  };
  if (f.h !== undefined) bar.h = num(f, 'h', what);
  if (f.l !== undefined) bar.l = num(f, 'l', what);
  return bar;
}

export function decodeABPrice(value: unknown): ABPrice {
  const what = 'pushABPrice';
  const f = asObject(value, what);
  return {
    symbol: text(f, 'symbol', what),
    a: String(f.a ?? ''),
    as: optionalNum(f, 'as', 2),
    b: String(f.b ?? ''),
    bs: optionalNum(f, 'bs', 2),
    digit: optionalNum(f, 'digit', 5),
  };
}

function lineDigit(f: Fields): number {
  return Math.max(0, Math.min(12, Math.trunc(optionalNum(f, 'digit', 6))));
}

export function decodeOrderLine(value: unknown): OrderLine | string {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return 'order line is not an object';
  }
  const f = value as Fields;
  const price = typeof f.price === 'number' ? f.price : Number(f.price);
  if (!Number.isFinite(price) || price === 0) {
    return 'order line without a finite price';
  }
  if (f.orderId === undefined || f.orderId === null || String(f.orderId) === '') {
    return 'order line without an id';
  }
  return {
    side: String(f.side ?? ''),
    price,
    digit: lineDigit(f),
    quantity: String(f.quantity ?? ''),
    orderId: String(f.orderId),
    type: String(f.type ?? ''),
  };
}

export function decodeTicketLine(value: unknown): TicketLine | string {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return 'ticket line is not an object';
  }
  const f = value as Fields;
  const price = typeof f.price === 'number' ? f.price : Number(f.price);
  if (!Number.isFinite(price)) {
    return 'ticket line without a finite price';
  }
  if (f.ticketId === undefined || f.ticketId === null || String(f.ticketId) === '') {
    return 'ticket line without an id';
  }
  return {
    side: String(f.side ?? ''),
    price,
    digit: lineDigit(f),
    quantity: String(f.quantity ?? ''),
    ticketId: String(f.ticketId),
    sl: optionalNum(f, 'sl', 0),
    tp: optionalNum(f, 'tp', 0),
  };
}

export function decodeDisplayName(value: unknown): DisplayName {
  const f = asObject(value, 'setSymbolDisplayName');
  return { symbol: text(f, 'symbol', 'setSymbolDisplayName'), displayName: String(f.displayName ?? '') };
}

// A price rounded to a symbol's decimals, as the terminal rounds it.
export function roundToDigits(price: number, digit: number): number {
  const factor = Math.pow(10, digit);
  return Math.round(price * factor) / factor;
}
