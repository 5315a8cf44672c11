// A pane's studies drawn on its chart: MA, EMA and BOLL as lines over the price series, VOL,
// MACD and RSI each in a chart pane of its own below it. The lines of one chart pane are one
// series (see study_series.ts). A live bar recomputes and redraws only from the bar that changed.
import { UTCTimestamp } from 'lightweight-charts';
import { priceFormatOf } from './price_format';
import { StudyPaneView, StudyPoint, StudySeriesOptions } from './study_series';
import { STUDY_LINES, STUDY_PANE, StudyConfig, StudyEngine } from './tools/indicators';
import type { ToolPane } from './tool_hooks';

const LINE_COLORS: Readonly<Record<string, string>> = {
  'MA.ma': '#f7a21b',
  'EMA.ema': '#ab47bc',
  'BOLL.middle': '#ff9800',
  'BOLL.upper': '#42a5f5',
  'BOLL.lower': '#42a5f5',
  'VOL.volume': '#5c6bc0',
  'VOL.ma': '#f7a21b',
  'MACD.macd': '#2962ff',
  'MACD.signal': '#ff6d00',
  'MACD.histogram': '#5c6bc0',
  'RSI.rsi': '#7e57c2',
};

const HISTOGRAM_LINES = new Set(['VOL.volume', 'MACD.histogram']);
// Studies in a pane of their own whose values are price differences, printed as prices.
const PRICE_DIFFERENCE_STUDIES = new Set(['MACD']);

function addStudySeries(pane: ToolPane, options: Partial<StudySeriesOptions>, paneIndex: number) {
  return pane.chart.addCustomSeries(new StudyPaneView(), options, paneIndex);
}

// One line of a group: which study and line it draws.
interface GroupLine {
  study: number;
  name: string;
  histogram: boolean;
}

// The lines drawn in one chart pane, by one series.
interface Group {
  paneIndex: number;
  lines: GroupLine[];
  series: ReturnType<typeof addStudySeries>;
}

export class StudyView {
  private readonly engine = new StudyEngine();
  private configs: StudyConfig[] = [];
  private groups: Group[] = [];
  private drawnCount = 0;

  constructor(private readonly pane: ToolPane, private readonly colors: () => { up: string; down: string }) {}

  get studies(): readonly StudyConfig[] {
    return this.configs;
  }

  // Replaces the studies: the old lines and panes go, the new ones are computed over the bars.
  set(configs: readonly StudyConfig[]): void {
    this.removeDrawn();
    this.configs = configs.map((c) => ({ type: c.type, params: { ...c.params } }));
    this.engine.setStudies(this.configs);
    this.engine.setBars(this.pane.bars());
    const price: GroupLine[] = [];
    const own: GroupLine[][] = [];
    this.configs.forEach((config, study) => {
      const lines = STUDY_LINES[config.type].map((name) => ({ study, name, histogram: HISTOGRAM_LINES.has(`${config.type}.${name}`) }));
      if (STUDY_PANE[config.type] === 'price') price.push(...lines);
      else own.push(lines);
    });
    const add = (paneIndex: number, lines: GroupLine[]): void => {
      const options = {
        lastValueVisible: false,
        priceLineVisible: false,
        lines: lines.map((l) => ({ color: LINE_COLORS[`${this.configs[l.study].type}.${l.name}`] ?? '#2962ff', histogram: l.histogram })),
      };
      const series = addStudySeries(this.pane, options, paneIndex);
      this.groups.push({ paneIndex, lines, series });
    };
    if (price.length > 0) add(0, price);
    own.forEach((lines, i) => add(i + 1, lines));
    this.applyPriceFormats();
    this.redrawAll();
  }

  // The pane's bars were replaced (a new symbol may print its prices with other decimals).
  barsReset(): void {
    if (this.configs.length === 0) {
      return;
    }
    this.applyPriceFormats();
    this.engine.setBars(this.pane.bars());
    this.redrawAll();
  }

  // One bar of the pane changed or was added: recompute from it, redraw from it.
  barChanged(index: number): void {
    if (this.configs.length === 0) {
      return;
    }
    const bar = this.pane.bars()[index];
    if (!bar) {
      return;
    }
    const first = this.engine.applyBar(bar);
    if (first < 0) {
      return;
    }
    const count = this.engine.barCount;
    if (first < this.drawnCount - 1 || count !== this.pane.bars().length) {
      // an older bar: the lines are set again (the library updates only the last point)
      this.engine.setBars(this.pane.bars());
      this.redrawAll();
      return;
    }
    for (const group of this.groups) {
      for (let i = first; i < count; i++) {
        group.series.update(this.point(group, i));
      }
    }
    this.drawnCount = count;
  }

  // The drawn values of one line (null where the line has none yet) and its chart pane, for the
  // page's inspector.
  values(study: number, name: string): { paneIndex: number; values: (number | null)[] } | null {
    for (const group of this.groups) {
      const line = group.lines.findIndex((l) => l.study === study && l.name === name);
      if (line < 0) continue;
      // the library keeps no leading whitespace points: the drawn points are matched by time
      const byTime = new Map<number, number>();
      for (const p of group.series.data() as readonly StudyPoint[]) {
        const v = p.values?.[line];
        if (v !== undefined && Number.isFinite(v)) byTime.set(p.time as number, v);
      }
      const values: (number | null)[] = [];
      for (let i = 0; i < this.engine.barCount; i++) {
        values.push(byTime.get(this.engine.bar(i)!.time) ?? null);
      }
      return { paneIndex: group.paneIndex, values };
    }
    return null;
  }

  destroy(): void {
    this.groups = [];
    this.configs = [];
  }

  private point(group: Group, i: number): StudyPoint | { time: UTCTimestamp } {
    const bar = this.engine.bar(i)!;
    const time = bar.time as UTCTimestamp;
    const values: number[] = new Array(group.lines.length);
    let colors: (string | undefined)[] | undefined;
    let any = false;
    group.lines.forEach((l, n) => {
      const value = this.engine.studies[l.study].line(l.name)[i];
      values[n] = value;
      if (Number.isFinite(value)) {
        any = true;
        if (l.histogram) {
          const c = this.colors();
          const upward = this.configs[l.study].type === 'VOL' ? bar.close >= bar.open : value >= 0;
          colors ??= new Array(group.lines.length);
          colors[n] = upward ? c.up : c.down;
        }
      }
    });
    if (!any) {
      return { time };
    }
    return colors ? { time, values, colors } : { time, values };
  }

  // Lines over the price print as the price axis does (one of them may lend the axis its format);
  // a pane of price differences prints with the symbol's decimals.
  private applyPriceFormats(): void {
    for (const group of this.groups) {
      if (group.paneIndex === 0) {
        group.series.applyOptions({ priceFormat: this.pane.priceFormat() });
      } else if (group.lines.some((l) => PRICE_DIFFERENCE_STUDIES.has(this.configs[l.study].type))) {
        group.series.applyOptions({ priceFormat: priceFormatOf(this.pane.digit()) });
      }
    }
  }

  private redrawAll(): void {
    const count = this.engine.barCount;
    for (const group of this.groups) {
      const data: Array<StudyPoint | { time: UTCTimestamp }> = new Array(count);
      for (let i = 0; i < count; i++) {
        data[i] = this.point(group, i);
      }
      group.series.setData(data);
    }
    this.drawnCount = count;
  }

  private removeDrawn(): void {
    const chart = this.pane.chart;
    for (const group of this.groups) {
      chart.removeSeries(group.series);
    }
    this.groups = [];
    for (let i = chart.panes().length - 1; i >= 1; i--) {
      chart.removePane(i);
    }
  }
}
