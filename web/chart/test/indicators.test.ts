import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Bar,
  StudyConfig,
  StudyEngine,
  STUDY_LINES,
  STUDY_TYPES,
  decodeHandleIndicator,
  decodeSaveStudyToLocal,
  parseStudies,
  savedIndicatorMessage,
  serialiseStudies,
  studyConfig,
} from '../src/tools/indicators';
import tables from './indicator_tables.json';

// Values computed by reference/indicators_ref.py with exact fractions from the definitions.
const CLOSES: number[] = tables.closes;
const VOLUMES: number[] = tables.volumes;

function barsOf(closes: number[], volumes: number[]): Bar[] {
  return closes.map((close, i) => ({
    time: 1_700_000_000 + i * 60,
    open: i === 0 ? close : closes[i - 1],
    high: close + 1,
    low: close - 1,
    close,
    volume: volumes[i],
  }));
}

function configsFor(p: Record<string, number>): StudyConfig[] {
  return [
    studyConfig('MA', { length: p.ma }),
    studyConfig('EMA', { length: p.ema }),
    studyConfig('BOLL', { length: p.boll, mult: p.mult }),
    studyConfig('VOL', { maLength: p.vol }),
    studyConfig('MACD', { fast: p.fast, slow: p.slow, signal: p.signal }),
    studyConfig('RSI', { length: p.rsi }),
  ];
}

type Table = Record<string, Record<string, (number | null)[]>>;

function assertLines(engine: StudyEngine, expected: Table, label: string): void {
  for (const study of engine.studies) {
    for (const name of STUDY_LINES[study.config.type]) {
      const want = expected[study.config.type][name];
      const got = study.line(name);
      assert.equal(got.length, want.length, `${label} ${study.config.type}.${name} length`);
      want.forEach((w, i) => {
        const g = got[i];
        if (w === null) {
          assert.ok(Number.isNaN(g), `${label} ${study.config.type}.${name}[${i}] = ${g}, want none`);
        } else {
          assert.ok(Math.abs(g - w) <= 1e-9 * Math.max(1, Math.abs(w)),
            `${label} ${study.config.type}.${name}[${i}] = ${g}, want ${w}`);
        }
      });
    }
  }
}

for (const set of ['small', 'default'] as const) {
  test(`six studies with ${set} parameters equal the reference table`, () => {
    const engine = new StudyEngine();
    engine.setStudies(configsFor(tables[set].params));
    engine.setBars(barsOf(CLOSES, VOLUMES));
    assertLines(engine, tables[set].lines as Table, set);
  });

  test(`studies built bar by bar, each bar first seen half-formed, equal the table (${set})`, () => {
    const engine = new StudyEngine();
    engine.setStudies(configsFor(tables[set].params));
    const bars = barsOf(CLOSES, VOLUMES);
    for (const bar of bars) {
      // the bar arrives first with another close and volume, then in its final form
      const count = engine.barCount;
      assert.equal(engine.applyBar({ ...bar, close: bar.close * 3, volume: 1 }), count);
      assert.equal(engine.applyBar(bar), count);
    }
    assertLines(engine, tables[set].lines as Table, `${set} live`);
  });
}

test('a few values checked by hand', () => {
  const engine = new StudyEngine();
  engine.setStudies(configsFor(tables.small.params));
  engine.setBars(barsOf(CLOSES, VOLUMES));
  const [ma, , , vol, , rsi] = engine.studies;
  // (100 + 101.5 + 103 + 102 + 101) / 5
  assert.equal(ma.line('ma')[4], 101.5);
  assert.ok(Number.isNaN(ma.line('ma')[3]));
  // (1200 + 1237 + 1274) / 3
  assert.equal(vol.line('ma')[2], 1237);
  // gains 1.5 + 1.5, losses 1 + 1 + 1.5 over five changes: 100 - 100 / (1 + 3 / 3.5)
  assert.ok(Math.abs(rsi.line('rsi')[5] - (100 - 100 / (1 + 3 / 3.5))) < 1e-12);
});

test('a live update recomputes from the changed bar only and matches a full computation', () => {
  const bars = barsOf(CLOSES, VOLUMES);
  const live = new StudyEngine();
  live.setStudies(configsFor(tables.small.params));
  live.setBars(bars);
  const before = live.studies.map((s) => STUDY_LINES[s.config.type].map((n) => [...s.line(n)]));

  const changed = { ...bars[bars.length - 1], close: 120, volume: 5000 };
  assert.equal(live.applyBar(changed), bars.length - 1);
  // every value before the last bar is untouched
  live.studies.forEach((s, k) => STUDY_LINES[s.config.type].forEach((n, m) => {
    assert.deepEqual(s.line(n).slice(0, -1), before[k][m].slice(0, -1));
  }));

  const full = new StudyEngine();
  full.setStudies(configsFor(tables.small.params));
  full.setBars([...bars.slice(0, -1), changed]);
  live.studies.forEach((s, k) => STUDY_LINES[s.config.type].forEach((n) => {
    assert.deepEqual(s.line(n), full.studies[k].line(n));
  }));
});

test('a late bar for an older time is put in time order and the tail follows', () => {
  const bars = barsOf(CLOSES, VOLUMES);
  const engine = new StudyEngine();
  engine.setStudies(configsFor(tables.small.params));
  engine.setBars(bars.filter((_, i) => i !== 20));
  assert.equal(engine.applyBar(bars[20]), 20);
  assert.equal(engine.barCount, bars.length);
  assertLines(engine, tables.small.lines as Table, 'late bar');
  assert.equal(engine.applyBar({ ...bars[0], time: NaN }), -1);
});

test('studies set after the bars are computed over them', () => {
  const engine = new StudyEngine();
  engine.setBars(barsOf(CLOSES, VOLUMES));
  engine.setStudies(configsFor(tables.default.params));
  assertLines(engine, tables.default.lines as Table, 'late studies');
});

test('RSI of a series that never falls reads 100', () => {
  const engine = new StudyEngine();
  engine.setStudies([studyConfig('RSI', { length: 3 })]);
  engine.setBars(barsOf([1, 2, 3, 4, 4, 4], [1, 1, 1, 1, 1, 1]));
  assert.deepEqual(engine.studies[0].line('rsi').slice(3), [100, 100, 100]);
});

test('the stored configuration goes out and comes back unchanged', () => {
  const configs = configsFor(tables.small.params);
  const message = savedIndicatorMessage(2, configs);
  assert.equal(message.key, 'SAVED_INDICATOR');
  assert.equal(message.chartIndex, 2);
  const text = JSON.stringify(message.value);
  assert.deepEqual(parseStudies(text), { ok: true, value: configs });
  assert.deepEqual(parseStudies(JSON.parse(text)), { ok: true, value: configs });

  // what the terminal sends back: saveStudyToLocal {"idx", "data"}, then handleIndicator load
  const saved = decodeSaveStudyToLocal({ idx: 2, data: JSON.parse(text) });
  assert.deepEqual(saved, { ok: true, value: { idx: 2, studies: configs } });
  const load = decodeHandleIndicator(JSON.stringify({ type: 'load', data: JSON.parse(text) }));
  assert.deepEqual(load, { ok: true, value: { type: 'load', studies: configs } });
});

test('missing parameters take their defaults', () => {
  const parsed = parseStudies({ version: 1, studies: [{ type: 'MACD' }, { type: 'BOLL', params: { length: 10 } }] });
  assert.deepEqual(parsed, {
    ok: true,
    value: [studyConfig('MACD'), { type: 'BOLL', params: { length: 10, mult: 2 } }],
  });
  assert.deepEqual(STUDY_TYPES.map((t) => Object.keys(studyConfig(t).params).length), [1, 1, 2, 1, 3, 1]);
});

test('a configuration with any bad part is refused whole', () => {
  const good = { type: 'MA', params: { length: 5 } };
  const cases: [string, unknown][] = [
    ['not JSON', '{"version": 1, "studies": ['],
    ['a list', [good]],
    ['no version', { studies: [good] }],
    ['other version', { version: 2, studies: [good] }],
    ['studies not a list', { version: 1, studies: good }],
    ['unknown type', { version: 1, studies: [good, { type: 'KDJ' }] }],
    ['length 0', { version: 1, studies: [good, { type: 'EMA', params: { length: 0 } }] }],
    ['length not whole', { version: 1, studies: [{ type: 'RSI', params: { length: 2.5 } }] }],
    ['length as text', { version: 1, studies: [{ type: 'MA', params: { length: '5' } }] }],
    ['unknown parameter', { version: 1, studies: [{ type: 'MA', params: { length: 5, offset: 1 } }] }],
    ['fast not below slow', { version: 1, studies: [{ type: 'MACD', params: { fast: 26, slow: 12 } }] }],
    ['mult infinite', { version: 1, studies: [{ type: 'BOLL', params: { mult: Infinity } }] }],
    ['a study that is null', { version: 1, studies: [good, null] }],
  ];
  for (const [label, input] of cases) {
    const parsed = parseStudies(input);
    assert.equal(parsed.ok, false, label);
    assert.ok(!parsed.ok && parsed.error.length > 0, label);
  }
  assert.equal(decodeHandleIndicator({ type: 'load' }).ok, false);
  assert.equal(decodeHandleIndicator({ data: { version: 1, studies: [] } }).ok, false);
  assert.equal(decodeSaveStudyToLocal({ idx: -1, data: { version: 1, studies: [] } }).ok, false);
  assert.equal(decodeSaveStudyToLocal({ idx: 1.5, data: { version: 1, studies: [] } }).ok, false);
  assert.deepEqual(serialiseStudies([]), { version: 1, studies: [] });
});
