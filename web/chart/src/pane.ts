// One chart pane: its chart, its series and bars, the history hand-over, live bars and quotes,
// load-more at the left edge, the loading overlay and the idle report.
import { createChart, IChartApi, ISeriesApi, LogicalRange, SeriesType, UTCTimestamp } from 'lightweight-charts';
import type { PageMessage } from './channel';
import { PaneLines } from './lines';
import {
  ABPrice,
  ErrorCode,
  INTERVALS,
  INTERVAL_IDS,
  LiveBar,
  NewSymbolProps,
  OFFERED_STYLES,
  PageKey,
  PaneKey,
  QuoteBar,
  SeriesStyleCode,
  WEEKLY_PUSH_SHIFT_MS,
  decodeHistoryBar,
  drawnStyleOf,
  isIntradayInterval,
} from './protocol';
import { PanePriceFormat, formatPriceText } from './price_format';
import { Bar, StyledData, createStyledSeries } from './series';
import { ToolPane, ToolPaneListener, pageOptions } from './tool_hooks';

export interface PaneEnvironment {
  post(message: PageMessage): void;
  // A message about a call the pane could not take in full.
  skipped(method: string, reason: string, chartIndex: number): void;
  focus(index: number): void;
  toggleMaximise(index: number): void;
  remove(index: number): void;
  requestAdd(index: number): void;
  idleMs(): number;
}

// Reports of a pane that asked for history and got none stop after this many.
const IDLE_REPORT_LIMIT = 30;
// How close to the left edge (in bars) a scroll asks for older history.
const LEFT_EDGE_BARS = 1;

export interface PaneSnapshot {
  index: number;
  symbol: string;
  displayName: string;
  interval: string;
  style: number;
  bars: number;
  firstBar: Bar | null;
  lastBar: Bar | null;
  // The last point of the drawn series (styles that transform or reduce the bars differ).
  lastPoint: unknown;
  hasMore: boolean;
  loadMorePending: boolean;
  updatedTag: string;
  live: boolean;
  loading: boolean;
  empty: boolean;
  logicalRange: LogicalRange | null;
  timeRange: { from: number; to: number } | null;
  askPrice: number | null;
  bid: string;
  ask: string;
  idleCount: number;
  scrollEnabled: boolean;
  lines: ReturnType<PaneLines['snapshot']>;
  box: { left: number; top: number; width: number; height: number };
  plotBox: { left: number; top: number; width: number; height: number };
}

export class Pane {
  readonly element: HTMLElement;
  private readonly plot: HTMLElement;
  private readonly layer: HTMLElement;
  private readonly loadingOverlay: HTMLElement;
  private readonly addButton: HTMLButtonElement;
  private readonly title: HTMLElement;
  private readonly quote: HTMLElement;
  private readonly intervalButtons = new Map<string, HTMLElement>();
  private readonly styleSelect: HTMLSelectElement;
  private chart: IChartApi;
  private series: ISeriesApi<SeriesType>;
  private styled: StyledData;
  private readonly lines: PaneLines;
  readonly priceFormat = new PanePriceFormat();

  symbol = '';
  displayName = '';
  interval: string;
  style: SeriesStyleCode;
  digit = 5;
  private bars: Bar[] = [];
  private hasMore = false;
  private loadMorePending = false;
  private lastLoadMoreBegin: number | null = null;
  private updatedTag = '';
  private live = false;
  private loading = false;
  private scrollEnabled = true;
  private bid = '';
  private ask = '';
  private idleTimer = 0;
  private idleCount = 0;
  private applyingData = false;
  private toolListener: ToolPaneListener | null = null;
  readonly header: HTMLElement;

  constructor(readonly index: number, interval: string, style: SeriesStyleCode, private readonly env: PaneEnvironment) {
    this.interval = interval;
    this.style = style;
    this.element = document.createElement('div');
    this.element.className = 'pane';
    this.element.dataset.pane = String(index);
    this.element.addEventListener('mousedown', () => env.focus(index), true);

    const header = document.createElement('div');
    this.header = header;
    header.className = 'pane-header';
    this.title = document.createElement('span');
    this.title.className = 'pane-title';
    header.appendChild(this.title);
    const intervals = document.createElement('span');
    intervals.className = 'pane-intervals';
    for (const id of INTERVAL_IDS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = id;
      button.dataset.interval = id;
      button.addEventListener('click', () => this.changeInterval(id));
      intervals.appendChild(button);
      this.intervalButtons.set(id, button);
    }
    header.appendChild(intervals);
    this.styleSelect = document.createElement('select');
    this.styleSelect.className = 'pane-style';
    for (const s of OFFERED_STYLES) {
      const option = document.createElement('option');
      option.value = String(s.code);
      option.textContent = s.label;
      this.styleSelect.appendChild(option);
    }
    this.styleSelect.addEventListener('change', () => this.changeStyle(drawnStyleOf(this.styleSelect.value), true));
    header.appendChild(this.styleSelect);
    this.quote = document.createElement('span');
    this.quote.className = 'pane-quote';
    header.appendChild(this.quote);
    const maximise = document.createElement('button');
    maximise.type = 'button';
    maximise.className = 'pane-maximise';
    maximise.textContent = '\u2922';
    maximise.addEventListener('click', () => env.toggleMaximise(index));
    header.appendChild(maximise);
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'pane-close';
    close.textContent = '\u00d7';
    close.addEventListener('click', () => env.remove(index));
    header.appendChild(close);
    this.element.appendChild(header);

    this.plot = document.createElement('div');
    this.plot.className = 'pane-plot';
    this.element.appendChild(this.plot);
    this.layer = document.createElement('div');
    this.layer.className = 'pane-lines';
    this.plot.appendChild(this.layer);
    this.loadingOverlay = document.createElement('div');
    this.loadingOverlay.className = 'pane-loading';
    this.loadingOverlay.textContent = 'Loading\u2026';
    this.plot.appendChild(this.loadingOverlay);
    this.addButton = document.createElement('button');
    this.addButton.type = 'button';
    this.addButton.className = 'pane-add';
    this.addButton.textContent = '+';
    this.addButton.addEventListener('click', () => env.requestAdd(index));
    this.plot.appendChild(this.addButton);

    this.chart = createChart(this.plot, {
      autoSize: true,
      layout: { background: { color: '#131722' }, textColor: '#d1d4dc', attributionLogo: true },
      grid: { vertLines: { color: '#1e222d' }, horzLines: { color: '#1e222d' } },
      timeScale: { timeVisible: true, secondsVisible: false },
    });
    this.series = createStyledSeries(this.chart, style);
    this.applyPriceFormat();
    this.styled = new StyledData(style);
    this.lines = new PaneLines({
      series: () => this.series,
      layer: this.layer,
      axisWidth: () => this.chart.priceScale('right').width(),
      setScrollEnabled: (enabled) => this.setScrollEnabled(enabled),
      post: (m) => this.env.post({ ...m, chartIndex: this.index }),
    });
    this.chart.timeScale().subscribeVisibleLogicalRangeChange((range) => this.onRangeChange(range));
    this.refreshHeader();
  }

  // ---- start and interval ----

  // The page's chart container for this pane is ready; it then asks for its history.
  announce(chartScreen: string, added: boolean, multiChartType: number): void {
    this.post(PaneKey.TV_WIDGET_READY, { chartScreen });
    if (added) {
      this.env.post({ key: PageKey.CHART_ADDED, chartIndex: this.index, value: { multiChartType } });
    }
    this.askHistory(false);
  }

  private askHistory(refresh: boolean): void {
    const row = INTERVALS[this.interval];
    const value: Record<string, unknown> = {
      type: row ? row.type : '1',
      interval: this.interval,
      sym: this.symbol,
      days: row ? row.days : 3,
      groupSize: row ? row.groupSize : 1,
    };
    if (refresh) {
      value.refresh = true;
    }
    this.post(PaneKey.LOAD_HISTORY, value);
    if (this.symbol !== '') {
      this.startIdleWatch();
    }
  }

  changeInterval(interval: string): void {
    if (!INTERVALS[interval] || interval === this.interval) {
      return;
    }
    this.interval = interval;
    this.refreshHeader();
    this.post(PaneKey.CHART_RESOLUTION_CHANGED, interval);
    this.post(PaneKey.CHART_DATE_RANGE_CHANGED, INTERVALS[interval].dateRange);
    this.askHistory(false);
  }

  changeStyle(style: SeriesStyleCode, fromUser: boolean): void {
    if (style !== this.style) {
      this.style = style;
      const range = this.chart.timeScale().getVisibleLogicalRange();
      this.chart.removeSeries(this.series);
      this.series = createStyledSeries(this.chart, style);
      this.applyPriceFormat();
      this.styled = new StyledData(style);
      this.applyingData = true;
      this.series.setData(this.styled.all(this.bars));
      if (range) {
        this.chart.timeScale().setVisibleLogicalRange(range);
      }
      this.applyingData = false;
      this.lines.reattach();
      this.toolListener?.seriesReplaced();
      if (fromUser) {
        this.post(PaneKey.CHART_TYPE_CHANGED, style);
      }
    }
    this.refreshHeader();
  }

  // ---- history ----

  setSymbol(props: NewSymbolProps): void {
    this.stopIdleWatch();
    const sameSeries = props.symbol === this.symbol && props.interval === this.interval;
    const dropped: string[] = [];
    const bars: Bar[] = [];
    for (const raw of props.history) {
      const bar = decodeHistoryBar(raw);
      if (typeof bar === 'string') {
        dropped.push(bar);
        continue;
      }
      const b: Bar = { ...bar, time: Math.floor(bar.time / 1000) };
      const last = bars[bars.length - 1];
      if (last && b.time < last.time) {
        dropped.push('bar out of order');
        continue;
      }
      if (last && b.time === last.time) {
        bars[bars.length - 1] = b;
      } else {
        bars.push(b);
      }
    }

    const previousFirst = this.bars.length > 0 ? this.bars[0].time : null;
    const range = this.chart.timeScale().getVisibleLogicalRange();
    this.symbol = props.symbol;
    this.displayName = props.displayName ?? '';
    if (INTERVALS[props.interval]) {
      this.interval = props.interval;
    }
    this.digit = props.digit;
    this.hasMore = props.hasMore;
    this.updatedTag = props.updatedTag;
    this.live = false;
    this.loadMorePending = false;
    this.changeStyle(drawnStyleOf(props.chart_type), false);
    this.applyPriceFormat();
    this.bars = bars;

    this.applyingData = true;
    this.series.setData(this.styled.all(bars));
    // A longer history of the same series (older bars in front) keeps what the user looks at.
    const shift = sameSeries && previousFirst !== null && range ? this.indexOfTime(previousFirst) : -1;
    if (shift >= 0 && range) {
      this.chart.timeScale().setVisibleLogicalRange({ from: range.from + shift, to: range.to + shift });
    } else {
      this.chart.timeScale().resetTimeScale();
      this.lastLoadMoreBegin = null;
    }
    this.applyingData = false;
    this.refreshHeader();
    this.lines.schedule();
    this.toolListener?.barsReset();

    if (dropped.length > 0) {
      this.env.skipped('setSymbol', `${dropped.length} bar(s) dropped: ${dropped[0]}`, this.index);
    }
    const tag = props.updatedTag;
    this.post(PaneKey.GET_HISTORY_SUCCESS, { symbol: props.symbol, interval: this.interval, updateTag: tag });
    this.post(PaneKey.CHART_DATA_LOADED, { symbol: props.symbol, interval: this.interval });
    afterPaint(() => {
      if (this.updatedTag !== tag || this.live) {
        return;
      }
      this.live = true;
      this.post(PaneKey.SET_SYMBOL_SUCCESS, { symbol: this.symbol, interval: this.interval, updateTag: tag });
    });
  }

  private indexOfTime(time: number): number {
    let lo = 0;
    let hi = this.bars.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const t = this.bars[mid].time;
      if (t === time) return mid;
      if (t < time) lo = mid + 1;
      else hi = mid - 1;
    }
    return -1;
  }

  switchSymbol(symbol: string): void {
    if (symbol === this.symbol) {
      this.startIdleWatch();
      return;
    }
    this.symbol = symbol;
    this.displayName = '';
    this.clearBars();
    this.lines.clear();
    this.refreshHeader();
    this.startIdleWatch();
  }

  resetHistory(): void {
    this.clearBars();
  }

  // The terminal asks the page to take its bars again.
  reloadChart(): void {
    this.askHistory(true);
  }

  private clearBars(): void {
    this.bars = [];
    this.updatedTag = '';
    this.live = false;
    this.hasMore = false;
    this.loadMorePending = false;
    this.lastLoadMoreBegin = null;
    this.applyingData = true;
    this.series.setData([]);
    this.applyingData = false;
    this.toolListener?.barsReset();
  }

  private onRangeChange(range: LogicalRange | null): void {
    if (this.applyingData || !range || !this.hasMore || this.loadMorePending || this.bars.length === 0) {
      return;
    }
    if (range.from > LEFT_EDGE_BARS) {
      return;
    }
    const begin = this.bars[0].time * 1000;
    if (begin === this.lastLoadMoreBegin) {
      return;
    }
    this.loadMorePending = true;
    this.lastLoadMoreBegin = begin;
    this.post(PaneKey.LOAD_MORE, { symbol: this.symbol, interval: this.interval, begin });
  }

  // ---- live bars and quotes ----

  // Applies the bars of the live series; answers how many were taken.
  pushBars(bars: LiveBar[]): number {
    let taken = 0;
    for (const bar of bars) {
      if (!this.live || bar.updatedTag !== this.updatedTag || bar.symbol !== this.symbol || bar.i !== this.interval) {
        continue;
      }
      const ms = this.interval === '1W' ? bar.time - WEEKLY_PUSH_SHIFT_MS : bar.time;
      if (this.upsert({ time: Math.floor(ms / 1000), open: bar.o, high: bar.h, low: bar.l, close: bar.c, volume: bar.volume })) {
        ++taken;
      }
    }
    if (taken > 0) {
      this.post(PaneKey.CHART_TICK_RECEIVED, { symbol: this.symbol, interval: this.interval });
      this.lines.schedule();
    }
    return taken;
  }

  private upsert(bar: Bar): boolean {
    const n = this.bars.length;
    const last = this.bars[n - 1];
    if (!last || bar.time > last.time) {
      this.bars.push(bar);
      this.series.update(this.styled.at(this.bars, n));
      this.toolListener?.barChanged(n);
      return true;
    }
    if (bar.time === last.time) {
      this.bars[n - 1] = bar;
      this.series.update(this.styled.at(this.bars, n - 1));
      this.toolListener?.barChanged(n - 1);
      return true;
    }
    const i = this.indexOfTime(bar.time);
    if (i < 0) {
      return false;
    }
    this.bars[i] = bar;
    this.applyingData = true;
    this.series.setData(this.styled.all(this.bars));
    this.applyingData = false;
    this.toolListener?.barChanged(i);
    return true;
  }

  // The quote moves the last price (a new bucket of an intraday interval opens a bar).
  pushQuote(quote: QuoteBar): boolean {
    if (quote.symbol !== this.symbol || (quote.i !== null && quote.i !== this.interval) || this.bars.length === 0) {
      return false;
    }
    const price = quotePrice(quote, pageOptions.priceMode);
    if (price === null || !Number.isFinite(price) || price <= 0) {
      return false;
    }
    const last = this.bars[this.bars.length - 1];
    const seconds = INTERVALS[this.interval]?.seconds ?? 0;
    const t = Math.floor(quote.time / 1000);
    if (isIntradayInterval(this.interval) && seconds > 0 && t >= last.time + seconds) {
      const start = t - (t % seconds);
      this.upsert({ time: start, open: price, high: price, low: price, close: price, volume: 0 });
    } else {
      this.upsert({ ...last, close: price, high: Math.max(last.high, price), low: Math.min(last.low, price) });
    }
    this.post(PaneKey.CHART_DATA_LOADED, { symbol: this.symbol, interval: this.interval });
    this.lines.schedule();
    return true;
  }

  setABPrice(price: ABPrice): void {
    if (price.symbol !== this.symbol) {
      return;
    }
    this.bid = formatPriceText(price.b, price.digit);
    this.ask = formatPriceText(price.a, price.digit);
    this.refreshHeader();
  }

  setDisplayName(symbol: string, displayName: string): void {
    if (symbol === this.symbol) {
      this.displayName = displayName;
      this.refreshHeader();
    }
  }

  toolPane(): ToolPane {
    return {
      index: this.index,
      symbol: () => this.symbol,
      interval: () => this.interval,
      style: () => this.style,
      chart: this.chart,
      series: () => this.series,
      bars: () => this.bars,
      digit: () => this.digit,
      priceFormat: () => this.priceFormat.format(this.digit),
      element: this.element,
      plot: this.plot,
      header: this.header,
      setScrollEnabled: (enabled) => this.setScrollEnabled(enabled),
      listen: (listener) => {
        this.toolListener = listener;
      },
    };
  }

  // ---- lines ----
  get tradeLines(): PaneLines {
    return this.lines;
  }

  // ---- loading, idle ----

  setLoading(show: boolean): void {
    this.loading = show;
    this.loadingOverlay.classList.toggle('shown', show);
  }

  private startIdleWatch(): void {
    this.stopIdleWatch();
    this.idleCount = 0;
    const tick = (): void => {
      this.idleCount += 1;
      this.env.post({
        key: PageKey.CHART_ERROR,
        chartIndex: this.index,
        value: {
          code: ErrorCode.SET_SYMBOL_IDLE,
          detail: `no history for ${this.symbol} (${this.interval}) after ${this.idleCount} report(s)`,
          count: this.idleCount,
        },
      });
      this.idleTimer = this.idleCount < IDLE_REPORT_LIMIT ? window.setTimeout(tick, this.env.idleMs()) : 0;
    };
    this.idleTimer = window.setTimeout(tick, this.env.idleMs());
  }

  private stopIdleWatch(): void {
    if (this.idleTimer) {
      window.clearTimeout(this.idleTimer);
      this.idleTimer = 0;
    }
  }

  // ---- removal ----

  // The pane goes back to an empty cell (its chart stays for the next symbol).
  makeEmpty(): void {
    this.stopIdleWatch();
    this.symbol = '';
    this.displayName = '';
    this.bid = '';
    this.ask = '';
    this.clearBars();
    this.lines.clear();
    this.setLoading(false);
    this.refreshHeader();
  }

  destroy(): void {
    this.toolListener?.destroyed();
    this.toolListener = null;
    this.stopIdleWatch();
    this.lines.clear();
    this.chart.remove();
    this.element.remove();
  }

  setFocused(focused: boolean): void {
    this.element.classList.toggle('focused', focused);
  }

  private applyPriceFormat(): void {
    this.series.applyOptions({ priceFormat: this.priceFormat.format(this.digit) });
  }

  // The price labels as drawn, for the page's inspector: the axis tick labels, the last price's
  // label, and the crosshair's label once the crosshair is put at a price.
  priceLabels(crosshairAt: number | null): { digit: number; axis: string[]; last: string | null; crosshair: string | null } {
    const step = 1 / 10 ** this.digit;
    const last = this.series.dataByIndex(this.bars.length - 1) as { close?: number; value?: number } | null;
    const lastPrice = last ? (last.close ?? last.value ?? null) : null;
    return {
      digit: this.digit,
      axis: [...this.priceFormat.ticks],
      last: lastPrice === null ? null : (this.priceFormat.printedNear(lastPrice, 0)?.text ?? null),
      crosshair: crosshairAt === null ? null : (this.priceFormat.printedNear(crosshairAt, step / 2)?.text ?? null),
    };
  }

  // Puts the crosshair at a price over the last bar, as the pointer would.
  moveCrosshair(price: number): boolean {
    const last = this.bars[this.bars.length - 1];
    if (!last) {
      return false;
    }
    this.chart.setCrosshairPosition(price, last.time as UTCTimestamp, this.series);
    return true;
  }

  private setScrollEnabled(enabled: boolean): void {
    this.scrollEnabled = enabled;
    this.chart.applyOptions({ handleScroll: enabled, handleScale: enabled });
  }

  private refreshHeader(): void {
    this.title.textContent = this.displayName || this.symbol;
    for (const [id, button] of this.intervalButtons) {
      button.classList.toggle('active', id === this.interval);
    }
    this.styleSelect.value = String(this.style);
    this.quote.textContent = this.bid || this.ask ? `${this.bid} / ${this.ask}` : '';
    this.element.classList.toggle('empty', this.symbol === '');
  }

  private post(key: string, value: unknown): void {
    this.env.post({ key, chartIndex: this.index, value });
  }

  snapshot(): PaneSnapshot {
    const ts = this.chart.timeScale();
    const timeRange = ts.getVisibleRange();
    const box = this.element.getBoundingClientRect();
    const plot = this.plot.getBoundingClientRect();
    return {
      index: this.index,
      symbol: this.symbol,
      displayName: this.displayName,
      interval: this.interval,
      style: this.style,
      bars: this.bars.length,
      firstBar: this.bars[0] ?? null,
      lastBar: this.bars[this.bars.length - 1] ?? null,
      lastPoint: this.bars.length > 0 ? this.series.dataByIndex(this.bars.length - 1) : null,
      hasMore: this.hasMore,
      loadMorePending: this.loadMorePending,
      updatedTag: this.updatedTag,
      live: this.live,
      loading: this.loading,
      empty: this.symbol === '',
      logicalRange: ts.getVisibleLogicalRange(),
      timeRange: timeRange ? { from: timeRange.from as UTCTimestamp, to: timeRange.to as UTCTimestamp } : null,
      askPrice: this.lines.askPrice(),
      bid: this.bid,
      ask: this.ask,
      idleCount: this.idleCount,
      scrollEnabled: this.scrollEnabled,
      lines: this.lines.snapshot(),
      box: { left: box.left, top: box.top, width: box.width, height: box.height },
      plotBox: { left: plot.left, top: plot.top, width: plot.width, height: plot.height },
    };
  }

  // Scrolls the view by a number of bars (negative: towards older bars); for the page's inspector.
  scrollBars(bars: number): void {
    const ts = this.chart.timeScale();
    ts.scrollToPosition(ts.scrollPosition() + bars, false);
  }
}

// The price a quote moves the last bar to: the bid, the ask, or their mean, as the price mode
// says; the bid when the mode's price is missing.
function quotePrice(quote: QuoteBar, mode: string): number | null {
  if (mode === 'a' && quote.a !== null) {
    return quote.a;
  }
  if (mode === 'ab' && quote.a !== null && quote.b !== null) {
    return (quote.a + quote.b) / 2;
  }
  return quote.b;
}

// Runs once the chart has drawn what was just set: the library draws in the animation frame it
// asked for when the data changed, before this later request runs in the same frame. A timer
// covers pages that draw no frames (hidden).
function afterPaint(run: () => void): void {
  let done = false;
  const once = (): void => {
    if (!done) {
      done = true;
      run();
    }
  };
  requestAnimationFrame(once);
  window.setTimeout(once, 250);
}
