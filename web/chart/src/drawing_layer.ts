// Drawings on a pane's chart: a primitive of the main series draws the shapes of the pane's
// symbol; bar times map to the horizontal axis through the bars' logical indices, so a drawing
// anchored between bars or beyond the last bar keeps its place as the view scrolls and zooms.
import type { ISeriesPrimitive, IPrimitivePaneRenderer, IPrimitivePaneView, Logical } from 'lightweight-charts';
import { Anchor, Coordinates, Shape, fibLevelPrices, FIB_LEVELS } from './tools/drawings';
import type { ToolBar, ToolPane } from './tool_hooks';

// The fractional bar index of a UTC time: exact on a bar, linear between two bars, and at the
// last (first) bar spacing beyond the ends.
export function logicalOfTime(bars: readonly ToolBar[], time: number): number | null {
  const n = bars.length;
  if (n === 0) {
    return null;
  }
  if (n === 1) {
    return time === bars[0].time ? 0 : null;
  }
  if (time <= bars[0].time) {
    return (time - bars[0].time) / (bars[1].time - bars[0].time);
  }
  if (time >= bars[n - 1].time) {
    return n - 1 + (time - bars[n - 1].time) / (bars[n - 1].time - bars[n - 2].time);
  }
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >>> 1;
    if (bars[mid].time <= time) lo = mid;
    else hi = mid;
  }
  return lo + (time - bars[lo].time) / (bars[hi].time - bars[lo].time);
}

// The UTC time of a fractional bar index (the inverse of logicalOfTime), whole seconds.
export function timeOfLogical(bars: readonly ToolBar[], logical: number): number | null {
  const n = bars.length;
  if (n < 2) {
    return n === 1 ? bars[0].time : null;
  }
  if (logical <= 0) {
    return Math.round(bars[0].time + logical * (bars[1].time - bars[0].time));
  }
  if (logical >= n - 1) {
    return Math.round(bars[n - 1].time + (logical - (n - 1)) * (bars[n - 1].time - bars[n - 2].time));
  }
  const i = Math.floor(logical);
  return Math.round(bars[i].time + (logical - i) * (bars[i + 1].time - bars[i].time));
}

export interface DrawingSource {
  shapes(): readonly Shape[];
  selected(): string | null;
  // A shape being drawn (not yet in the store).
  preview(): Shape | null;
  color(): string;
}

// The pane's pixel coordinates of times and prices, for drawing and hit testing.
export function paneCoordinates(pane: ToolPane): Coordinates {
  const bars = pane.bars();
  const ts = pane.chart.timeScale();
  const series = pane.series();
  return {
    timeToX: (time) => {
      const logical = logicalOfTime(bars, time);
      return logical === null ? null : ts.logicalToCoordinate(logical as Logical);
    },
    priceToY: (price) => series.priceToCoordinate(price),
    width: ts.width(),
  };
}

// The anchor under a point of the pane: time from the bars, price from the main series.
export function anchorAt(pane: ToolPane, x: number, y: number): Anchor | null {
  const logical = pane.chart.timeScale().coordinateToLogical(x);
  const price = pane.series().coordinateToPrice(y);
  if (logical === null || price === null) {
    return null;
  }
  const time = timeOfLogical(pane.bars(), logical);
  return time === null ? null : { time, price };
}

class ShapesRenderer implements IPrimitivePaneRenderer {
  constructor(private readonly pane: ToolPane, private readonly source: DrawingSource) {}

  draw(target: Parameters<IPrimitivePaneRenderer['draw']>[0]): void {
    const shapes = [...this.source.shapes()];
    const preview = this.source.preview();
    if (preview) {
      shapes.push(preview);
    }
    if (shapes.length === 0) {
      return;
    }
    const c = paneCoordinates(this.pane);
    const selected = this.source.selected();
    const color = this.source.color();
    target.useMediaCoordinateSpace(({ context: ctx, mediaSize }) => {
      ctx.save();
      ctx.strokeStyle = color;
      ctx.fillStyle = color;
      ctx.font = '10px sans-serif';
      for (const shape of shapes) {
        const isSelected = shape.id === selected;
        ctx.lineWidth = isSelected ? 2 : 1.5;
        drawShape(ctx, shape, c, mediaSize.width, mediaSize.height);
        if (isSelected) {
          for (const p of shape.points) {
            const x = shape.type === 'horizontal_line' ? null : c.timeToX(p.time);
            const y = shape.type === 'vertical_line' ? null : c.priceToY(p.price);
            const ax = x ?? mediaSize.width / 2;
            const ay = y ?? mediaSize.height / 2;
            ctx.beginPath();
            ctx.arc(ax, ay, 4, 0, Math.PI * 2);
            ctx.fill();
          }
        }
      }
      ctx.restore();
    });
  }
}

function line(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number): void {
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

function drawShape(ctx: CanvasRenderingContext2D, shape: Shape, c: Coordinates, width: number, height: number): void {
  if (shape.type === 'horizontal_line') {
    const y = c.priceToY(shape.points[0].price);
    if (y !== null) line(ctx, 0, y, width, y);
    return;
  }
  if (shape.type === 'vertical_line') {
    const x = c.timeToX(shape.points[0].time);
    if (x !== null) line(ctx, x, 0, x, height);
    return;
  }
  const x0 = c.timeToX(shape.points[0].time);
  const y0 = c.priceToY(shape.points[0].price);
  const x1 = c.timeToX(shape.points[1].time);
  const y1 = c.priceToY(shape.points[1].price);
  if (x0 === null || y0 === null || x1 === null || y1 === null) {
    return;
  }
  switch (shape.type) {
    case 'trend_line':
      line(ctx, x0, y0, x1, y1);
      return;
    case 'rectangle':
      ctx.globalAlpha = 0.15;
      ctx.fillRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
      ctx.globalAlpha = 1;
      ctx.strokeRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
      return;
    case 'fib_retracement': {
      const left = Math.min(x0, x1);
      const right = Math.max(x0, x1);
      const prices = fibLevelPrices(shape);
      prices.forEach((price, i) => {
        const y = c.priceToY(price);
        if (y === null) return;
        line(ctx, left, y, right, y);
        ctx.fillText(String(FIB_LEVELS[i]), left + 2, y - 2);
      });
      ctx.setLineDash([4, 4]);
      line(ctx, x0, y0, x1, y1);
      ctx.setLineDash([]);
      return;
    }
  }
}

// The primitive attached to a pane's main series (again after a style change replaces it).
export class DrawingPrimitive implements ISeriesPrimitive {
  private readonly views: readonly IPrimitivePaneView[];
  private requestUpdate: (() => void) | null = null;

  constructor(pane: ToolPane, source: DrawingSource) {
    const renderer = new ShapesRenderer(pane, source);
    this.views = [{ renderer: () => renderer, zOrder: () => 'top' }];
  }

  attached(param: { requestUpdate: () => void }): void {
    this.requestUpdate = param.requestUpdate;
  }

  detached(): void {
    this.requestUpdate = null;
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return this.views;
  }

  redraw(): void {
    this.requestUpdate?.();
  }
}
