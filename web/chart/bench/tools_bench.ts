// Benchmark of the page's tool logic, in node (the same engine family as the web view's):
//  - live bars: 10,000 bars with the six studies, then 1,000 live updates (nine of ten change
//    the last bar, one of ten opens a new one), each update timed; beside it the same updates
//    on a pane without studies, and one full recomputation for scale;
//  - hit testing: 200 shapes, one hit test per pointer move, coordinates through a bar-time
//    search like the chart's own.
// Usage: node tools_bench.mjs [--smoke]   (--smoke: a short run that checks the paths work)
import { Bar, StudyEngine, studyConfig } from '../src/tools/indicators';
import { Coordinates, Shape, SHAPE_TYPES, ANCHOR_COUNT, hitTest } from '../src/tools/drawings';

const smoke = process.argv.includes('--smoke');
const BAR_COUNT = smoke ? 1_000 : 10_000;
const UPDATES = smoke ? 50 : 1_000;
const SHAPES = 200;
const MOVES = smoke ? 50 : 5_000;

// a fixed pseudo-random sequence, so every run measures the same work
let seed = 12345;
function random(): number {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}

function makeBars(count: number): Bar[] {
  const bars: Bar[] = [];
  let price = 1.1;
  for (let i = 0; i < count; i++) {
    const open = price;
    price += (random() - 0.5) * 0.002;
    bars.push({
      time: 1_700_000_000 + i * 60, open, close: price,
      high: Math.max(open, price) + random() * 0.001, low: Math.min(open, price) - random() * 0.001,
      volume: Math.floor(random() * 1000),
    });
  }
  return bars;
}

function liveUpdates(last: Bar, count: number): Bar[] {
  const updates: Bar[] = [];
  let bar = { ...last };
  for (let i = 0; i < count; i++) {
    if (i % 10 === 9) {
      bar = { time: bar.time + 60, open: bar.close, high: bar.close, low: bar.close, close: bar.close, volume: 0 };
    }
    const close = bar.close + (random() - 0.5) * 0.0005;
    bar = { ...bar, close, high: Math.max(bar.high, close), low: Math.min(bar.low, close), volume: bar.volume + 1 };
    updates.push(bar);
  }
  return updates;
}

const SIX = [studyConfig('MA'), studyConfig('EMA'), studyConfig('BOLL'), studyConfig('VOL'), studyConfig('MACD'), studyConfig('RSI')];

function timeUpdates(withStudies: boolean, bars: Bar[], updates: Bar[]): number[] {
  const engine = new StudyEngine();
  engine.setStudies(withStudies ? SIX : []);
  engine.setBars(bars);
  const times: number[] = [];
  for (const update of updates) {
    const start = performance.now();
    engine.applyBar(update);
    times.push(performance.now() - start);
  }
  if (engine.barCount !== bars.length + Math.floor(updates.length / 10)) {
    throw new Error(`live bars: ${engine.barCount} bars after the updates`);
  }
  return times;
}

function summary(times: number[]): string {
  const sorted = [...times].sort((a, b) => a - b);
  const mean = times.reduce((s, t) => s + t, 0) / times.length;
  const p99 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.99))];
  return `mean ${(mean * 1000).toFixed(1)} us, p99 ${(p99 * 1000).toFixed(1)} us, max ${(sorted[sorted.length - 1] * 1000).toFixed(1)} us`;
}

function mean(times: number[]): number {
  return times.reduce((s, t) => s + t, 0) / times.length;
}

const bars = makeBars(BAR_COUNT);
const updates = liveUpdates(bars[bars.length - 1], UPDATES);
// warm the engine's compiler on the same work before measuring
timeUpdates(true, bars, updates);
timeUpdates(false, bars, updates);
const withStudies = timeUpdates(true, bars, updates);
const without = timeUpdates(false, bars, updates);

const full = new StudyEngine();
full.setBars(bars);
const fullStart = performance.now();
full.setStudies(SIX);
const fullMs = performance.now() - fullStart;

console.log(`live updates, ${BAR_COUNT} bars, ${UPDATES} updates`);
console.log(`  six studies:   ${summary(withStudies)}`);
console.log(`  no studies:    ${summary(without)}`);
console.log(`  studies' cost: ${((mean(withStudies) - mean(without)) * 1000).toFixed(1)} us per update`);
console.log(`  one full recomputation of the six studies: ${fullMs.toFixed(2)} ms`);

// ---- hit testing

const WIDTH = 1200;
const HEIGHT = 600;
const barTimes = bars.map((b) => b.time);
const firstVisible = barTimes.length - 300;
// the chart places a time by its bar index: a binary search over the bar times
function indexOf(time: number): number {
  let lo = 0;
  let hi = barTimes.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (barTimes[mid] < time) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
const pane: Coordinates = {
  timeToX: (time) => (indexOf(time) - firstVisible + 0.5) * (WIDTH / 300),
  priceToY: (price) => (1.12 - price) * (HEIGHT / 0.04),
  width: WIDTH,
};

const shapes: Shape[] = [];
for (let i = 0; i < SHAPES; i++) {
  const type = SHAPE_TYPES[i % SHAPE_TYPES.length];
  const points = Array.from({ length: ANCHOR_COUNT[type] }, () => ({
    time: barTimes[firstVisible + Math.floor(random() * 300)],
    price: 1.08 + random() * 0.04,
  }));
  shapes.push({ id: `s${i}`, type, points });
}
const moves = Array.from({ length: MOVES }, () => [random() * WIDTH, random() * HEIGHT]);
let hits = 0;
for (const [x, y] of moves.slice(0, 500)) {
  hitTest(shapes, x, y, pane);
}
const hitTimes: number[] = [];
for (const [x, y] of moves) {
  const start = performance.now();
  if (hitTest(shapes, x, y, pane)) hits++;
  hitTimes.push(performance.now() - start);
}
// a pointer that is on no shape makes every shape be tested
const missTimes: number[] = [];
for (let i = 0; i < MOVES; i++) {
  const start = performance.now();
  if (hitTest(shapes, -100, -100, pane)) throw new Error('hit testing: a hit outside the pane');
  missTimes.push(performance.now() - start);
}
console.log(`hit testing, ${SHAPES} shapes, ${MOVES} pointer moves (${hits} on a shape)`);
console.log(`  anywhere:      ${summary(hitTimes)}`);
console.log(`  on no shape:   ${summary(missTimes)}`);
