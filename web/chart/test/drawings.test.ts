import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Coordinates,
  DrawingSaveScheduler,
  DrawingStore,
  SavedDrawingsMessage,
  Shape,
  Timers,
  fibLevelPrices,
  hitTest,
  parseDrawings,
} from '../src/tools/drawings';
import { chartErrorMessage } from '../src/tools/result';

// A pane 400 px wide: time 1000 s at x 0, 10 s a pixel; price 200 at y 0, half a price a pixel.
const PANE: Coordinates = {
  timeToX: (t) => (t - 1000) / 10,
  priceToY: (p) => (200 - p) * 2,
  width: 400,
};

const SHAPES: Shape[] = [
  { id: 'trend', type: 'trend_line', points: [{ time: 1000, price: 150 }, { time: 2000, price: 100 }] }, // (0,100)-(100,200)
  { id: 'hline', type: 'horizontal_line', points: [{ time: 1200, price: 110 }] }, // y 180
  { id: 'vline', type: 'vertical_line', points: [{ time: 3000, price: 0 }] }, // x 200
  { id: 'rect', type: 'rectangle', points: [{ time: 1500, price: 190 }, { time: 1700, price: 170 }] }, // (50,20)-(70,60)
  { id: 'fib', type: 'fib_retracement', points: [{ time: 2500, price: 100 }, { time: 3500, price: 200 }] }, // (150,200)-(250,0)
];

test('hit testing finds the shape and the part under the pointer', () => {
  // distances worked out by hand from the pixel positions noted above
  const cases: [number, number, string | null, 'body' | number | null][] = [
    [50, 150, 'trend', 'body'], // on the line y = x + 100
    [50, 157, 'trend', 'body'], // 7 / sqrt 2 = 4.9 px off
    [50, 160, null, null], // 10 / sqrt 2 = 7.1 px off
    [2, 101, 'trend', 0], // at the first anchor
    [150, 250, null, null], // on the line's extension only
    [300, 184, 'hline', 'body'],
    [300, 187, null, null],
    [401, 180, null, null], // right of the pane
    [205, 10, 'vline', 'body'],
    [207, 10, null, null],
    [60, 40, 'rect', 'body'], // inside
    [75, 40, 'rect', 'body'], // 5 px right of the right edge
    [77, 40, null, null],
    [50, 20, 'rect', 0],
    [70, 60, 'rect', 1],
    [200, 124, 'fib', 'body'], // level 0.618 at price 138.2, y 123.6 (over the vertical line)
    [255, 100, 'fib', 'body'], // level 0.5 at y 100, 5 px past the right anchor
    [260, 100, null, null],
    [210, 111, null, null], // 11 px from level 0.5, 12.6 from 0.618, 13.9 from the diagonal
    [250, 0, 'fib', 1],
  ];
  for (const [x, y, id, part] of cases) {
    const hit = hitTest(SHAPES, x, y, PANE);
    assert.deepEqual(hit, id === null ? null : { id, part }, `pointer at ${x},${y}`);
  }
});

test('the retracement levels run from the second anchor (0) to the first (1)', () => {
  const prices = fibLevelPrices(SHAPES[4]);
  const expected = [200, 176.4, 161.8, 150, 138.2, 121.4, 100];
  prices.forEach((p, i) => assert.ok(Math.abs(p - expected[i]) < 1e-9, `level ${i}: ${p}`));
});

test('the last drawn shape wins where shapes overlap, and shapes off screen are skipped', () => {
  const under: Shape = { id: 'under', type: 'rectangle', points: [{ time: 1000, price: 200 }, { time: 5000, price: 0 }] };
  const over: Shape = { id: 'over', type: 'horizontal_line', points: [{ time: 1000, price: 150 }] };
  assert.deepEqual(hitTest([under, over], 200, 100, PANE), { id: 'over', part: 'body' });
  assert.deepEqual(hitTest([over, under], 200, 100, PANE), { id: 'under', part: 'body' });
  const offScreen: Coordinates = { ...PANE, timeToX: () => null };
  assert.equal(hitTest([under], 200, 100, offScreen), null);
  assert.deepEqual(hitTest([under, over], 200, 100, offScreen), { id: 'over', part: 'body' });
});

function storeWithLog(): { store: DrawingStore; reports: [string, Shape[]][] } {
  const reports: [string, Shape[]][] = [];
  let n = 0;
  const store = new DrawingStore((symbol, shapes) => reports.push([symbol, shapes]), () => `s${++n}`);
  return { store, reports };
}

test('shapes are drawn, selected, moved and deleted, each change reported with all shapes', () => {
  const { store, reports } = storeWithLog();
  const line = store.add('EURUSD', 'trend_line', [{ time: 100, price: 1.1 }, { time: 200, price: 1.2 }]);
  assert.deepEqual(line, { id: 's1', type: 'trend_line', points: [{ time: 100, price: 1.1 }, { time: 200, price: 1.2 }] });
  store.add('EURUSD', 'horizontal_line', [{ time: 150, price: 1.15 }]);
  store.add('USDJPY', 'vertical_line', [{ time: 300, price: 150 }]);
  assert.deepEqual(reports.map(([symbol, shapes]) => [symbol, shapes.length]), [['EURUSD', 1], ['EURUSD', 2], ['USDJPY', 1]]);

  store.select('EURUSD', 's1');
  assert.equal(store.selected('EURUSD'), 's1');
  assert.equal(store.selected('USDJPY'), null);
  store.select('EURUSD', 'nothing');
  assert.equal(store.selected('EURUSD'), null);

  assert.equal(store.move('EURUSD', 's1', 'body', 60, 0.5), true);
  assert.equal(store.move('EURUSD', 's1', 1, -10, 0), true);
  assert.deepEqual(store.shapes('EURUSD')[0].points, [{ time: 160, price: 1.6 }, { time: 250, price: 1.7 }]);
  assert.equal(store.move('EURUSD', 's1', 0, 0, 0), false);
  assert.equal(store.move('EURUSD', 's1', 5, 1, 1), false);
  assert.equal(store.move('EURUSD', 'gone', 'body', 1, 1), false);

  store.select('EURUSD', 's1');
  assert.equal(store.remove('EURUSD', 's1'), true);
  assert.equal(store.selected('EURUSD'), null);
  assert.equal(store.remove('EURUSD', 's1'), false);
  assert.deepEqual(store.shapes('EURUSD').map((s) => s.id), ['s2']);
  assert.equal(reports.length, 6);
  assert.deepEqual(reports[5], ['EURUSD', store.shapes('EURUSD')]);

  // a wrong number of anchors or a non-finite one draws nothing
  assert.equal(store.add('EURUSD', 'rectangle', [{ time: 1, price: 1 }]), null);
  assert.equal(store.add('EURUSD', 'horizontal_line', [{ time: 1, price: NaN }]), null);
  assert.equal(reports.length, 6);
});

test('restored drawings replace the symbol\'s shapes without being reported back, and are copies', () => {
  const { store, reports } = storeWithLog();
  const restored: Shape[] = [{ id: 'a', type: 'rectangle', points: [{ time: 1, price: 2 }, { time: 3, price: 4 }] }];
  store.add('EURUSD', 'vertical_line', [{ time: 5, price: 0 }]);
  store.restore('EURUSD', restored);
  restored[0].points[0].time = 99;
  assert.deepEqual(store.shapes('EURUSD'), [{ id: 'a', type: 'rectangle', points: [{ time: 1, price: 2 }, { time: 3, price: 4 }] }]);
  assert.equal(reports.length, 1);
  // what a caller does to a returned list does not reach the store
  store.shapes('EURUSD')[0].points[0].price = -1;
  assert.equal(store.shapes('EURUSD')[0].points[0].price, 2);
});

class FakeTimers implements Timers {
  time = 0;
  private timers: { at: number; callback: () => void; handle: number }[] = [];
  private nextHandle = 1;
  now(): number {
    return this.time;
  }
  setTimer(callback: () => void, ms: number): unknown {
    const handle = this.nextHandle++;
    this.timers.push({ at: this.time + ms, callback, handle });
    return handle;
  }
  clearTimer(handle: unknown): void {
    this.timers = this.timers.filter((t) => t.handle !== handle);
  }
  get active(): number {
    return this.timers.length;
  }
  advanceTo(time: number): void {
    for (;;) {
      const due = this.timers.filter((t) => t.at <= time).sort((a, b) => a.at - b.at)[0];
      if (!due) {
        break;
      }
      this.time = due.at;
      this.clearTimer(due.handle);
      due.callback();
    }
    this.time = time;
  }
}

const ONE: Shape[] = [{ id: 'x', type: 'horizontal_line', points: [{ time: 1, price: 1 }] }];
const TWO: Shape[] = [...ONE, { id: 'y', type: 'vertical_line', points: [{ time: 2, price: 0 }] }];

function scheduler(): { timers: FakeTimers; posted: SavedDrawingsMessage[]; saver: DrawingSaveScheduler } {
  const timers = new FakeTimers();
  const posted: SavedDrawingsMessage[] = [];
  const saver = new DrawingSaveScheduler((m) => posted.push(m), 800, 5000, timers);
  return { timers, posted, saver };
}

test('changes are posted once they pause, the newest shapes only', () => {
  const { timers, posted, saver } = scheduler();
  saver.changed('EURUSD', ONE);
  timers.advanceTo(300);
  saver.changed('EURUSD', TWO);
  timers.advanceTo(1099);
  assert.equal(posted.length, 0);
  timers.advanceTo(1100);
  assert.deepEqual(posted, [{ key: 'SAVED_DRAWINGS', value: { symbol: 'EURUSD', shapes: TWO } }]);
  assert.equal(timers.active, 0);
  assert.deepEqual(JSON.parse(JSON.stringify(posted[0])), posted[0]);
});

test('a long run of changes is posted at the latest after the longest wait', () => {
  const { timers, posted, saver } = scheduler();
  for (let t = 0; t <= 6000; t += 500) {
    timers.advanceTo(t);
    saver.changed('EURUSD', t < 5000 ? ONE : TWO);
  }
  // posted at 5000 with the change of 4500, though changes kept coming every 500 ms
  assert.equal(posted.length, 1);
  assert.equal(posted[0].value.shapes.length, ONE.length);
  timers.advanceTo(6799);
  assert.equal(posted.length, 1);
  timers.advanceTo(6800);
  assert.equal(posted.length, 2);
  assert.equal(posted[1].value.shapes.length, TWO.length);
});

test('flush posts every held symbol at once and stops the timer', () => {
  const { timers, posted, saver } = scheduler();
  saver.flush();
  assert.equal(posted.length, 0);
  saver.changed('EURUSD', ONE);
  saver.changed('USDJPY', []);
  assert.deepEqual(saver.pendingSymbols, ['EURUSD', 'USDJPY']);
  saver.flush();
  assert.deepEqual(posted.map((m) => [m.value.symbol, m.value.shapes.length]), [['EURUSD', 1], ['USDJPY', 0]]);
  assert.equal(timers.active, 0);
  timers.advanceTo(10000);
  assert.equal(posted.length, 2);
});

test('stored drawings come back as they were saved', () => {
  const message: SavedDrawingsMessage = { key: 'SAVED_DRAWINGS', value: { symbol: 'XAUUSD', shapes: SHAPES } };
  const text = JSON.stringify(message.value);
  assert.deepEqual(parseDrawings(text), { ok: true, value: { symbol: 'XAUUSD', shapes: SHAPES } });
  assert.deepEqual(parseDrawings({ symbol: 'XAUUSD', shapes: [] }), { ok: true, value: { symbol: 'XAUUSD', shapes: [] } });
});

test('stored drawings with any bad part are refused whole', () => {
  const good = SHAPES[0];
  const cases: [string, unknown][] = [
    ['not JSON', '{"symbol": "A", "shapes": ['],
    ['a list', [good]],
    ['no symbol', { shapes: [good] }],
    ['empty symbol', { symbol: '', shapes: [good] }],
    ['shapes not a list', { symbol: 'A', shapes: good }],
    ['unknown type', { symbol: 'A', shapes: [good, { ...good, id: 'b', type: 'circle' }] }],
    ['missing id', { symbol: 'A', shapes: [{ type: 'trend_line', points: good.points }] }],
    ['duplicate id', { symbol: 'A', shapes: [good, good] }],
    ['one anchor for a trend line', { symbol: 'A', shapes: [{ ...good, points: [good.points[0]] }] }],
    ['price as text', { symbol: 'A', shapes: [{ ...good, points: [{ time: 1, price: '1' }, good.points[1]] }] }],
    ['time null', { symbol: 'A', shapes: [{ ...good, points: [{ time: null, price: 1 }, good.points[1]] }] }],
    ['a shape that is null', { symbol: 'A', shapes: [good, null] }],
  ];
  for (const [label, input] of cases) {
    const parsed = parseDrawings(input);
    assert.equal(parsed.ok, false, label);
    assert.ok(!parsed.ok && parsed.error.length > 0, label);
  }
});

test('a refused input is reported as a CHART_ERROR the terminal can log', () => {
  const parsed = parseDrawings('{"symbol": "A", "shapes": 5}');
  assert.ok(!parsed.ok);
  assert.deepEqual(chartErrorMessage('DRAWINGS_UNREADABLE', parsed.error),
    { key: 'CHART_ERROR', value: { code: 'DRAWINGS_UNREADABLE', detail: 'drawings have no shapes list' } });
  assert.deepEqual(chartErrorMessage('INDICATORS_UNREADABLE', 'x', 2),
    { key: 'CHART_ERROR', chartIndex: 2, value: { code: 'INDICATORS_UNREADABLE', detail: 'x' } });
});
