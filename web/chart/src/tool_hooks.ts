// The page functions that belong to the chart tools (drawings, indicators, zoom, language, theme,
// time zones, settings, element visibility). The page core decodes their calls and hands them to
// the hook registered here; until a tool registers, the call is taken and does nothing.
import type { IChartApi, ISeriesApi, PriceFormatCustom, SeriesType } from 'lightweight-charts';
import type { PageCall } from './page_functions';

export const TOOL_FUNCTIONS = [
  'setDrawings',
  'handleIndicator',
  'saveStudyToLocal',
  'flushDrawings',
  'handleZoom',
  'changeLang',
  'applyThemeTokens',
  'setPriceColorMode',
  'changeLocalTimeZone',
  'changeSplitTimezone',
  'setPriceMode',
  'setChartSettings',
  'changeElementVisible',
] as const;
export type ToolFunctionName = (typeof TOOL_FUNCTIONS)[number];

export type ToolHook = (call: PageCall) => void;

const hooks = new Map<ToolFunctionName, ToolHook>();

export function registerToolHook(name: ToolFunctionName, hook: ToolHook): void {
  hooks.set(name, hook);
}

export function isToolFunction(name: string): name is ToolFunctionName {
  return (TOOL_FUNCTIONS as readonly string[]).includes(name);
}

export function runToolHook(name: ToolFunctionName, call: PageCall): void {
  hooks.get(name)?.(call);
}

// What the pane tells its tools: its bars were replaced (new history, cleared), one bar from an
// index on changed (a live bar), its main series was replaced (a new style), it went away.
export interface ToolPaneListener {
  barsReset(): void;
  barChanged(index: number): void;
  seriesReplaced(): void;
  destroyed(): void;
}

// One bar as a pane holds it: time in UTC seconds.
export interface ToolBar {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

// What a tool sees of a pane: its chart and its current main series (replaced when the style
// changes), the symbol and interval it shows, its bars, its elements.
export interface ToolPane {
  index: number;
  symbol(): string;
  interval(): string;
  // The series style code the pane draws.
  style(): number;
  chart: IChartApi;
  series(): ISeriesApi<SeriesType>;
  bars(): readonly ToolBar[];
  // The decimals of the symbol's prices, and the price format of the pane's price scale (for
  // series drawn over the price).
  digit(): number;
  priceFormat(): PriceFormatCustom;
  element: HTMLElement;
  // The chart's area inside the pane.
  plot: HTMLElement;
  header: HTMLElement;
  setScrollEnabled(enabled: boolean): void;
  // The one listener of the pane's tools.
  listen(listener: ToolPaneListener): void;
}

// Page-wide values the page core reads and the tools set.
export const pageOptions = {
  // Which price of a quote moves the last bar: "b" bid, "a" ask, "ab" their mean.
  priceMode: 'b',
};

let paneAdded: (pane: ToolPane) => void = () => {};

// The tools take every pane the layout creates, from its start on.
export function onToolPaneCreated(handler: (pane: ToolPane) => void): void {
  paneAdded = handler;
}

export function toolPaneCreated(pane: ToolPane): void {
  paneAdded(pane);
}

let panesProvider: () => ToolPane[] = () => [];

export function setToolPanes(provider: () => ToolPane[]): void {
  panesProvider = provider;
}

// The panes the layout shows now.
export function toolPanes(): ToolPane[] {
  return panesProvider();
}
