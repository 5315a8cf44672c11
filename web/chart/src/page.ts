// The page core: every page call the terminal makes reaches a pane or the layout here. A call
// never throws out of its window function: an argument that cannot be used is reported as
// CHART_ERROR, a call the page cannot carry out (a missing pane, bars it cannot draw) as
// OPERATION_SKIPPED, and later calls work as before.
import { PageMessage, postToTerminal } from './channel';
import { Layout } from './layout';
import type { PageCall } from './page_functions';
import type { Pane } from './pane';
import {
  BadArgument,
  ErrorCode,
  LiveBar,
  OrderLine,
  PageKey,
  TicketLine,
  asArray,
  asBool,
  asObject,
  decodeABPrice,
  decodeDisplayName,
  decodeLiveBar,
  decodeNewSymbolProps,
  decodeOrderLine,
  decodeQuoteBar,
  decodeTicketLine,
  parseMaybeJson,
} from './protocol';
import { isToolFunction, runToolHook } from './tool_hooks';

export function reportError(code: string, detail: string, chartIndex: number | null): void {
  const message: PageMessage = { key: PageKey.CHART_ERROR, value: { code, detail } };
  if (chartIndex !== null) {
    message.chartIndex = chartIndex;
  }
  postToTerminal(message);
}

export function reportSkipped(method: string, reason: string, chartIndex: number | null): void {
  const message: PageMessage = { key: PageKey.OPERATION_SKIPPED, value: { method, reason } };
  if (chartIndex !== null) {
    message.chartIndex = chartIndex;
  }
  postToTerminal(message);
}

// Calls that address every pane when they come without a pane index.
const EVERY_PANE = new Set(['setLoading', 'resetHistory', 'reloadChart', 'removeAllTicketLines', 'removeAllOrderLines', 'removeAskPriceLine']);
// Calls whose argument names its symbol: without a pane index they go to the panes showing it.
const BY_SYMBOL = new Set(['pushChartData', 'pushChartBarUpd', 'pushABPrice', 'setSymbolDisplayName']);

export class ChartPage {
  constructor(private readonly layout: Layout, public marketWatchState: string) {}

  handle(call: PageCall): void {
    try {
      this.dispatch(call);
    } catch (e) {
      if (e instanceof BadArgument) {
        reportError(ErrorCode.BAD_ARGUMENT, `${call.name}: ${e.message}`, call.chartIndex);
      } else {
        reportError(ErrorCode.PAGE_CALL_FAILED, `${call.name}: ${e instanceof Error ? e.message : String(e)}`, call.chartIndex);
      }
    }
  }

  private dispatch(call: PageCall): void {
    if (isToolFunction(call.name)) {
      runToolHook(call.name, call);
      return;
    }
    const data = call.args.length > 0 ? parseMaybeJson(call.args[0]) : undefined;
    switch (call.name) {
      case 'removeChart':
        return this.removeChart(data);
      case 'setMarketWatchState':
        this.marketWatchState = typeof data === 'string' ? data : '';
        document.body.dataset.marketWatch = this.marketWatchState;
        return;
      case 'setHeight':
        if (typeof data !== 'string' && typeof data !== 'number') {
          throw new BadArgument('not a height');
        }
        document.body.style.height = typeof data === 'number' ? `${data}px` : data;
        return;
      default:
        break;
    }
    for (const pane of this.targets(call, data)) {
      this.apply(call.name, pane, data);
    }
  }

  private targets(call: PageCall, data: unknown): Pane[] {
    if (call.chartIndex !== null) {
      const pane = this.layout.pane(call.chartIndex);
      if (!pane) {
        reportSkipped(call.name, `no chart ${call.chartIndex} in this layout`, call.chartIndex);
        return [];
      }
      return [pane];
    }
    const panes = [...this.layout.panes.values()];
    if (EVERY_PANE.has(call.name)) {
      return panes;
    }
    if (BY_SYMBOL.has(call.name)) {
      const symbol = symbolOf(call.name, data);
      return panes.filter((p) => p.symbol !== '' && p.symbol === symbol);
    }
    const focused = this.layout.pane(this.layout.focus);
    return focused ? [focused] : [];
  }

  private apply(name: string, pane: Pane, data: unknown): void {
    switch (name) {
      case 'setSymbol':
        pane.setSymbol(decodeNewSymbolProps(data));
        return;
      case 'switchSymbol': {
        const symbol = typeof data === 'string' ? data : null;
        if (symbol === null || symbol.trim() === '') {
          throw new BadArgument('not a symbol');
        }
        pane.switchSymbol(symbol);
        return;
      }
      case 'resetHistory':
        pane.resetHistory();
        return;
      case 'reloadChart':
        pane.reloadChart();
        return;
      case 'setLoading': {
        const show = asBool(data);
        if (show === null) {
          throw new BadArgument('not true or false');
        }
        pane.setLoading(show);
        return;
      }
      case 'pushChartBarUpd':
        return this.pushBars(pane, data);
      case 'pushChartData': {
        const quote = decodeQuoteBar(data);
        if (quote.b === null || !Number.isFinite(quote.b) || (quote.a !== null && !Number.isFinite(quote.a))) {
          reportSkipped(name, 'non-finite price', pane.index);
          return;
        }
        if (quote.h !== undefined && quote.l !== undefined && quote.h < quote.l) {
          reportSkipped(name, 'high below low', pane.index);
          return;
        }
        pane.pushQuote(quote);
        return;
      }
      case 'pushABPrice':
        pane.setABPrice(decodeABPrice(data));
        return;
      case 'setSymbolDisplayName': {
        const d = decodeDisplayName(data);
        pane.setDisplayName(d.symbol, d.displayName);
        return;
      }
      case 'drawAskPriceLine': {
        const price = typeof data === 'string' ? Number(data) : data;
        if (typeof price !== 'number' || Number.isNaN(price)) {
          throw new BadArgument('not a price');
        }
        if (!Number.isFinite(price)) {
          reportSkipped(name, 'non-finite price', pane.index);
          return;
        }
        pane.tradeLines.setAsk(price === 0 ? null : price);
        return;
      }
      case 'removeAskPriceLine':
        pane.tradeLines.removeAsk();
        return;
      case 'drawLineByOrders': {
        const lines: OrderLine[] = [];
        const faults: string[] = [];
        for (const item of asArray(data, name)) {
          const line = decodeOrderLine(item);
          if (typeof line === 'string') faults.push(line);
          else lines.push(line);
        }
        pane.tradeLines.setOrders(lines);
        if (faults.length > 0) reportSkipped(name, `${faults.length} line(s) not drawn: ${faults[0]}`, pane.index);
        return;
      }
      case 'drawLineByTickets': {
        const lines: TicketLine[] = [];
        const faults: string[] = [];
        for (const item of asArray(data, name)) {
          const line = decodeTicketLine(item);
          if (typeof line === 'string') faults.push(line);
          else lines.push(line);
        }
        pane.tradeLines.setTickets(lines);
        if (faults.length > 0) reportSkipped(name, `${faults.length} line(s) not drawn: ${faults[0]}`, pane.index);
        return;
      }
      case 'removeAllOrderLines':
        pane.tradeLines.removeOrders();
        return;
      case 'removeAllTicketLines':
        pane.tradeLines.removeTickets();
        return;
      default:
        reportSkipped(name, 'not a function of the chart page core', pane.index);
    }
  }

  private pushBars(pane: Pane, data: unknown): void {
    const bars: LiveBar[] = [];
    const faults: string[] = [];
    for (const item of asArray(data, 'pushChartBarUpd')) {
      const bar = decodeLiveBar(item);
      if (typeof bar === 'string') faults.push(bar);
      else bars.push(bar);
    }
    if (faults.length > 0) {
      reportSkipped('pushChartBarUpd', `${faults.length} bar(s) not drawn: ${faults[0]}`, pane.index);
    }
    pane.pushBars(bars);
  }

  private removeChart(data: unknown): void {
    const fields = asObject(data, 'removeChart');
    const index = fields.chartIndex;
    if (typeof index !== 'number' || !Number.isInteger(index)) {
      throw new BadArgument('"chartIndex" is not an integer');
    }
    if (!this.layout.removeChart(index)) {
      reportSkipped('removeChart', `no chart ${index} in this layout`, index);
    }
  }
}

function symbolOf(name: string, data: unknown): string | null {
  if (name === 'pushChartBarUpd') {
    const list = Array.isArray(data) ? data : [];
    const first = list[0] as Record<string, unknown> | undefined;
    return first && typeof first.symbol === 'string' ? first.symbol : null;
  }
  if (data !== null && typeof data === 'object' && !Array.isArray(data)) {
    const s = (data as Record<string, unknown>).symbol;
    return typeof s === 'string' ? s : null;
  }
  return null;
}
