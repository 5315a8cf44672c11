// The panes of the page in their layout: single, dual vertical, dual horizontal or quad, with the
// focused pane, a maximised pane, and panes removed and added by the user.
import type { PageMessage } from './channel';
import { Pane, PaneEnvironment } from './pane';
import { toolPaneCreated } from './tool_hooks';
import { LAYOUT_SHAPES, MultiChartType, MultiChartTypeCode, PageKey, SeriesStyleCode, paneCountOf } from './protocol';

export interface LayoutOptions {
  root: HTMLElement;
  type: MultiChartTypeCode;
  focus: number;
  interval: string;
  style: SeriesStyleCode;
  chartScreen: string;
  post(message: PageMessage): void;
  skipped(method: string, reason: string, chartIndex: number): void;
  idleMs(): number;
}

const LAYOUT_BUTTONS: ReadonlyArray<{ code: MultiChartTypeCode; label: string; title: string }> = [
  { code: MultiChartType.single, label: '\u25a1', title: 'Single' },
  { code: MultiChartType.dualVertical, label: '\u2b12', title: 'Dual vertical' },
  { code: MultiChartType.dualHorizontal, label: '\u25eb', title: 'Dual horizontal' },
  { code: MultiChartType.quad, label: '\u229e', title: 'Quad' },
];

export class Layout {
  type: MultiChartTypeCode;
  focus: number;
  maximised: number | null = null;
  readonly panes = new Map<number, Pane>();
  private readonly grid: HTMLElement;
  private readonly env: PaneEnvironment;

  constructor(private readonly options: LayoutOptions) {
    this.type = options.type;
    this.focus = options.focus;
    const bar = document.createElement('div');
    bar.className = 'layout-bar';
    for (const b of LAYOUT_BUTTONS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.layout = String(b.code);
      button.title = b.title;
      button.textContent = b.label;
      button.addEventListener('click', () => this.changeType(b.code));
      bar.appendChild(button);
    }
    options.root.appendChild(bar);
    this.grid = document.createElement('div');
    this.grid.className = 'layout-grid';
    options.root.appendChild(this.grid);
    this.env = {
      post: options.post,
      skipped: options.skipped,
      focus: (i) => this.setFocus(i),
      toggleMaximise: (i) => this.toggleMaximise(i),
      remove: (i) => this.removeByUser(i),
      requestAdd: (i) => this.requestAdd(i),
      idleMs: options.idleMs,
    };
    this.build();
  }

  pane(index: number): Pane | undefined {
    return this.panes.get(index);
  }

  // The panes the layout shows, created for the current layout.
  private build(): void {
    const count = paneCountOf(this.type);
    for (let i = 0; i < count; ++i) {
      if (!this.panes.has(i)) {
        const pane = new Pane(i, this.options.interval, this.options.style, this.env);
        this.panes.set(i, pane);
        this.grid.appendChild(pane.element);
        toolPaneCreated(pane.toolPane());
      }
    }
    this.arrange();
  }

  // Every pane reports its container ready (and, for panes a layout change added, that it was added).
  announce(indices: number[], added: boolean): void {
    for (const i of indices) {
      this.panes.get(i)?.announce(this.options.chartScreen, added, this.type);
    }
  }

  private arrange(): void {
    const shape = LAYOUT_SHAPES[this.type];
    const shown = this.maximised;
    this.grid.style.gridTemplateRows = shown === null ? `repeat(${shape.rows}, 1fr)` : '1fr';
    this.grid.style.gridTemplateColumns = shown === null ? `repeat(${shape.columns}, 1fr)` : '1fr';
    for (const [i, pane] of this.panes) {
      pane.element.style.display = shown === null || shown === i ? '' : 'none';
      pane.setFocused(i === this.focus && this.panes.size > 1);
      // Keep panes in index order, row by row.
      pane.element.style.order = String(i);
    }
    const buttons = this.options.root.querySelectorAll<HTMLElement>('.layout-bar button');
    buttons.forEach((b) => b.classList.toggle('active', b.dataset.layout === String(this.type)));
  }

  changeType(type: MultiChartTypeCode): void {
    if (type === this.type) {
      return;
    }
    const before = new Set(this.panes.keys());
    const count = paneCountOf(type);
    this.type = type;
    this.maximised = null;
    for (const [i, pane] of [...this.panes]) {
      if (i >= count) {
        pane.destroy();
        this.panes.delete(i);
      }
    }
    if (this.focus >= count) {
      this.focus = 0;
    }
    this.build();
    this.options.post({ key: PageKey.MULTI_CHART_TYPE_CHANGED, chartIndex: this.focus, value: { multiChartType: type } });
    this.options.post({ key: PageKey.SEND_ORDER_ENTRY_POSITION, chartIndex: this.focus, value: { multiChartType: type } });
    const added = [...this.panes.keys()].filter((i) => !before.has(i));
    this.announce(added, true);
  }

  setFocus(index: number): void {
    if (index === this.focus || !this.panes.has(index)) {
      return;
    }
    this.focus = index;
    this.arrange();
    this.options.post({ key: PageKey.FOCUS_CHART_CHANGED, chartIndex: index, value: { multiChartType: this.type } });
  }

  toggleMaximise(index: number): void {
    if (this.maximised === null) {
      if (this.panes.size < 2) {
        return;
      }
      this.maximised = index;
      this.arrange();
      this.options.post({ key: PageKey.CHART_MAXIMIZED, chartIndex: index });
    } else {
      this.maximised = null;
      this.arrange();
      this.options.post({ key: PageKey.CHART_RESTORED, chartIndex: index });
    }
  }

  // The user closes a pane: it becomes an empty cell.
  private removeByUser(index: number): void {
    const pane = this.panes.get(index);
    if (!pane) {
      return;
    }
    pane.makeEmpty();
    this.options.post({ key: PageKey.CHART_REMOVED, chartIndex: index });
  }

  // The terminal drops a pane it no longer holds.
  removeChart(index: number): boolean {
    const pane = this.panes.get(index);
    if (!pane) {
      return false;
    }
    pane.makeEmpty();
    return true;
  }

  // The user asks for a symbol in an empty cell: the terminal opens its symbol list at the cell.
  private requestAdd(index: number): void {
    const pane = this.panes.get(index);
    if (!pane) {
      return;
    }
    const box = pane.element.getBoundingClientRect();
    this.options.post({
      key: PageKey.REQUEST_ADD_CHART,
      chartIndex: index,
      value: { startTopX: box.left, startTopY: box.top, width: box.width, height: box.height, multiChartType: this.type },
    });
  }
}
