// The page functions that belong to the chart tools (drawings, indicators, zoom, language, theme,
// time zones, settings, element visibility). The page core decodes their calls and hands them to
// the hook registered here; until a tool registers, the call is taken and does nothing.
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts';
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

// What a tool sees of a pane: its chart and its current main series (replaced when the style
// changes), the symbol and interval it shows.
export interface ToolPane {
  index: number;
  symbol(): string;
  interval(): string;
  chart: IChartApi;
  series(): ISeriesApi<SeriesType>;
}

let panesProvider: () => ToolPane[] = () => [];

export function setToolPanes(provider: () => ToolPane[]): void {
  panesProvider = provider;
}

// The panes the layout shows now.
export function toolPanes(): ToolPane[] {
  return panesProvider();
}
