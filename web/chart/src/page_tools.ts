// The chart tools on the page: the page functions of the tools (drawings, indicators, zoom,
// language, theme, time zones, price modes, settings, element visibility), the tools of every
// pane, and the page bar's market-watch, full-screen and time-zone controls. Outside input that
// cannot be used is reported as CHART_ERROR and changes nothing.
import type { IChartApi } from 'lightweight-charts';
import { PageMessage, postToTerminal } from './channel';
import type { PageCall } from './page_functions';
import { logicalOfTime as logicalIndex } from './drawing_layer';
import { PaneTools } from './pane_tools';
import { ErrorCode, PageKey } from './protocol';
import { SeriesStyleCode } from './protocol';
import { seriesColors, styleColorOptions } from './series';
import { ToolFunctionName, ToolPane, onToolPaneCreated, pageOptions, registerToolHook } from './tool_hooks';
import { DrawingSaveScheduler, DrawingStore, parseDrawings, Shape } from './tools/drawings';
import { PageLang, StringKey, htmlLang, isRightToLeft, parseLang, text } from './tools/i18n';
import { StudyConfig, decodeHandleIndicator, decodeSaveStudyToLocal } from './tools/indicators';
import { Result } from './tools/result';
import {
  DEFAULT_GLOBAL_SETTINGS,
  GlobalSettings,
  PaneSettings,
  parseChartSettings,
  parsePriceMode,
  parseSplitTimezone,
  savedChartSettingsMessage,
} from './tools/settings';
import { ChartTheme, DEFAULT_COLORS, PriceColorMode, parsePriceColorMode, parseThemePayload, priceColors, themeChangedMessage } from './tools/theme';
import { ChartZone, TR_TIMEZONES, fixedOffsetZone, isIntradayInterval, openZone, zoneChangedMessage } from './tools/timezones';
import { decodeElementVisible, decodeZoom, fullChartMessage, marketWatchMessage, parseLeftToolbarParam, zoomRange } from './tools/toolbar';

// The page's own colours before any theme arrives (the page core's).
const START_COLORS = {
  background: '#131722',
  text: '#d1d4dc',
  grid: '#1e222d',
};

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (n: number): string => String(n).padStart(2, '0');

export class PageTools {
  readonly store: DrawingStore;
  readonly scheduler: DrawingSaveScheduler;
  readonly panes = new Map<number, PaneTools>();
  lang: PageLang = 'en';
  theme: ChartTheme | null = null;
  priceColorMode: PriceColorMode = 'follow';
  zone: ChartZone | null = null;
  splitTimezone = 0;
  globalSettings: GlobalSettings = { ...DEFAULT_GLOBAL_SETTINGS };
  fullScreen = false;
  readonly hidden = new Set<string>();
  // Studies kept by saveStudyToLocal, by pane index, for a later load without data.
  readonly savedStudies = new Map<number, StudyConfig[]>();
  private readonly leftToolbar: boolean[];
  private zoneSelect: HTMLSelectElement | null = null;
  // Settings of panes the layout does not show yet, for when it does.
  private storedPaneSettings: (PaneSettings | null)[] = [];

  // options.drawingToolbar: whether the panes offer their drawing toolbar (a small chart does not).
  constructor(search: string, private readonly options: { drawingToolbar: boolean }) {
    const params = new URLSearchParams(search);
    this.scheduler = new DrawingSaveScheduler((m) => this.post(m));
    this.store = new DrawingStore((symbol, shapes) => this.scheduler.changed(symbol, shapes));
    this.leftToolbar = parseLeftToolbarParam(params.get('left_toolbar'));
    const lang = parseLang(params.get('lang') ?? 'en');
    if (lang.ok) {
      this.lang = lang.value;
    }
    const mode = parsePriceColorMode(params.get('price_color_mode'));
    if (mode.ok) {
      this.priceColorMode = mode.value;
    }
    const priceMode = parsePriceMode(params.get('price_mode'));
    if (priceMode.ok) {
      pageOptions.priceMode = priceMode.value;
    }
    const split = parseSplitTimezone(params.get('split_timezone'));
    if (split.ok) {
      this.splitTimezone = split.value;
    }
    const minutes = Number(params.get('timezone'));
    const pinned = params.get('timezone_id');
    const opened = pinned ? openZone(pinned) : null;
    if (opened?.ok) {
      this.zone = opened.value;
    } else if (params.has('timezone') && Number.isInteger(minutes)) {
      this.zone = fixedOffsetZone(minutes);
    }
    const themeText = params.get('chart_theme');
    if (themeText) {
      const theme = parseThemePayload(themeText);
      if (theme.ok) {
        this.theme = theme.value;
      }
    }
    onToolPaneCreated((pane) => this.addPane(pane));
    this.register();
    document.addEventListener('keydown', this.onKey, true);
  }

  // After the layout made its panes: the colours and language of the start.
  start(): void {
    this.applyColors();
    this.applyLang();
  }

  // The page bar's controls: market watch, time zone, full screen.
  attachPageBar(bar: HTMLElement): void {
    const marketWatch = this.barButton('page-market-watch', '\u2630', 'market_watch', () => {
      const collapse = document.body.dataset.marketWatch !== 'collapsed';
      this.post(marketWatchMessage(collapse));
    });
    const select = document.createElement('select');
    select.className = 'zone-select';
    this.translate(select, 'time_zone', 'title');
    for (const entry of TR_TIMEZONES) {
      const option = document.createElement('option');
      option.value = entry.id;
      option.textContent = entry.title;
      select.appendChild(option);
    }
    select.addEventListener('change', () => this.pickZone(select.value));
    this.zoneSelect = select;
    this.showZone();
    const fullScreen = this.barButton('page-full-screen', '\u26f6', 'full_screen', () => this.setFullScreen(!this.fullScreen));
    const spacer = document.createElement('span');
    spacer.className = 'layout-spacer';
    bar.append(spacer, select, marketWatch, fullScreen);
    this.applyLang();
  }

  // ---- panes

  private addPane(pane: ToolPane): void {
    const tools = new PaneTools(
      pane,
      {
        store: this.store,
        post: (m) => this.post(m),
        drawingColor: () => this.colors().accent,
        priceColors: () => ({ up: seriesColors.up, down: seriesColors.down }),
        globalSettings: () => this.globalSettings,
        settingsChanged: (index, settings, global) => {
          this.globalSettings = { ...global };
          this.panes.get(index)?.applySettings(settings, global);
          for (const [i, other] of this.panes) {
            if (i !== index) other.applySettings(other.settings, global);
          }
          this.post(savedChartSettingsMessage(index, settings, global));
        },
        redrawSymbol: (symbol) => this.redrawSymbol(symbol),
        translate: (element, key, attribute) => this.translate(element, key, attribute),
      },
      this.leftToolbar[pane.index] ?? true,
      this.options.drawingToolbar,
    );
    this.panes.set(pane.index, tools);
    pane.listen({
      barsReset: () => tools.barsReset(),
      barChanged: (index) => tools.barChanged(index),
      seriesReplaced: () => {
        tools.seriesReplaced();
        this.applyColorsTo(tools.pane);
      },
      destroyed: () => {
        tools.destroyed();
        if (this.panes.get(pane.index) === tools) this.panes.delete(pane.index);
      },
    });
    this.applyColorsTo(pane);
    this.applyTimeFormat(pane.chart, pane);
    tools.applySettings(this.storedPaneSettings[pane.index] ?? tools.settings, this.globalSettings);
    for (const selector of this.hidden) {
      this.setVisible(selector, false);
    }
  }

  redrawSymbol(symbol: string): void {
    for (const tools of this.panes.values()) {
      if (tools.pane.symbol() === symbol) {
        tools.primitive.redraw();
      }
    }
  }

  // ---- page functions

  private register(): void {
    const hook = (name: ToolFunctionName, run: (call: PageCall, arg: unknown) => Result<unknown> | void): void => {
      registerToolHook(name, (call) => {
        const outcome = run(call, call.args[0]);
        if (outcome && !outcome.ok) {
          this.refuse(call, outcome.error);
        }
      });
    };
    hook('setDrawings', (_call, arg) => {
      const drawings = parseDrawings(arg);
      if (drawings.ok) {
        this.store.restore(drawings.value.symbol, drawings.value.shapes);
        this.redrawSymbol(drawings.value.symbol);
      }
      return drawings;
    });
    hook('flushDrawings', () => this.scheduler.flush());
    hook('handleIndicator', (call, arg) => {
      const tools = this.paneOf(call);
      if (!tools) return this.noPane(call);
      const value = decodeHandleIndicator(arg);
      if (!value.ok) {
        // a load without data takes what saveStudyToLocal kept
        const saved = this.savedStudies.get(tools.pane.index);
        const type = typeof arg === 'object' && arg !== null ? (arg as { type?: unknown }).type : undefined;
        if (type === 'load' && saved && (arg as { data?: unknown }).data === undefined) {
          tools.setStudies(saved);
          return undefined;
        }
        return value;
      }
      if (value.value.type !== 'load') {
        return { ok: false, error: `handleIndicator type ${JSON.stringify(value.value.type)} is not known` };
      }
      tools.setStudies(value.value.studies);
      return value;
    });
    hook('saveStudyToLocal', (_call, arg) => {
      const value = decodeSaveStudyToLocal(arg);
      if (value.ok) {
        this.savedStudies.set(value.value.idx, value.value.studies);
      }
      return value;
    });
    hook('handleZoom', (call, arg) => {
      const tools = this.paneOf(call);
      if (!tools) return this.noPane(call);
      const direction = decodeZoom(arg);
      if (direction.ok) {
        const ts = tools.pane.chart.timeScale();
        const range = ts.getVisibleLogicalRange();
        if (range) {
          ts.setVisibleLogicalRange(zoomRange({ from: range.from, to: range.to }, direction.value));
        }
      }
      return direction;
    });
    hook('changeLang', (_call, arg) => {
      const lang = parseLang(arg);
      if (lang.ok) {
        this.lang = lang.value;
        this.applyLang();
        this.post({ key: PageKey.CHART_LANGUAGE_CHANGED, value: { lang: this.lang } });
      }
      return lang;
    });
    hook('applyThemeTokens', (_call, arg) => {
      const theme = parseThemePayload(arg);
      if (theme.ok) {
        this.theme = theme.value;
        this.applyColors();
        this.post(themeChangedMessage(this.lang));
      }
      return theme;
    });
    hook('setPriceColorMode', (_call, arg) => {
      const mode = parsePriceColorMode(arg);
      if (mode.ok) {
        this.priceColorMode = mode.value;
        this.applyColors();
      }
      return mode;
    });
    hook('changeLocalTimeZone', (_call, arg) => {
      const zone = openZone(arg);
      if (zone.ok) {
        this.setZone(zone.value);
      }
      return zone;
    });
    hook('changeSplitTimezone', (_call, arg) => {
      const split = parseSplitTimezone(arg);
      if (split.ok) {
        this.splitTimezone = split.value;
      }
      return split;
    });
    hook('setPriceMode', (_call, arg) => {
      const mode = parsePriceMode(arg);
      if (mode.ok) {
        pageOptions.priceMode = mode.value;
      }
      return mode;
    });
    hook('setChartSettings', (_call, arg) => {
      const settings = parseChartSettings(arg);
      if (settings.ok) {
        if (settings.value.global) {
          this.globalSettings = settings.value.global;
        }
        for (const [index, tools] of this.panes) {
          tools.applySettings(settings.value.panes[index] ?? tools.settings, this.globalSettings);
        }
        this.storedPaneSettings = settings.value.panes;
      }
      return settings;
    });
    hook('changeElementVisible', (call) => {
      const value = decodeElementVisible(call.args);
      if (!value.ok) {
        return value;
      }
      try {
        document.querySelector(value.value.selector);
      } catch {
        return { ok: false, error: `changeElementVisible: ${JSON.stringify(value.value.selector)} is not a selector` };
      }
      if (value.value.visible) {
        this.hidden.delete(value.value.selector);
      } else {
        this.hidden.add(value.value.selector);
      }
      this.setVisible(value.value.selector, value.value.visible);
      return value;
    });
  }

  private paneOf(call: PageCall): PaneTools | undefined {
    return call.chartIndex === null ? undefined : this.panes.get(call.chartIndex);
  }

  private noPane(call: PageCall): Result<never> {
    return { ok: false, error: call.chartIndex === null ? 'no chartIndex' : `no chart ${call.chartIndex} in this layout` };
  }

  private refuse(call: PageCall, error: string): void {
    const message: PageMessage = { key: PageKey.CHART_ERROR, value: { code: ErrorCode.BAD_ARGUMENT, detail: `${call.name}: ${error}` } };
    if (call.chartIndex !== null) {
      message.chartIndex = call.chartIndex;
    }
    this.post(message);
  }

  private post(message: PageMessage): void {
    postToTerminal(message);
  }

  // ---- theme and colours

  colors(): ChartTheme['colors'] {
    return this.theme ? this.theme.colors : DEFAULT_COLORS.dark;
  }

  private applyColors(): void {
    if (this.theme) {
      const { up, down } = priceColors(this.theme, this.priceColorMode);
      seriesColors.up = up;
      seriesColors.down = down;
      seriesColors.line = this.theme.colors.line;
      seriesColors.areaTop = this.theme.colors.areaTop;
      seriesColors.areaBottom = this.theme.colors.areaBottom;
    } else {
      const base: ChartTheme = { skinName: '', baseTheme: 'dark', colors: DEFAULT_COLORS.dark };
      const { up, down } = priceColors(base, this.priceColorMode);
      seriesColors.up = up;
      seriesColors.down = down;
    }
    for (const tools of this.panes.values()) {
      this.applyColorsTo(tools.pane);
      tools.studies.barsReset();
      tools.primitive.redraw();
    }
    document.body.dataset.theme = this.theme?.baseTheme ?? 'dark';
    if (this.theme) {
      document.body.style.background = this.theme.colors.background;
      document.body.style.color = this.theme.colors.text;
    }
  }

  private applyColorsTo(pane: ToolPane): void {
    if (this.theme) {
      const c = this.theme.colors;
      pane.chart.applyOptions({
        layout: { background: { color: c.background }, textColor: c.text },
        grid: { vertLines: { color: c.grid }, horzLines: { color: c.grid } },
        crosshair: { vertLine: { color: c.crosshair }, horzLine: { color: c.crosshair } },
        rightPriceScale: { borderColor: c.border },
        timeScale: { borderColor: c.border },
      });
      pane.element.style.background = c.background;
    } else {
      pane.chart.applyOptions({
        layout: { background: { color: START_COLORS.background }, textColor: START_COLORS.text },
        grid: { vertLines: { color: START_COLORS.grid }, horzLines: { color: START_COLORS.grid } },
      });
    }
    pane.series().applyOptions(styleColorOptions(pane.style() as SeriesStyleCode));
  }

  // ---- language

  translate(element: HTMLElement, key: StringKey, attribute?: 'title'): void {
    element.dataset.i18n = key;
    if (attribute) {
      element.dataset.i18nAttr = attribute;
      element.title = text(this.lang, key);
    } else {
      element.textContent = text(this.lang, key);
    }
  }

  private applyLang(): void {
    const root = document.documentElement;
    root.lang = htmlLang(this.lang);
    root.dir = isRightToLeft(this.lang) ? 'rtl' : 'ltr';
    document.querySelectorAll<HTMLElement>('[data-i18n]').forEach((element) => {
      this.translate(element, element.dataset.i18n as StringKey, element.dataset.i18nAttr === 'title' ? 'title' : undefined);
    });
    document.querySelectorAll<HTMLElement>('.pane-loading').forEach((element) => {
      element.textContent = text(this.lang, 'loading');
    });
  }

  // ---- time zones

  private setZone(zone: ChartZone): void {
    this.zone = zone;
    for (const tools of this.panes.values()) {
      this.applyTimeFormat(tools.pane.chart, tools.pane);
    }
    this.showZone();
  }

  private showZone(): void {
    if (this.zoneSelect) {
      const id = this.zone?.id ?? '';
      this.zoneSelect.value = TR_TIMEZONES.some((z) => z.id === id) ? id : '';
    }
  }

  // A zone the user picks from the page's list.
  pickZone(id: string): void {
    const zone = openZone(id);
    if (!zone.ok || !TR_TIMEZONES.some((z) => z.id === id)) {
      this.post({ key: PageKey.CHART_ERROR, value: { code: ErrorCode.BAD_ARGUMENT, detail: `time zone: ${zone.ok ? id : zone.error}` } });
      this.showZone();
      return;
    }
    this.setZone(zone.value);
    this.post(zoneChangedMessage(id, this.lang));
  }

  // The wall-clock time of a bar in the page's zone, in seconds to read as UTC; bars of a day
  // or longer are not shifted.
  wallClock(utc: number, interval: string): number {
    return this.zone && isIntradayInterval(interval) ? utc + this.zone.offsetAt(utc) : utc;
  }

  private applyTimeFormat(chart: IChartApi, pane: ToolPane): void {
    const wall = (time: unknown): Date => new Date(this.wallClock(Number(time), pane.interval()) * 1000);
    chart.applyOptions({
      localization: {
        timeFormatter: (time: unknown) => {
          const d = wall(time);
          const date = `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
          return isIntradayInterval(pane.interval()) ? `${date} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}` : date;
        },
      },
      timeScale: {
        tickMarkFormatter: (time: unknown, type: number) => {
          const d = wall(time);
          switch (type) {
            case 0:
              return String(d.getUTCFullYear());
            case 1:
              return MONTHS[d.getUTCMonth()];
            case 2:
              return String(d.getUTCDate());
            case 4:
              return `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
            default:
              return `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
          }
        },
      },
    });
  }

  // ---- toolbar

  setFullScreen(on: boolean): void {
    if (on === this.fullScreen) {
      return;
    }
    this.fullScreen = on;
    document.body.classList.toggle('full-chart', on);
    const b = document.querySelector<HTMLElement>('.page-full-screen');
    if (b) this.translate(b, on ? 'exit_full_screen' : 'full_screen', 'title');
    this.post(fullChartMessage(on));
  }

  private onKey = (e: KeyboardEvent): void => {
    if (e.key === 'Escape' && this.fullScreen) {
      this.setFullScreen(false);
      return;
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT')) {
        return;
      }
      for (const tools of this.panes.values()) {
        if (tools.deleteSelected()) {
          e.preventDefault();
        }
      }
    }
  };

  private barButton(className: string, label: string, key: StringKey, onClick: () => void): HTMLButtonElement {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = label;
    this.translate(b, key, 'title');
    b.addEventListener('click', onClick);
    return b;
  }

  private setVisible(selector: string, visible: boolean): void {
    document.querySelectorAll<HTMLElement>(selector).forEach((element) => element.classList.toggle('tool-hidden', !visible));
  }

  // ---- for the page's inspector

  snapshot(): Record<string, unknown> {
    return {
      lang: this.lang,
      dir: document.documentElement.dir,
      theme: this.theme,
      priceColorMode: this.priceColorMode,
      colors: { ...seriesColors },
      zone: this.zone?.id ?? null,
      splitTimezone: this.splitTimezone,
      priceMode: pageOptions.priceMode,
      globalSettings: this.globalSettings,
      fullScreen: this.fullScreen,
      hidden: [...this.hidden],
      pendingDrawings: this.scheduler.pendingSymbols,
    };
  }

  paneSnapshot(index: number): Record<string, unknown> | null {
    const tools = this.panes.get(index);
    if (!tools) {
      return null;
    }
    const symbol = tools.pane.symbol();
    return {
      tool: tools.tool,
      leftToolbar: tools.leftToolbarVisible,
      settings: tools.settings,
      shapes: this.store.shapes(symbol),
      selected: this.store.selected(symbol),
      hover: tools.hover,
      studies: tools.studies.studies,
      chartPanes: tools.pane.chart.panes().length,
      background: (tools.pane.chart.options().layout.background as { color?: string }).color ?? null,
      grid: tools.pane.chart.options().grid.vertLines.color,
      gridVisible: tools.pane.chart.options().grid.vertLines.visible,
      priceScaleMode: tools.pane.chart.priceScale('right').options().mode,
      crosshairMode: tools.pane.chart.options().crosshair.mode,
    };
  }

  // Where a shape's anchors are on screen (page coordinates), for tests that use the pointer.
  shapeScreen(index: number, id: string): { x: number; y: number }[] | null {
    const tools = this.panes.get(index);
    const shape = tools ? this.store.shapes(tools.pane.symbol()).find((s: Shape) => s.id === id) : undefined;
    if (!tools || !shape) {
      return null;
    }
    const rect = tools.pane.plot.getBoundingClientRect();
    const bars = tools.pane.bars();
    const ts = tools.pane.chart.timeScale();
    return shape.points.map((p) => {
      const logical = logicalIndex(bars, p.time);
      const x = logical === null ? null : ts.logicalToCoordinate(logical as never);
      const y = tools.pane.series().priceToCoordinate(p.price);
      return { x: rect.left + (x ?? 0), y: rect.top + (y ?? 0) };
    });
  }

  timeLabels(index: number, utc: number): { tick: string | null; crosshair: string } | null {
    const tools = this.panes.get(index);
    if (!tools) {
      return null;
    }
    const options = tools.pane.chart.options();
    const timeScale = options.timeScale as { tickMarkFormatter?: (time: number, type: number, locale: string) => string | null };
    const tick = timeScale.tickMarkFormatter?.(utc, 3, 'en') ?? null;
    const crosshair = options.localization.timeFormatter?.(utc as never) ?? '';
    return { tick, crosshair };
  }
}
