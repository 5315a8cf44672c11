// The series styles the page draws, and the bars each style is drawn from.
import {
  AreaSeries,
  BarSeries,
  BaselineSeries,
  CandlestickSeries,
  HistogramSeries,
  IChartApi,
  ISeriesApi,
  LineSeries,
  SeriesType,
  Time,
  UTCTimestamp,
} from 'lightweight-charts';
import { SeriesStyle, SeriesStyleCode } from './protocol';

// One bar as the page holds it: time in UTC seconds.
export interface Bar {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

export const UP_COLOR = '#26a69a';
export const DOWN_COLOR = '#ef5350';

// The colours every series style is drawn in; the theme and the price colour mode change them.
export const seriesColors = {
  up: UP_COLOR,
  down: DOWN_COLOR,
  line: '#2962ff',
  areaTop: 'rgba(41, 98, 255, 0.4)',
  areaBottom: 'rgba(41, 98, 255, 0.02)',
};

// The colour options of a style's series in the present colours.
export function styleColorOptions(style: SeriesStyleCode): Record<string, unknown> {
  const c = seriesColors;
  switch (style) {
    case SeriesStyle.bars:
      return { upColor: c.up, downColor: c.down };
    case SeriesStyle.line:
      return { color: c.line };
    case SeriesStyle.area:
      return { lineColor: c.line, topColor: c.areaTop, bottomColor: c.areaBottom };
    case SeriesStyle.baseline:
      return { topLineColor: c.up, bottomLineColor: c.down };
    case SeriesStyle.column:
      return { color: c.line };
    case SeriesStyle.hollowCandles:
      // Rising candles are drawn as outlines only.
      return {
        upColor: 'rgba(0, 0, 0, 0)',
        downColor: c.down,
        borderUpColor: c.up,
        borderDownColor: c.down,
        wickUpColor: c.up,
        wickDownColor: c.down,
      };
    default:
      return { upColor: c.up, downColor: c.down, wickUpColor: c.up, wickDownColor: c.down };
  }
}

export function createStyledSeries(chart: IChartApi, style: SeriesStyleCode): ISeriesApi<SeriesType> {
  const colors = styleColorOptions(style);
  switch (style) {
    case SeriesStyle.bars:
      return chart.addSeries(BarSeries, colors);
    case SeriesStyle.line:
      return chart.addSeries(LineSeries, { ...colors, lineWidth: 2 });
    case SeriesStyle.area:
      return chart.addSeries(AreaSeries, colors);
    case SeriesStyle.baseline:
      return chart.addSeries(BaselineSeries, colors);
    case SeriesStyle.column:
      return chart.addSeries(HistogramSeries, colors);
    case SeriesStyle.hollowCandles:
      return chart.addSeries(CandlestickSeries, colors);
    case SeriesStyle.heikinAshi:
    case SeriesStyle.candles:
    default:
      return chart.addSeries(CandlestickSeries, { ...colors, borderVisible: false });
  }
}

function usesValue(style: SeriesStyleCode): boolean {
  return (
    style === SeriesStyle.line ||
    style === SeriesStyle.area ||
    style === SeriesStyle.baseline ||
    style === SeriesStyle.column
  );
}

// The point of one bar in the style's series.
export function pointOf(style: SeriesStyleCode, bar: Bar): Record<string, number | string> & { time: Time } {
  const time = bar.time as UTCTimestamp;
  if (usesValue(style)) {
    if (style === SeriesStyle.column) {
      return { time, value: bar.close, color: bar.close >= bar.open ? seriesColors.up : seriesColors.down };
    }
    return { time, value: bar.close };
  }
  return { time, open: bar.open, high: bar.high, low: bar.low, close: bar.close };
}

// Heikin-ashi bar i from bar i and heikin-ashi bar i - 1.
export function heikinAshiOf(bar: Bar, previous: Bar | undefined): Bar {
  const close = (bar.open + bar.high + bar.low + bar.close) / 4;
  const open = previous ? (previous.open + previous.close) / 2 : (bar.open + bar.close) / 2;
  return {
    time: bar.time,
    open,
    close,
    high: Math.max(bar.high, open, close),
    low: Math.min(bar.low, open, close),
    volume: bar.volume,
  };
}

export function heikinAshi(bars: readonly Bar[]): Bar[] {
  const out: Bar[] = new Array(bars.length);
  for (let i = 0; i < bars.length; ++i) {
    out[i] = heikinAshiOf(bars[i], i > 0 ? out[i - 1] : undefined);
  }
  return out;
}

// Keeps a series in step with the pane's bars in the pane's style.
export class StyledData {
  private ha: Bar[] = [];

  constructor(private readonly style: SeriesStyleCode) {}

  all(bars: readonly Bar[]): Array<ReturnType<typeof pointOf>> {
    if (this.style === SeriesStyle.heikinAshi) {
      this.ha = heikinAshi(bars);
      return this.ha.map((b) => pointOf(this.style, b));
    }
    return bars.map((b) => pointOf(this.style, b));
  }

  // The point for bar index i after the last bar changed or a bar was appended.
  at(bars: readonly Bar[], i: number): ReturnType<typeof pointOf> {
    if (this.style === SeriesStyle.heikinAshi) {
      this.ha.length = Math.min(this.ha.length, i);
      const value = heikinAshiOf(bars[i], i > 0 ? this.ha[i - 1] : undefined);
      this.ha[i] = value;
      return pointOf(this.style, value);
    }
    return pointOf(this.style, bars[i]);
  }
}
