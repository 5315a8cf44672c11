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

export function createStyledSeries(chart: IChartApi, style: SeriesStyleCode): ISeriesApi<SeriesType> {
  switch (style) {
    case SeriesStyle.bars:
      return chart.addSeries(BarSeries, { upColor: UP_COLOR, downColor: DOWN_COLOR });
    case SeriesStyle.line:
      return chart.addSeries(LineSeries, { color: '#2962ff', lineWidth: 2 });
    case SeriesStyle.area:
      return chart.addSeries(AreaSeries, {
        lineColor: '#2962ff',
        topColor: 'rgba(41, 98, 255, 0.4)',
        bottomColor: 'rgba(41, 98, 255, 0.02)',
      });
    case SeriesStyle.baseline:
      return chart.addSeries(BaselineSeries, {
        topLineColor: UP_COLOR,
        bottomLineColor: DOWN_COLOR,
      });
    case SeriesStyle.column:
      return chart.addSeries(HistogramSeries, { color: '#2962ff' });
    case SeriesStyle.hollowCandles:
      // Rising candles are drawn as outlines only.
      return chart.addSeries(CandlestickSeries, {
        upColor: 'rgba(0, 0, 0, 0)',
        downColor: DOWN_COLOR,
        borderUpColor: UP_COLOR,
        borderDownColor: DOWN_COLOR,
        wickUpColor: UP_COLOR,
        wickDownColor: DOWN_COLOR,
      });
    case SeriesStyle.heikinAshi:
    case SeriesStyle.candles:
    default:
      return chart.addSeries(CandlestickSeries, {
        upColor: UP_COLOR,
        downColor: DOWN_COLOR,
        borderVisible: false,
        wickUpColor: UP_COLOR,
        wickDownColor: DOWN_COLOR,
      });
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
      return { time, value: bar.close, color: bar.close >= bar.open ? UP_COLOR : DOWN_COLOR };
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
