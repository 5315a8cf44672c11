// Drawings of the chart page: trend line, horizontal line, vertical line, rectangle and
// Fibonacci retracement. Pure logic: the shapes per symbol, hit testing in pixels through
// coordinate functions the page core passes in, the debounced SAVED_DRAWINGS message and the
// reading of stored drawings. Anchor times are UTC seconds, so a drawing stays on its bar
// whatever zone the axis shows.

import { Result, fail, isRecord, parseJsonIfText } from './result';

export const SHAPE_TYPES = ['trend_line', 'horizontal_line', 'vertical_line', 'rectangle', 'fib_retracement'] as const;
export type ShapeType = (typeof SHAPE_TYPES)[number];

export interface Anchor {
  time: number;
  price: number;
}

// A horizontal or vertical line has one anchor (only its price, or only its time, counts);
// the others have two.
export interface Shape {
  id: string;
  type: ShapeType;
  points: Anchor[];
}

export const ANCHOR_COUNT: Readonly<Record<ShapeType, number>> = {
  trend_line: 2,
  horizontal_line: 1,
  vertical_line: 1,
  rectangle: 2,
  fib_retracement: 2,
};

// The retracement levels, 0 at the second anchor and 1 at the first.
export const FIB_LEVELS: readonly number[] = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];

export function fibLevelPrices(shape: Shape): number[] {
  const [start, end] = shape.points;
  return FIB_LEVELS.map((level) => end.price + (start.price - end.price) * level);
}

// ---- hit testing

// Coordinates of the pane that shows the shapes; null when the time or price has no place on
// screen (the shape is then skipped).
export interface Coordinates {
  timeToX(time: number): number | null;
  priceToY(price: number): number | null;
  // The pane's width in pixels: horizontal lines span it.
  width: number;
}

// What the pointer is on: a shape's body or one of its anchors (by index).
export interface Hit {
  id: string;
  part: 'body' | number;
}

function distanceToSegment(px: number, py: number, x0: number, y0: number, x1: number, y1: number): number {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const lengthSquared = dx * dx + dy * dy;
  let t = lengthSquared === 0 ? 0 : ((px - x0) * dx + (py - y0) * dy) / lengthSquared;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

function hitShape(shape: Shape, x: number, y: number, c: Coordinates, tolerance: number): Hit | null {
  const id = shape.id;
  if (shape.type === 'horizontal_line') {
    const ly = c.priceToY(shape.points[0].price);
    return ly !== null && Math.abs(y - ly) <= tolerance && x >= 0 && x <= c.width ? { id, part: 'body' } : null;
  }
  if (shape.type === 'vertical_line') {
    const lx = c.timeToX(shape.points[0].time);
    return lx !== null && Math.abs(x - lx) <= tolerance ? { id, part: 'body' } : null;
  }
  const x0 = c.timeToX(shape.points[0].time);
  const y0 = c.priceToY(shape.points[0].price);
  const x1 = c.timeToX(shape.points[1].time);
  const y1 = c.priceToY(shape.points[1].price);
  if (x0 === null || y0 === null || x1 === null || y1 === null) {
    return null;
  }
  if (Math.hypot(x - x0, y - y0) <= tolerance) {
    return { id, part: 0 };
  }
  if (Math.hypot(x - x1, y - y1) <= tolerance) {
    return { id, part: 1 };
  }
  const left = Math.min(x0, x1);
  const right = Math.max(x0, x1);
  switch (shape.type) {
    case 'trend_line':
      return distanceToSegment(x, y, x0, y0, x1, y1) <= tolerance ? { id, part: 'body' } : null;
    case 'rectangle': {
      const inside = x >= left - tolerance && x <= right + tolerance
        && y >= Math.min(y0, y1) - tolerance && y <= Math.max(y0, y1) + tolerance;
      return inside ? { id, part: 'body' } : null;
    }
    case 'fib_retracement': {
      if (x < left - tolerance || x > right + tolerance) {
        return null;
      }
      for (const price of fibLevelPrices(shape)) {
        const ly = c.priceToY(price);
        if (ly !== null && Math.abs(y - ly) <= tolerance) {
          return { id, part: 'body' };
        }
      }
      return distanceToSegment(x, y, x0, y0, x1, y1) <= tolerance ? { id, part: 'body' } : null;
    }
  }
  return null;
}

// The topmost shape under the pointer (the last drawn wins), anchors before bodies of the same
// shape; null when the pointer is on none.
export function hitTest(shapes: readonly Shape[], x: number, y: number, c: Coordinates, tolerance = 6): Hit | null {
  for (let i = shapes.length - 1; i >= 0; i--) {
    const hit = hitShape(shapes[i], x, y, c, tolerance);
    if (hit) {
      return hit;
    }
  }
  return null;
}

// ---- the shapes of every symbol

function copyShape(shape: Shape): Shape {
  return { id: shape.id, type: shape.type, points: shape.points.map((p) => ({ time: p.time, price: p.price })) };
}

let idCounter = 0;
function defaultId(): string {
  idCounter += 1;
  return `d${Date.now().toString(36)}${idCounter.toString(36)}`;
}

// The drawings of every symbol the page shows; panes that show the same symbol share them.
// Every change made by the user is reported through `changed` (wire it to the save scheduler);
// drawings the terminal restores (`restore`) are not reported back.
export class DrawingStore {
  private readonly bySymbol = new Map<string, Shape[]>();
  private selection: { symbol: string; id: string } | null = null;

  constructor(
    private readonly changed: (symbol: string, shapes: Shape[]) => void,
    private readonly newId: () => string = defaultId,
  ) {}

  // The symbol's shapes, in drawing order (a copy).
  shapes(symbol: string): Shape[] {
    return (this.bySymbol.get(symbol) ?? []).map(copyShape);
  }

  // Replaces the symbol's shapes by restored ones; the selection on that symbol is dropped.
  restore(symbol: string, shapes: readonly Shape[]): void {
    this.bySymbol.set(symbol, shapes.map(copyShape));
    if (this.selection?.symbol === symbol) {
      this.selection = null;
    }
  }

  // A new shape from its anchors (as many as the type takes); null when they do not fit.
  add(symbol: string, type: ShapeType, points: readonly Anchor[]): Shape | null {
    if (points.length !== ANCHOR_COUNT[type] || !points.every(validAnchor)) {
      return null;
    }
    const shape: Shape = { id: this.newId(), type, points: points.map((p) => ({ time: p.time, price: p.price })) };
    const list = this.bySymbol.get(symbol) ?? [];
    list.push(shape);
    this.bySymbol.set(symbol, list);
    this.report(symbol);
    return copyShape(shape);
  }

  select(symbol: string, id: string | null): void {
    this.selection = id !== null && this.find(symbol, id) ? { symbol, id } : null;
  }

  selected(symbol: string): string | null {
    return this.selection?.symbol === symbol ? this.selection.id : null;
  }

  // Moves the whole shape (`part` "body") or one anchor by a time and price difference.
  move(symbol: string, id: string, part: 'body' | number, dTime: number, dPrice: number): boolean {
    const shape = this.find(symbol, id);
    if (!shape || !Number.isFinite(dTime) || !Number.isFinite(dPrice) || (dTime === 0 && dPrice === 0)) {
      return false;
    }
    const moved = shape.points.map((p, index) =>
      part === 'body' || part === index ? { time: p.time + dTime, price: p.price + dPrice } : p);
    if (moved.every((p, index) => p === shape.points[index])) {
      return false;
    }
    shape.points = moved;
    this.report(symbol);
    return true;
  }

  remove(symbol: string, id: string): boolean {
    const list = this.bySymbol.get(symbol);
    const index = list ? list.findIndex((s) => s.id === id) : -1;
    if (!list || index < 0) {
      return false;
    }
    list.splice(index, 1);
    if (this.selection?.symbol === symbol && this.selection.id === id) {
      this.selection = null;
    }
    this.report(symbol);
    return true;
  }

  private find(symbol: string, id: string): Shape | undefined {
    return this.bySymbol.get(symbol)?.find((s) => s.id === id);
  }

  private report(symbol: string): void {
    this.changed(symbol, this.shapes(symbol));
  }
}

// ---- saving: the SAVED_DRAWINGS message and its debounce

export interface SavedDrawingsMessage {
  key: 'SAVED_DRAWINGS';
  value: { symbol: string; shapes: Shape[] };
}

// The timer functions the scheduler runs on; tests pass a clock of their own.
export interface Timers {
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const REAL_TIMERS: Timers = {
  now: () => Date.now(),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as Parameters<typeof clearTimeout>[0]),
};

// Holds the newest shapes of each changed symbol and posts them once changes have paused for
// `delayMs`, or at the latest `maxWaitMs` after the first held change, so that a long run of
// edits still reaches the terminal. `flush` posts what is held at once.
export class DrawingSaveScheduler {
  private readonly pending = new Map<string, Shape[]>();
  private timer: unknown = null;
  private firstAt = 0;

  constructor(
    private readonly post: (message: SavedDrawingsMessage) => void,
    private readonly delayMs = 800,
    private readonly maxWaitMs = 5000,
    private readonly timers: Timers = REAL_TIMERS,
  ) {}

  get pendingSymbols(): string[] {
    return [...this.pending.keys()];
  }

  changed(symbol: string, shapes: readonly Shape[]): void {
    const now = this.timers.now();
    if (this.pending.size === 0) {
      this.firstAt = now;
    }
    this.pending.set(symbol, shapes.map(copyShape));
    if (this.timer !== null) {
      this.timers.clearTimer(this.timer);
    }
    const wait = Math.max(0, Math.min(this.delayMs, this.firstAt + this.maxWaitMs - now));
    this.timer = this.timers.setTimer(() => this.flush(), wait);
  }

  flush(): void {
    if (this.timer !== null) {
      this.timers.clearTimer(this.timer);
      this.timer = null;
    }
    const held = [...this.pending];
    this.pending.clear();
    for (const [symbol, shapes] of held) {
      this.post({ key: 'SAVED_DRAWINGS', value: { symbol, shapes } });
    }
  }
}

// ---- reading stored drawings

function validAnchor(p: unknown): p is Anchor {
  return isRecord(p) && typeof p.time === 'number' && Number.isFinite(p.time)
    && typeof p.price === 'number' && Number.isFinite(p.price);
}

// Reads setDrawings' argument {"symbol", "shapes"} (or its JSON text). All or nothing: one bad
// shape, or two shapes with one id, rejects the whole set.
export function parseDrawings(input: unknown): Result<{ symbol: string; shapes: Shape[] }> {
  const value = parseJsonIfText(input);
  if (!isRecord(value)) {
    return fail('drawings are not an object');
  }
  if (typeof value.symbol !== 'string' || value.symbol === '') {
    return fail('drawings name no symbol');
  }
  if (!Array.isArray(value.shapes)) {
    return fail('drawings have no shapes list');
  }
  const shapes: Shape[] = [];
  const ids = new Set<string>();
  for (const [n, entry] of value.shapes.entries()) {
    if (!isRecord(entry) || typeof entry.id !== 'string' || entry.id === '' || ids.has(entry.id)) {
      return fail(`shape ${n} has no id of its own`);
    }
    const type = SHAPE_TYPES.find((t) => t === entry.type);
    if (!type) {
      return fail(`shape ${n} has an unknown type`);
    }
    if (!Array.isArray(entry.points) || entry.points.length !== ANCHOR_COUNT[type] || !entry.points.every(validAnchor)) {
      return fail(`shape ${n} has bad anchors`);
    }
    ids.add(entry.id);
    shapes.push({ id: entry.id, type, points: entry.points.map((p: Anchor) => ({ time: p.time, price: p.price })) });
  }
  return { ok: true, value: { symbol: value.symbol, shapes } };
}
