// A read-only view of the page's state for the terminal's tests and benchmarks, on the window as
// __ravlenChartPage; nothing of the protocol depends on it.
import type { Layout } from './layout';
import type { PageTools } from './page_tools';
import type { Pane, PaneSnapshot } from './pane';
import { CHART_PAGE_VERSION } from './protocol';

export interface PageInspector {
  version: string;
  layout(): { type: number; focus: number; maximised: number | null; panes: number[] };
  pane(index: number): PaneSnapshot | null;
  // Scrolls a pane's view by a number of bars, as the user's drag would.
  scrollBars(index: number, bars: number): boolean;
  // The pause after which a pane that asked for history and got none reports it.
  setIdleMs(ms: number): void;
  // The tools: page-wide state, one pane's tools, a study line as drawn, a shape's anchors on
  // screen, the axis and crosshair labels of a UTC time.
  tools(): Record<string, unknown>;
  paneTools(index: number): Record<string, unknown> | null;
  studyLine(index: number, study: number, line: string): { paneIndex: number; values: (number | null)[] } | null;
  shapeScreen(index: number, id: string): { x: number; y: number }[] | null;
  timeLabels(index: number, utc: number): { tick: string | null; crosshair: string } | null;
  // The price labels a pane's chart drew: the axis tick labels, the last price's label and, after
  // moveCrosshair to that price, the crosshair's label.
  priceLabels(index: number, crosshairAt?: number): ReturnType<Pane['priceLabels']> | null;
  moveCrosshair(index: number, price: number): boolean;
}

export function installInspector(target: Window, layout: Layout, idle: { ms: number }, tools: PageTools): void {
  const inspector: PageInspector = {
    version: CHART_PAGE_VERSION,
    layout: () => ({ type: layout.type, focus: layout.focus, maximised: layout.maximised, panes: [...layout.panes.keys()] }),
    pane: (index) => layout.pane(index)?.snapshot() ?? null,
    scrollBars: (index, bars) => {
      const pane = layout.pane(index);
      pane?.scrollBars(bars);
      return pane !== undefined;
    },
    setIdleMs: (ms) => {
      idle.ms = ms;
    },
    tools: () => tools.snapshot(),
    paneTools: (index) => tools.paneSnapshot(index),
    studyLine: (index, study, line) => tools.panes.get(index)?.studies.values(study, line) ?? null,
    shapeScreen: (index, id) => tools.shapeScreen(index, id),
    timeLabels: (index, utc) => tools.timeLabels(index, utc),
    priceLabels: (index, crosshairAt) => layout.pane(index)?.priceLabels(crosshairAt ?? null) ?? null,
    moveCrosshair: (index, price) => layout.pane(index)?.moveCrosshair(price) ?? false,
  };
  Object.defineProperty(target, '__ravlenChartPage', { value: inspector, configurable: false, writable: false });
}
