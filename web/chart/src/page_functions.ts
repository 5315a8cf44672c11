// The functions the terminal calls on the page's window. Each accepts both forms the terminal
// writes: one quoted text (for a pane, the JSON text {"chartIndex": N, "data": ...}; for the
// page, the plain argument) or several arguments. No call throws out of its window function.

export const PAGE_FUNCTIONS = [
  'pushABPrice',
  'switchSymbol',
  'resetHistory',
  'removeAllTicketLines',
  'removeAllOrderLines',
  'drawLineByTickets',
  'drawLineByOrders',
  'removeAskPriceLine',
  'drawAskPriceLine',
  'setChartSettings',
  'setHeight',
  'changeElementVisible',
  'setLoading',
  'reloadChart',
  'pushChartData',
  'pushChartBarUpd',
  'setSymbol',
  'setSymbolDisplayName',
  'setDrawings',
  'handleIndicator',
  'saveStudyToLocal',
  'flushDrawings',
  'handleZoom',
  'removeChart',
  'changeLang',
  'applyThemeTokens',
  'setPriceColorMode',
  'setMarketWatchState',
  'changeLocalTimeZone',
  'changeSplitTimezone',
  'setPriceMode',
] as const;

export type PageFunctionName = (typeof PAGE_FUNCTIONS)[number];

export interface PageCall {
  name: PageFunctionName;
  // The pane the call is for; null for a page-level call.
  chartIndex: number | null;
  // The call's arguments: the pane form's "data", or the arguments as given.
  args: unknown[];
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function decodeCall(name: PageFunctionName, args: unknown[]): PageCall {
  if (args.length === 1 && typeof args[0] === 'string') {
    const parsed = parseJson(args[0]);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
      const fields = parsed as Record<string, unknown>;
      if (typeof fields.chartIndex === 'number' && 'data' in fields) {
        return { name, chartIndex: fields.chartIndex, args: [fields.data] };
      }
    }
  }
  return { name, chartIndex: null, args };
}

export type PageCallHandler = (call: PageCall) => void;

declare global {
  interface Window {
    [name: string]: unknown;
  }
}

// Puts every page function on the window; each decodes its call and hands it to handler.
export function installPageFunctions(
  target: Window,
  handler: PageCallHandler,
  onUncaught: (name: string, error: unknown) => void = () => {},
): void {
  for (const name of PAGE_FUNCTIONS) {
    target[name] = (...args: unknown[]): void => {
      try {
        handler(decodeCall(name, args));
      } catch (e) {
        onUncaught(name, e);
      }
    };
  }
}
