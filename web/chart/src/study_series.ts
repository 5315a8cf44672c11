// One chart series that draws several study lines (and histograms) from one point per bar.
// The chart library's cost of a live update grows with the number of series it updates, not with
// the number of lines one series draws: measured in the page with 10,000 bars and the six
// studies, one series per line (11) cost 1.44 ms more per live update than no studies; one series
// per chart pane (4) brings that under 1 ms.
import { CustomData, CustomSeriesOptions, ICustomSeriesPaneRenderer, ICustomSeriesPaneView, PaneRendererCustomData, PriceToCoordinateConverter, Time, customSeriesDefaultOptions } from 'lightweight-charts';

export interface StudyPoint extends CustomData {
  // One value per line, NaN where the line has none.
  values: number[];
  // The colour of a histogram's column at this bar, by line; the line's colour when missing.
  colors?: (string | undefined)[];
}

export interface StudyLineStyle {
  color: string;
  histogram: boolean;
}

export interface StudySeriesOptions extends CustomSeriesOptions {
  lines: StudyLineStyle[];
}

export class StudyPaneView implements ICustomSeriesPaneView<Time, StudyPoint, StudySeriesOptions>, ICustomSeriesPaneRenderer {
  private data: PaneRendererCustomData<Time, StudyPoint> | null = null;
  private options: StudySeriesOptions | null = null;

  renderer(): ICustomSeriesPaneRenderer {
    return this;
  }

  update(data: PaneRendererCustomData<Time, StudyPoint>, options: StudySeriesOptions): void {
    this.data = data;
    this.options = options;
  }

  priceValueBuilder(row: StudyPoint): number[] {
    let low = Infinity;
    let high = -Infinity;
    row.values.forEach((v, i) => {
      if (Number.isFinite(v)) {
        low = Math.min(low, v);
        high = Math.max(high, v);
        if (this.options?.lines[i]?.histogram) {
          low = Math.min(low, 0);
          high = Math.max(high, 0);
        }
      }
    });
    return low === Infinity ? [NaN] : [low, high, high];
  }

  isWhitespace(row: StudyPoint | { time: Time }): row is { time: Time } {
    const values = (row as StudyPoint).values;
    return !values || !values.some((v) => Number.isFinite(v));
  }

  defaultOptions(): StudySeriesOptions {
    return { ...customSeriesDefaultOptions, lines: [] };
  }

  draw(target: Parameters<ICustomSeriesPaneRenderer['draw']>[0], priceToY: PriceToCoordinateConverter): void {
    const data = this.data;
    const options = this.options;
    if (!data || !options || !data.visibleRange || data.bars.length === 0) {
      return;
    }
    const from = Math.max(0, Math.floor(data.visibleRange.from) - 1);
    const to = Math.min(data.bars.length - 1, Math.ceil(data.visibleRange.to) + 1);
    target.useMediaCoordinateSpace(({ context: ctx }) => {
      options.lines.forEach((style, line) => {
        if (style.histogram) {
          const zero = priceToY(0);
          if (zero === null) return;
          const width = Math.max(1, data.barSpacing * 0.6);
          for (let i = from; i <= to; i++) {
            const bar = data.bars[i];
            const v = bar.originalData.values?.[line];
            const y = v === undefined || !Number.isFinite(v) ? null : priceToY(v);
            if (y === null) continue;
            ctx.fillStyle = bar.originalData.colors?.[line] ?? style.color;
            ctx.fillRect(bar.x - width / 2, Math.min(y, zero), width, Math.max(1, Math.abs(zero - y)));
          }
          return;
        }
        ctx.strokeStyle = style.color;
        ctx.lineWidth = 1;
        ctx.beginPath();
        let open = false;
        for (let i = from; i <= to; i++) {
          const bar = data.bars[i];
          const v = bar.originalData.values?.[line];
          const y = v === undefined || !Number.isFinite(v) ? null : priceToY(v);
          if (y === null) {
            open = false;
            continue;
          }
          if (open) ctx.lineTo(bar.x, y);
          else ctx.moveTo(bar.x, y);
          open = true;
        }
        ctx.stroke();
      });
    });
  }
}
