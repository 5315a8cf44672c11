// Indicator maths of the chart page: MA, EMA and BOLL on the price pane, VOL, MACD and RSI in
// panes of their own. Pure logic, no DOM: the page core feeds bars and draws the lines.
//
// Every line is an array aligned with the bars; an index before the line's warm-up holds NaN
// (the core draws a gap there). A live bar recomputes only the indices from the changed bar on:
// each value is built from the bars and the line's own value one bar earlier, so the tail can be
// redone without touching the head.

import { Result, fail, isRecord, parseJsonIfText } from './result';

export interface Bar {
  // Bar open time, UTC seconds.
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

export const STUDY_TYPES = ['MA', 'EMA', 'BOLL', 'VOL', 'MACD', 'RSI'] as const;
export type StudyType = (typeof STUDY_TYPES)[number];

export interface StudyConfig {
  type: StudyType;
  params: Record<string, number>;
}

interface ParamSpec {
  name: string;
  fallback: number;
  min: number;
  max: number;
  integer: boolean;
}

const LENGTH = (fallback: number): ParamSpec => ({ name: 'length', fallback, min: 1, max: 1000, integer: true });

// The parameters of each study with their defaults and accepted ranges.
export const STUDY_PARAMS: Readonly<Record<StudyType, readonly ParamSpec[]>> = {
  MA: [LENGTH(20)],
  EMA: [LENGTH(20)],
  BOLL: [LENGTH(20), { name: 'mult', fallback: 2, min: 0.1, max: 10, integer: false }],
  VOL: [{ name: 'maLength', fallback: 20, min: 1, max: 1000, integer: true }],
  MACD: [
    { name: 'fast', fallback: 12, min: 1, max: 1000, integer: true },
    { name: 'slow', fallback: 26, min: 2, max: 1000, integer: true },
    { name: 'signal', fallback: 9, min: 1, max: 1000, integer: true },
  ],
  RSI: [LENGTH(14)],
};

// Where a study is drawn: over the price series, or in a pane of its own.
export const STUDY_PANE: Readonly<Record<StudyType, 'price' | 'own'>> = {
  MA: 'price',
  EMA: 'price',
  BOLL: 'price',
  VOL: 'own',
  MACD: 'own',
  RSI: 'own',
};

// The line names of each study, in drawing order.
export const STUDY_LINES: Readonly<Record<StudyType, readonly string[]>> = {
  MA: ['ma'],
  EMA: ['ema'],
  BOLL: ['middle', 'upper', 'lower'],
  VOL: ['volume', 'ma'],
  MACD: ['macd', 'signal', 'histogram'],
  RSI: ['rsi'],
};

// A study with its defaults, the given parameters replacing them.
export function studyConfig(type: StudyType, params: Record<string, number> = {}): StudyConfig {
  const full: Record<string, number> = {};
  for (const spec of STUDY_PARAMS[type]) {
    full[spec.name] = params[spec.name] ?? spec.fallback;
  }
  return { type, params: full };
}

type Lines = Record<string, number[]>;

// Writes index i of every line from the bars and the lines' values before i.
type StepFn = (bars: readonly Bar[], lines: Lines, i: number) => void;

function windowMean(bars: readonly Bar[], end: number, length: number, pick: (b: Bar) => number): number {
  let sum = 0;
  for (let j = end - length + 1; j <= end; j++) {
    sum += pick(bars[j]);
  }
  return sum / length;
}

const close = (b: Bar): number => b.close;
const volume = (b: Bar): number => b.volume;

// An exponential average seeded with the simple mean of its first `length` inputs, so that the
// first value does not depend on where the history happens to begin.
function emaStep(out: number[], i: number, first: number, length: number, input: (j: number) => number): void {
  if (i < first + length - 1) {
    out[i] = NaN;
  } else if (i === first + length - 1) {
    let sum = 0;
    for (let j = first; j <= i; j++) {
      sum += input(j);
    }
    out[i] = sum / length;
  } else {
    const alpha = 2 / (length + 1);
    out[i] = alpha * input(i) + (1 - alpha) * out[i - 1];
  }
}

function stepFor(config: StudyConfig): { step: StepFn; internal: string[] } {
  const p = config.params;
  switch (config.type) {
    case 'MA':
      return {
        internal: [],
        step: (bars, lines, i) => {
          lines.ma[i] = i + 1 >= p.length ? windowMean(bars, i, p.length, close) : NaN;
        },
      };
    case 'EMA':
      return {
        internal: [],
        step: (bars, lines, i) => emaStep(lines.ema, i, 0, p.length, (j) => bars[j].close),
      };
    case 'BOLL':
      return {
        internal: [],
        step: (bars, lines, i) => {
          if (i + 1 < p.length) {
            lines.middle[i] = lines.upper[i] = lines.lower[i] = NaN;
            return;
          }
          const mean = windowMean(bars, i, p.length, close);
          let squares = 0;
          for (let j = i - p.length + 1; j <= i; j++) {
            squares += (bars[j].close - mean) ** 2;
          }
          const deviation = Math.sqrt(squares / p.length);
          lines.middle[i] = mean;
          lines.upper[i] = mean + p.mult * deviation;
          lines.lower[i] = mean - p.mult * deviation;
        },
      };
    case 'VOL':
      return {
        internal: [],
        step: (bars, lines, i) => {
          lines.volume[i] = bars[i].volume;
          lines.ma[i] = i + 1 >= p.maLength ? windowMean(bars, i, p.maLength, volume) : NaN;
        },
      };
    case 'MACD':
      return {
        internal: ['fastEma', 'slowEma'],
        step: (bars, lines, i) => {
          emaStep(lines.fastEma, i, 0, p.fast, (j) => bars[j].close);
          emaStep(lines.slowEma, i, 0, p.slow, (j) => bars[j].close);
          const start = Math.max(p.fast, p.slow) - 1;
          lines.macd[i] = i >= start ? lines.fastEma[i] - lines.slowEma[i] : NaN;
          emaStep(lines.signal, i, start, p.signal, (j) => lines.macd[j]);
          lines.histogram[i] = lines.macd[i] - lines.signal[i];
        },
      };
    case 'RSI':
      return {
        internal: ['avgGain', 'avgLoss'],
        // Wilder's smoothing, seeded with the plain mean of the first `length` changes.
        step: (bars, lines, i) => {
          const n = p.length;
          if (i < n) {
            lines.avgGain[i] = lines.avgLoss[i] = lines.rsi[i] = NaN;
            return;
          }
          let gain: number;
          let loss: number;
          if (i === n) {
            gain = 0;
            loss = 0;
            for (let j = 1; j <= n; j++) {
              const change = bars[j].close - bars[j - 1].close;
              gain += Math.max(change, 0);
              loss += Math.max(-change, 0);
            }
            gain /= n;
            loss /= n;
          } else {
            const change = bars[i].close - bars[i - 1].close;
            gain = (lines.avgGain[i - 1] * (n - 1) + Math.max(change, 0)) / n;
            loss = (lines.avgLoss[i - 1] * (n - 1) + Math.max(-change, 0)) / n;
          }
          lines.avgGain[i] = gain;
          lines.avgLoss[i] = loss;
          // no loss at all reads 100, also on a flat series, as charting tools usually show it
          lines.rsi[i] = loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
        },
      };
  }
}

// One study's lines over a bar list; `recompute(bars, from)` rewrites indices from..end.
export class Study {
  readonly config: StudyConfig;
  private readonly all: Lines = {};
  private readonly step: StepFn;

  constructor(config: StudyConfig) {
    this.config = config;
    const { step, internal } = stepFor(config);
    this.step = step;
    for (const name of [...STUDY_LINES[config.type], ...internal]) {
      this.all[name] = [];
    }
  }

  // The drawn line of this name (see STUDY_LINES), aligned with the bars.
  line(name: string): readonly number[] {
    return this.all[name] ?? [];
  }

  recompute(bars: readonly Bar[], from: number): void {
    // shortened only: the step writes index by index from `from`, which grows the arrays in
    // place instead of leaving holes ahead of it
    for (const values of Object.values(this.all)) {
      if (values.length > bars.length) {
        values.length = bars.length;
      }
    }
    for (let i = Math.max(0, from); i < bars.length; i++) {
      this.step(bars, this.all, i);
    }
  }
}

// The bars of one pane with its studies. `applyBar` is the live path: it recomputes from the
// changed bar on only.
export class StudyEngine {
  private bars: Bar[] = [];
  private list: Study[] = [];

  get barCount(): number {
    return this.bars.length;
  }

  bar(index: number): Bar | undefined {
    return this.bars[index];
  }

  get studies(): readonly Study[] {
    return this.list;
  }

  // Replaces the studies and computes them over the present bars.
  setStudies(configs: readonly StudyConfig[]): void {
    this.list = configs.map((config) => new Study(config));
    for (const study of this.list) {
      study.recompute(this.bars, 0);
    }
  }

  // Replaces the bars (ascending times) and computes every study in full.
  setBars(bars: readonly Bar[]): void {
    this.bars = bars.map((bar) => ({ ...bar }));
    for (const study of this.list) {
      study.recompute(this.bars, 0);
    }
  }

  // A live bar: replaces the bar of the same time or inserts it in time order. Returns the first
  // index whose values changed (the core redraws from there), or -1 for a bar without a finite
  // time.
  applyBar(bar: Bar): number {
    if (!Number.isFinite(bar.time)) {
      return -1;
    }
    const copy = { ...bar };
    const bars = this.bars;
    let index: number;
    const last = bars.length - 1;
    if (last < 0 || bar.time > bars[last].time) {
      index = bars.length;
      bars.push(copy);
    } else if (bar.time === bars[last].time) {
      index = last;
      bars[last] = copy;
    } else {
      index = lowerBound(bars, bar.time);
      if (bars[index].time === bar.time) {
        bars[index] = copy;
      } else {
        bars.splice(index, 0, copy);
      }
    }
    for (const study of this.list) {
      study.recompute(bars, index);
    }
    return index;
  }
}

function lowerBound(bars: readonly Bar[], time: number): number {
  let lo = 0;
  let hi = bars.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (bars[mid].time < time) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// ---- the stored configuration

// The value the page posts as SAVED_INDICATOR, and reads back from saveStudyToLocal and
// handleIndicator {"type": "load"}: {"version": 1, "studies": [{"type", "params"}]}.
export interface StudiesValue {
  version: 1;
  studies: StudyConfig[];
}

export function serialiseStudies(configs: readonly StudyConfig[]): StudiesValue {
  return { version: 1, studies: configs.map((c) => ({ type: c.type, params: { ...c.params } })) };
}

// Reads a studies value (or its JSON text). All or nothing: any unknown type, unknown parameter
// or parameter out of range rejects the whole value.
export function parseStudies(input: unknown): Result<StudyConfig[]> {
  const value = parseJsonIfText(input);
  if (!isRecord(value)) {
    return fail('indicator configuration is not an object');
  }
  if (value.version !== 1) {
    return fail('indicator configuration has no version 1');
  }
  if (!Array.isArray(value.studies)) {
    return fail('indicator configuration has no studies list');
  }
  const configs: StudyConfig[] = [];
  for (const [n, entry] of value.studies.entries()) {
    const parsed = parseStudy(entry);
    if (!parsed.ok) {
      return fail(`study ${n}: ${parsed.error}`);
    }
    configs.push(parsed.value);
  }
  return { ok: true, value: configs };
}

function parseStudy(entry: unknown): Result<StudyConfig> {
  if (!isRecord(entry) || typeof entry.type !== 'string') {
    return fail('not a study');
  }
  const type = STUDY_TYPES.find((t) => t === entry.type);
  if (!type) {
    return fail(`unknown type ${JSON.stringify(entry.type)}`);
  }
  const given = entry.params ?? {};
  if (!isRecord(given)) {
    return fail('params is not an object');
  }
  const specs = STUDY_PARAMS[type];
  for (const key of Object.keys(given)) {
    if (!specs.some((spec) => spec.name === key)) {
      return fail(`unknown parameter ${key}`);
    }
  }
  const params: Record<string, number> = {};
  for (const spec of specs) {
    const raw = given[spec.name] ?? spec.fallback;
    if (typeof raw !== 'number' || !Number.isFinite(raw) || raw < spec.min || raw > spec.max) {
      return fail(`${spec.name} out of range`);
    }
    if (spec.integer && !Number.isInteger(raw)) {
      return fail(`${spec.name} is not an integer`);
    }
    params[spec.name] = raw;
  }
  if (type === 'MACD' && params.fast >= params.slow) {
    return fail('fast is not below slow');
  }
  return { ok: true, value: { type, params } };
}

// handleIndicator's argument {"type": "load", "data": studies value}.
export function decodeHandleIndicator(input: unknown): Result<{ type: string; studies: StudyConfig[] }> {
  const value = parseJsonIfText(input);
  if (!isRecord(value) || typeof value.type !== 'string') {
    return fail('handleIndicator argument has no type');
  }
  const studies = parseStudies(value.data);
  return studies.ok ? { ok: true, value: { type: value.type, studies: studies.value } } : studies;
}

// saveStudyToLocal's argument {"idx": pane index, "data": studies value}.
export function decodeSaveStudyToLocal(input: unknown): Result<{ idx: number; studies: StudyConfig[] }> {
  const value = parseJsonIfText(input);
  if (!isRecord(value) || !Number.isInteger(value.idx) || (value.idx as number) < 0) {
    return fail('saveStudyToLocal argument has no pane index');
  }
  const studies = parseStudies(value.data);
  return studies.ok ? { ok: true, value: { idx: value.idx as number, studies: studies.value } } : studies;
}

// The SAVED_INDICATOR message of a pane.
export function savedIndicatorMessage(
  chartIndex: number,
  configs: readonly StudyConfig[],
): { key: 'SAVED_INDICATOR'; chartIndex: number; value: StudiesValue } {
  return { key: 'SAVED_INDICATOR', chartIndex, value: serialiseStudies(configs) };
}
