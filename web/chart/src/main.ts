import { readAddress } from './address';
import { postToTerminal } from './channel';
import { installInspector } from './inspector';
import { Layout } from './layout';
import { keepLinksInPage } from './links';
import { ChartPage, reportError, reportSkipped } from './page';
import { installPageFunctions } from './page_functions';
import { CHART_PAGE_VERSION, ErrorCode, PageKey } from './protocol';
import { PageTools } from './page_tools';
import { setToolPanes } from './tool_hooks';

export { CHART_PAGE_VERSION };

// A pane that asked for history reports every 5 s that none came.
const idle = { ms: 5000 };

function start(): void {
  const address = readAddress(window.location.search);
  keepLinksInPage(document);
  const root = document.getElementById('chart-root') ?? document.body;
  document.body.classList.toggle('legend-disabled', address.disabledFeatures.has('legend_widget'));
  if (address.marketWatch) {
    document.body.dataset.marketWatch = address.marketWatch;
  }
  const tools = new PageTools(window.location.search, { drawingToolbar: !address.hideTool });
  const layout = new Layout({
    root,
    type: address.multiChartType,
    focus: address.chartIndex,
    interval: address.interval,
    style: address.chartType,
    chartScreen: address.btnMode === 'top' ? 'small' : 'large',
    post: (m) => postToTerminal(m),
    skipped: (method, reason, chartIndex) => reportSkipped(method, reason, chartIndex),
    idleMs: () => idle.ms,
  });
  setToolPanes(() => [...layout.panes.values()].map((p) => p.toolPane()));
  const bar = root.querySelector<HTMLElement>('.layout-bar');
  if (bar) {
    tools.attachPageBar(bar);
  }
  tools.start();
  const page = new ChartPage(layout, address.marketWatch);
  installPageFunctions(
    window,
    (call) => page.handle(call),
    (name, error) => reportError(ErrorCode.PAGE_CALL_FAILED, `${name}: ${String(error)}`, null),
  );
  installInspector(window, layout, idle, tools);
  postToTerminal({ key: PageKey.CHART_READY, value: { version: CHART_PAGE_VERSION } });
  layout.announce([...layout.panes.keys()], false);
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
