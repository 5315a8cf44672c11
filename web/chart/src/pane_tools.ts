// The tools of one pane: its drawings with the pointer (draw, select, move, delete), its studies,
// the left drawing toolbar, the date range, the indicator menu and the chart settings pop-up.
import { CrosshairMode, PriceScaleMode } from 'lightweight-charts';
import type { PageMessage } from './channel';
import { DrawingPrimitive, anchorAt, paneCoordinates } from './drawing_layer';
import { StudyView } from './study_view';
import type { ToolPane } from './tool_hooks';
import { Anchor, ANCHOR_COUNT, DrawingStore, Shape, ShapeType, SHAPE_TYPES, hitTest } from './tools/drawings';
import { StringKey } from './tools/i18n';
import { STUDY_TYPES, StudyConfig, StudyType, savedIndicatorMessage, studyConfig } from './tools/indicators';
import { GlobalSettings, PaneSettings, DEFAULT_PANE_SETTINGS } from './tools/settings';
import { DATE_RANGES, dateRangeMessage, leftToolbarMessage } from './tools/toolbar';

export type Tool = 'cursor' | ShapeType;

// What the pane's tools share with the page.
export interface PaneToolsHost {
  store: DrawingStore;
  post(message: PageMessage): void;
  drawingColor(): string;
  priceColors(): { up: string; down: string };
  globalSettings(): GlobalSettings;
  // A pane's settings changed by the user: applied everywhere it matters, then saved.
  settingsChanged(index: number, settings: PaneSettings, global: GlobalSettings): void;
  // Every pane showing the symbol draws its shapes again.
  redrawSymbol(symbol: string): void;
  translate(element: HTMLElement, key: StringKey, attribute?: 'title'): void;
}

const TOOL_LABELS: ReadonlyArray<{ tool: Tool; label: string; key?: StringKey }> = [
  { tool: 'cursor', label: '\u2196' },
  { tool: 'trend_line', label: '\u2571', key: 'trend_line' },
  { tool: 'horizontal_line', label: '\u2015', key: 'horizontal_line' },
  { tool: 'vertical_line', label: '\u2502', key: 'vertical_line' },
  { tool: 'rectangle', label: '\u25ad', key: 'rectangle' },
  { tool: 'fib_retracement', label: 'F', key: 'fib_retracement' },
];

// A press and release closer than this (pixels) is a click: a two-point shape then waits for a
// second click.
const CLICK_SLOP = 4;

export class PaneTools {
  readonly primitive: DrawingPrimitive;
  readonly studies: StudyView;
  tool: Tool = 'cursor';
  settings: PaneSettings = { ...DEFAULT_PANE_SETTINGS };
  leftToolbarVisible: boolean;
  private pending: { type: ShapeType; start: Anchor; end: Anchor; x: number; y: number } | null = null;
  private drag: { id: string; part: 'body' | number; last: Anchor } | null = null;
  private creating = false;
  private readonly drawBar: HTMLElement;
  private readonly indicatorSelect: HTMLSelectElement;
  private readonly rangeSelect: HTMLSelectElement;
  private readonly settingsPanel: HTMLElement;
  private attachedTo: unknown = null;
  // The shape under the pointer (the pointer shows it can be taken), or null.
  hover: string | null = null;

  // drawingToolbar: whether the pane offers the drawing toolbar at all; without it the pane has
  // neither the toolbar nor its switch, whatever the stored visibility says.
  constructor(
    readonly pane: ToolPane,
    private readonly host: PaneToolsHost,
    leftToolbarVisible: boolean,
    private readonly drawingToolbar = true,
  ) {
    this.leftToolbarVisible = leftToolbarVisible && drawingToolbar;
    this.primitive = new DrawingPrimitive(pane, {
      shapes: () => host.store.shapes(pane.symbol()),
      selected: () => host.store.selected(pane.symbol()),
      preview: () => this.previewShape(),
      color: () => host.drawingColor(),
    });
    this.studies = new StudyView(pane, () => host.priceColors());
    this.attachPrimitive();

    // Header: left toolbar switch, date range, indicators, settings button.
    const header = pane.header;
    const before = header.querySelector('.pane-quote');
    if (drawingToolbar) {
      const toggle = button('pane-left-toolbar', '\u270e', () => this.setLeftToolbar(!this.leftToolbarVisible, true));
      host.translate(toggle, 'drawings', 'title');
      header.insertBefore(toggle, header.firstChild);
    }

    this.rangeSelect = document.createElement('select');
    this.rangeSelect.className = 'pane-range';
    for (const range of Object.keys(DATE_RANGES)) {
      const option = document.createElement('option');
      option.value = range;
      option.textContent = range;
      this.rangeSelect.appendChild(option);
    }
    this.rangeSelect.value = '';
    host.translate(this.rangeSelect, 'date_range', 'title');
    this.rangeSelect.addEventListener('change', () => this.changeDateRange(this.rangeSelect.value));
    header.insertBefore(this.rangeSelect, before);

    this.indicatorSelect = document.createElement('select');
    this.indicatorSelect.className = 'pane-indicators';
    this.indicatorSelect.addEventListener('change', () => {
      const type = STUDY_TYPES.find((t) => t === this.indicatorSelect.value);
      this.indicatorSelect.value = '';
      if (type) {
        this.toggleStudy(type);
      }
    });
    header.insertBefore(this.indicatorSelect, before);
    this.refreshIndicatorMenu();

    const settingsButton = button('price-axis-stub-3MoqVLRB-', '\u2699', () => this.toggleSettingsPanel());
    host.translate(settingsButton, 'settings', 'title');
    header.insertBefore(settingsButton, before);

    // The left toolbar of drawing tools.
    this.drawBar = document.createElement('div');
    this.drawBar.className = 'pane-drawbar';
    for (const t of TOOL_LABELS) {
      const b = button('', t.label, () => this.setTool(t.tool));
      b.dataset.tool = t.tool;
      if (t.key) host.translate(b, t.key, 'title');
      this.drawBar.appendChild(b);
    }
    const remove = button('', '\u232b', () => this.deleteSelected());
    remove.dataset.tool = 'delete';
    host.translate(remove, 'delete', 'title');
    this.drawBar.appendChild(remove);
    if (drawingToolbar) {
      pane.element.appendChild(this.drawBar);
    }

    this.settingsPanel = this.buildSettingsPanel();
    pane.element.appendChild(this.settingsPanel);

    pane.plot.addEventListener('mousedown', this.onMouseDown, true);
    pane.plot.addEventListener('mousemove', this.onHover);
    this.setLeftToolbar(this.leftToolbarVisible, false);
    this.setTool('cursor');
  }

  // ---- the pane's events

  barsReset(): void {
    this.pending = null;
    this.drag = null;
    this.studies.barsReset();
    this.primitive.redraw();
  }

  barChanged(index: number): void {
    this.studies.barChanged(index);
  }

  seriesReplaced(): void {
    this.attachPrimitive();
  }

  destroyed(): void {
    this.endPointer();
    this.studies.destroy();
  }

  private attachPrimitive(): void {
    const series = this.pane.series();
    if (this.attachedTo !== series) {
      series.attachPrimitive(this.primitive);
      this.attachedTo = series;
    }
  }

  // ---- studies

  setStudies(configs: readonly StudyConfig[]): void {
    this.studies.set(configs);
    this.refreshIndicatorMenu();
  }

  // The user adds a study (defaults) or removes it; the pane's configuration is posted.
  toggleStudy(type: StudyType): void {
    const present = this.studies.studies;
    const next = present.some((s) => s.type === type) ? present.filter((s) => s.type !== type) : [...present, studyConfig(type)];
    this.setStudies(next);
    this.host.post(savedIndicatorMessage(this.pane.index, this.studies.studies));
  }

  private refreshIndicatorMenu(): void {
    const select = this.indicatorSelect;
    select.textContent = '';
    const placeholder = document.createElement('option');
    placeholder.value = '';
    placeholder.dataset.i18n = 'indicators';
    this.host.translate(placeholder, 'indicators');
    select.appendChild(placeholder);
    for (const type of STUDY_TYPES) {
      const option = document.createElement('option');
      option.value = type;
      option.textContent = (this.studies.studies.some((s) => s.type === type) ? '\u2713 ' : '') + type;
      select.appendChild(option);
    }
    select.value = '';
  }

  // ---- toolbar

  setLeftToolbar(wanted: boolean, fromUser: boolean): void {
    const visible = wanted && this.drawingToolbar;
    this.leftToolbarVisible = visible;
    this.drawBar.classList.toggle('shown', visible);
    this.pane.element.classList.toggle('with-drawbar', visible);
    if (!visible) {
      this.setTool('cursor');
    }
    if (fromUser) {
      this.host.post(leftToolbarMessage(this.pane.index, visible));
    }
  }

  private changeDateRange(range: string): void {
    const message = dateRangeMessage(this.pane.index, range);
    if (!message) {
      return;
    }
    const bars = this.pane.bars();
    if (bars.length > 1) {
      const spacing = bars[bars.length - 1].time - bars[bars.length - 2].time;
      const count = Math.max(2, Math.round(DATE_RANGES[range] / Math.max(1, spacing)));
      const to = bars.length - 1;
      this.pane.chart.timeScale().setVisibleLogicalRange({ from: to - count + 1, to });
    }
    this.host.post(message);
  }

  // ---- settings

  private buildSettingsPanel(): HTMLElement {
    const panel = document.createElement('div');
    panel.className = 'pane-settings';
    const row = (label: string, control: HTMLElement): void => {
      const line = document.createElement('label');
      line.textContent = label;
      line.appendChild(control);
      panel.appendChild(line);
    };
    const scale = document.createElement('select');
    scale.dataset.setting = 'priceScale';
    for (const mode of ['normal', 'logarithmic', 'percentage']) {
      const option = document.createElement('option');
      option.value = mode;
      option.textContent = mode;
      scale.appendChild(option);
    }
    const grid = document.createElement('input');
    grid.type = 'checkbox';
    grid.dataset.setting = 'gridVisible';
    const legend = document.createElement('input');
    legend.type = 'checkbox';
    legend.dataset.setting = 'legendVisible';
    const crosshair = document.createElement('select');
    crosshair.dataset.setting = 'crosshair';
    for (const mode of ['normal', 'magnet']) {
      const option = document.createElement('option');
      option.value = mode;
      option.textContent = mode;
      crosshair.appendChild(option);
    }
    row('Price scale ', scale);
    row('Grid ', grid);
    row('Legend ', legend);
    row('Crosshair ', crosshair);
    const changed = (): void => {
      const settings: PaneSettings = {
        priceScale: scale.value as PaneSettings['priceScale'],
        gridVisible: grid.checked,
        legendVisible: legend.checked,
      };
      this.host.settingsChanged(this.pane.index, settings, { crosshair: crosshair.value as GlobalSettings['crosshair'] });
    };
    for (const control of [scale, grid, legend, crosshair]) {
      control.addEventListener('change', changed);
    }
    return panel;
  }

  private toggleSettingsPanel(): void {
    const shown = !this.settingsPanel.classList.contains('shown');
    if (shown) {
      this.fillSettingsPanel();
    }
    this.settingsPanel.classList.toggle('shown', shown);
  }

  private fillSettingsPanel(): void {
    const get = <T extends HTMLElement>(name: string): T => this.settingsPanel.querySelector(`[data-setting="${name}"]`) as T;
    get<HTMLSelectElement>('priceScale').value = this.settings.priceScale;
    get<HTMLInputElement>('gridVisible').checked = this.settings.gridVisible;
    get<HTMLInputElement>('legendVisible').checked = this.settings.legendVisible;
    get<HTMLSelectElement>('crosshair').value = this.host.globalSettings().crosshair;
  }

  applySettings(settings: PaneSettings, global: GlobalSettings): void {
    this.settings = { ...settings };
    const chart = this.pane.chart;
    chart.applyOptions({
      grid: { vertLines: { visible: settings.gridVisible }, horzLines: { visible: settings.gridVisible } },
      crosshair: { mode: global.crosshair === 'magnet' ? CrosshairMode.Magnet : CrosshairMode.Normal },
    });
    const mode =
      settings.priceScale === 'logarithmic'
        ? PriceScaleMode.Logarithmic
        : settings.priceScale === 'percentage'
          ? PriceScaleMode.Percentage
          : PriceScaleMode.Normal;
    chart.priceScale('right').applyOptions({ mode });
    this.pane.element.classList.toggle('legend-hidden', !settings.legendVisible);
    if (this.settingsPanel.classList.contains('shown')) {
      this.fillSettingsPanel();
    }
  }

  // ---- drawings

  setTool(tool: Tool): void {
    this.tool = tool;
    this.pending = null;
    this.drawBar.querySelectorAll<HTMLElement>('button[data-tool]').forEach((b) => b.classList.toggle('active', b.dataset.tool === tool));
    this.pane.element.classList.toggle('drawing', tool !== 'cursor');
    this.primitive.redraw();
  }

  deleteSelected(): boolean {
    const symbol = this.pane.symbol();
    const id = this.host.store.selected(symbol);
    if (id === null || !this.host.store.remove(symbol, id)) {
      return false;
    }
    this.host.redrawSymbol(symbol);
    return true;
  }

  private previewShape(): Shape | null {
    const p = this.pending;
    if (!p) {
      return null;
    }
    return { id: '', type: p.type, points: [p.start, p.end] };
  }

  private point(e: MouseEvent): { x: number; y: number } | null {
    const rect = this.pane.plot.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    const width = this.pane.chart.timeScale().width();
    const height = this.pane.chart.panes()[0]?.getHeight() ?? rect.height;
    return x >= 0 && y >= 0 && x <= width && y <= height ? { x, y } : null;
  }

  private consume(e: MouseEvent): void {
    e.preventDefault();
    e.stopPropagation();
  }

  private onMouseDown = (e: MouseEvent): void => {
    if (e.button !== 0) {
      return;
    }
    const symbol = this.pane.symbol();
    const p = this.point(e);
    if (!p || symbol === '' || this.pane.bars().length < 2) {
      return;
    }
    const store = this.host.store;
    if (this.tool !== 'cursor') {
      const anchor = anchorAt(this.pane, p.x, p.y);
      if (!anchor) {
        return;
      }
      this.consume(e);
      const type = this.tool;
      if (ANCHOR_COUNT[type] === 1) {
        this.finishShape(symbol, type, [anchor]);
        return;
      }
      if (this.pending) {
        this.finishShape(symbol, type, [this.pending.start, anchor]);
        return;
      }
      this.pending = { type, start: anchor, end: anchor, x: p.x, y: p.y };
      this.creating = true;
      this.beginPointer();
      return;
    }
    const hit = hitTest(store.shapes(symbol), p.x, p.y, paneCoordinates(this.pane));
    if (!hit) {
      if (store.selected(symbol) !== null) {
        store.select(symbol, null);
        this.host.redrawSymbol(symbol);
      }
      return;
    }
    const anchor = anchorAt(this.pane, p.x, p.y);
    this.consume(e);
    store.select(symbol, hit.id);
    this.host.redrawSymbol(symbol);
    if (anchor) {
      this.drag = { id: hit.id, part: hit.part, last: anchor };
      this.beginPointer();
    }
  };

  // Every pointer move over the chart tests the shapes, so the pointer shows what a press takes.
  private onHover = (e: MouseEvent): void => {
    if (this.drag || this.creating || this.tool !== 'cursor') {
      return;
    }
    const p = this.point(e);
    const symbol = this.pane.symbol();
    const hit = p && symbol !== '' ? hitTest(this.host.store.shapes(symbol), p.x, p.y, paneCoordinates(this.pane)) : null;
    const id = hit ? hit.id : null;
    if (id !== this.hover) {
      this.hover = id;
      this.pane.element.classList.toggle('over-shape', id !== null);
    }
  };

  private finishShape(symbol: string, type: ShapeType, points: Anchor[]): void {
    this.pending = null;
    const shape = this.host.store.add(symbol, type, points);
    if (shape) {
      this.host.store.select(symbol, shape.id);
    }
    this.setTool('cursor');
    this.host.redrawSymbol(symbol);
  }

  private beginPointer(): void {
    this.pane.setScrollEnabled(false);
    window.addEventListener('mousemove', this.onMouseMove, true);
    window.addEventListener('mouseup', this.onMouseUp, true);
  }

  private endPointer(): void {
    window.removeEventListener('mousemove', this.onMouseMove, true);
    window.removeEventListener('mouseup', this.onMouseUp, true);
    this.pane.setScrollEnabled(true);
    this.creating = false;
    this.drag = null;
  }

  private onMouseMove = (e: MouseEvent): void => {
    const rect = this.pane.plot.getBoundingClientRect();
    const anchor = anchorAt(this.pane, e.clientX - rect.left, e.clientY - rect.top);
    this.consume(e);
    if (!anchor) {
      return;
    }
    const symbol = this.pane.symbol();
    if (this.creating && this.pending) {
      this.pending.end = anchor;
      this.primitive.redraw();
      return;
    }
    if (this.drag) {
      const dTime = anchor.time - this.drag.last.time;
      const dPrice = anchor.price - this.drag.last.price;
      if (this.host.store.move(symbol, this.drag.id, this.drag.part, dTime, dPrice)) {
        this.drag.last = anchor;
        this.host.redrawSymbol(symbol);
      }
    }
  };

  private onMouseUp = (e: MouseEvent): void => {
    this.consume(e);
    const pending = this.pending;
    if (this.creating && pending) {
      const rect = this.pane.plot.getBoundingClientRect();
      const moved = Math.hypot(e.clientX - rect.left - pending.x, e.clientY - rect.top - pending.y) > CLICK_SLOP;
      const anchor = anchorAt(this.pane, e.clientX - rect.left, e.clientY - rect.top);
      if (moved && anchor) {
        this.finishShape(this.pane.symbol(), pending.type, [pending.start, anchor]);
      }
    }
    this.endPointer();
  };
}

function button(className: string, label: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  if (className) b.className = className;
  b.textContent = label;
  b.addEventListener('mousedown', (e) => e.stopPropagation());
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClick();
  });
  return b;
}

export { SHAPE_TYPES };
