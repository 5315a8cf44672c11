// A pane's studies drawn on its chart: MA, EMA and BOLL as lines over the price series, VOL,
// MACD and RSI each in a chart pane of its own below it. A live bar recomputes and redraws only
// from the bar that changed.
import { HistogramSeries, ISeriesApi, LineSeries, SeriesType, UTCTimestamp } from 'lightweight-charts';
import { STUDY_LINES, STUDY_PANE, StudyConfig, StudyEngine, StudyType } from './tools/indicators';
import type { ToolPane } from './tool_hooks';

const LINE_COLORS: Readonly<Record<string, string>> = {
  'MA.ma': '#f7a21b',
  'EMA.ema': '#ab47bc',
  'BOLL.middle': '#ff9800',
  'BOLL.upper': '#42a5f5',
  'BOLL.lower': '#42a5f5',
  'VOL.ma': '#f7a21b',
  'MACD.macd': '#2962ff',
  'MACD.signal': '#ff6d00',
  'RSI.rsi': '#7e57c2',
};

const HISTOGRAM_LINES = new Set(['VOL.volume', 'MACD.histogram']);

interface DrawnLine {
  name: string;
  series: ISeriesApi<SeriesType>;
  histogram: boolean;
}

interface DrawnStudy {
  type: StudyType;
  paneIndex: number;
  lines: DrawnLine[];
}

type Point = { time: UTCTimestamp; value?: number; color?: string };

export class StudyView {
  private readonly engine = new StudyEngine();
  private configs: StudyConfig[] = [];
  private drawn: DrawnStudy[] = [];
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
    let nextPane = 1;
    const chart = this.pane.chart;
    for (const config of this.configs) {
      const paneIndex = STUDY_PANE[config.type] === 'price' ? 0 : nextPane++;
      const lines: DrawnLine[] = STUDY_LINES[config.type].map((name) => {
        const key = `${config.type}.${name}`;
        const histogram = HISTOGRAM_LINES.has(key);
        const common = { lastValueVisible: false, priceLineVisible: false };
        const series = histogram
          ? chart.addSeries(HistogramSeries, { ...common, color: '#5c6bc0' }, paneIndex)
          : chart.addSeries(LineSeries, { ...common, color: LINE_COLORS[key] ?? '#2962ff', lineWidth: 1, crosshairMarkerVisible: false }, paneIndex);
        return { name, series, histogram };
      });
      this.drawn.push({ type: config.type, paneIndex, lines });
    }
    this.redrawAll();
  }

  // The pane's bars were replaced.
  barsReset(): void {
    if (this.configs.length === 0) {
      return;
    }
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
    for (const study of this.drawn) {
      const values = this.engine.studies[this.drawn.indexOf(study)];
      for (const drawnLine of study.lines) {
        const line = values.line(drawnLine.name);
        for (let i = first; i < count; i++) {
          drawnLine.series.update(this.point(study.type, drawnLine, line, i));
        }
      }
    }
    this.drawnCount = count;
  }

  // The drawn values of one line (null where the line has none yet), for the page's inspector.
  values(study: number, name: string): { paneIndex: number; values: (number | null)[] } | null {
    const drawnStudy = this.drawn[study];
    const drawnLine = drawnStudy?.lines.find((l) => l.name === name);
    if (!drawnLine) {
      return null;
    }
    // the library keeps no leading points without a value: the drawn points are matched by time
    const byTime = new Map<number, number>();
    for (const p of drawnLine.series.data() as readonly Point[]) {
      if (typeof p.value === 'number') byTime.set(p.time, p.value);
    }
    const values: (number | null)[] = [];
    for (let i = 0; i < this.engine.barCount; i++) {
      values.push(byTime.get(this.engine.bar(i)!.time) ?? null);
    }
    return { paneIndex: drawnStudy.paneIndex, values };
  }

  destroy(): void {
    this.drawn = [];
    this.configs = [];
  }

  private point(type: StudyType, drawnLine: DrawnLine, line: readonly number[], i: number): Point {
    const time = this.engine.bar(i)!.time as UTCTimestamp;
    const value = line[i];
    if (!Number.isFinite(value)) {
      return { time };
    }
    if (drawnLine.histogram) {
      const c = this.colors();
      if (type === 'VOL') {
        const bar = this.engine.bar(i)!;
        return { time, value, color: bar.close >= bar.open ? c.up : c.down };
      }
      return { time, value, color: value >= 0 ? c.up : c.down };
    }
    return { time, value };
  }

  private redrawAll(): void {
    const count = this.engine.barCount;
    this.drawn.forEach((study, s) => {
      const values = this.engine.studies[s];
      for (const drawnLine of study.lines) {
        const line = values.line(drawnLine.name);
        const data: Point[] = new Array(count);
        for (let i = 0; i < count; i++) {
          data[i] = this.point(study.type, drawnLine, line, i);
        }
        drawnLine.series.setData(data);
      }
    });
    this.drawnCount = count;
  }

  private removeDrawn(): void {
    const chart = this.pane.chart;
    for (const study of this.drawn) {
      for (const drawnLine of study.lines) {
        chart.removeSeries(drawnLine.series);
      }
    }
    this.drawn = [];
    for (let i = chart.panes().length - 1; i >= 1; i--) {
      chart.removePane(i);
    }
  }
}
