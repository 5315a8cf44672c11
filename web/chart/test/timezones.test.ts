import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TR_TIMEZONES,
  ZoneTimeline,
  fixedOffsetZone,
  isIntradayInterval,
  openZone,
  zoneChangedMessage,
} from '../src/tools/timezones';

// UTC seconds of an ISO text (Date.parse reads it without any zone database)
const at = (iso: string): number => Date.parse(iso) / 1000;

function zone(id: string) {
  const opened = openZone(id);
  assert.ok(opened.ok, id);
  return opened.value;
}

test('Tokyo shows intraday bars 9 hours on, the same bars again come back as UTC', () => {
  const timeline = new ZoneTimeline(zone('Asia/Tokyo'), true);
  const bars = [at('2024-01-15T00:00:00Z'), at('2024-01-15T00:05:00Z'), at('2024-07-01T23:55:00Z')];
  const display = timeline.reset(bars);
  assert.deepEqual(display, [at('2024-01-15T09:00:00Z'), at('2024-01-15T09:05:00Z'), at('2024-07-02T08:55:00Z')]);
  assert.deepEqual(display.map((d) => timeline.toUtc(d)), bars);
  assert.deepEqual(display.map((d) => timeline.wallClock(d)), display);
});

test('across New York\'s autumn change the labels are right and the order stays ascending', () => {
  // 2024-11-03: 06:00 UTC is 02:00 EDT, which becomes 01:00 EST
  const timeline = new ZoneTimeline(zone('America/New_York'), true);
  const hours = ['03', '04', '05', '06', '07', '08'].map((h) => at(`2024-11-03T${h}:00:00Z`));
  const display = timeline.reset(hours);
  for (let i = 1; i < display.length; i++) {
    assert.ok(display[i] > display[i - 1], `display ${i} ascending`);
  }
  const labels = display.map((d) => new Date(timeline.wallClock(d) * 1000).toISOString().slice(0, 16));
  assert.deepEqual(labels, ['2024-11-02T23:00', '2024-11-03T00:00', '2024-11-03T01:00', '2024-11-03T01:00',
    '2024-11-03T02:00', '2024-11-03T03:00']);
  assert.deepEqual(display.map((d) => timeline.toUtc(d)), hours);

  // quarter-hour bars through the repeated hour, fed live one by one
  const live = new ZoneTimeline(zone('America/New_York'), true);
  const quarters = Array.from({ length: 8 }, (_, i) => at('2024-11-03T05:00:00Z') + i * 900);
  const liveDisplay = quarters.map((t) => live.add(t) as number);
  for (let i = 1; i < liveDisplay.length; i++) {
    assert.ok(liveDisplay[i] > liveDisplay[i - 1]);
  }
  assert.deepEqual(liveDisplay.map((d) => new Date(live.wallClock(d) * 1000).toISOString().slice(11, 16)),
    ['01:00', '01:15', '01:30', '01:45', '01:00', '01:15', '01:30', '01:45']);
  assert.deepEqual(liveDisplay.map((d) => live.toUtc(d)), quarters);
});

test('across New York\'s spring change the hour that does not exist is skipped', () => {
  // 2024-03-10: 07:00 UTC is 02:00 EST, which becomes 03:00 EDT
  const timeline = new ZoneTimeline(zone('America/New_York'), true);
  const hours = ['05', '06', '07', '08'].map((h) => at(`2024-03-10T${h}:00:00Z`));
  assert.deepEqual(timeline.reset(hours),
    ['00', '01', '03', '04'].map((h) => at(`2024-03-10T${h}:00:00Z`)));
});

test('bars of a day or longer, and series without a zone, are not shifted', () => {
  const days = [at('2024-11-01T00:00:00Z'), at('2024-11-04T00:00:00Z')];
  assert.deepEqual(new ZoneTimeline(zone('Asia/Tokyo'), false).reset(days), days);
  assert.deepEqual(new ZoneTimeline(zone('America/New_York'), false).reset(days), days);
  assert.deepEqual(new ZoneTimeline(null, true).reset(days), days);
  const cases: [string, boolean][] = [['1', true], ['5', true], ['60', true], ['240', true], ['1D', false],
    ['1W', false], ['1M', false], ['', false]];
  for (const [interval, intraday] of cases) {
    assert.equal(isIntradayInterval(interval), intraday, interval);
  }
});

test('live bars: the last bar again, a new bar, an older bar known or not', () => {
  const timeline = new ZoneTimeline(zone('Asia/Tokyo'), true);
  const t0 = at('2024-05-01T00:00:00Z');
  timeline.reset([t0, t0 + 60]);
  assert.equal(timeline.add(t0 + 60), t0 + 60 + 9 * 3600);
  assert.equal(timeline.add(t0 + 120), t0 + 120 + 9 * 3600);
  assert.equal(timeline.add(t0), t0 + 9 * 3600);
  assert.equal(timeline.add(t0 + 30), null);
});

test('a time between bars reads back to UTC by the zone\'s offset', () => {
  const timeline = new ZoneTimeline(zone('Asia/Tokyo'), true);
  timeline.reset([at('2024-05-01T00:00:00Z')]);
  assert.equal(timeline.toUtc(at('2024-05-01T12:34:00Z')), at('2024-05-01T03:34:00Z'));
  assert.equal(timeline.wallClock(at('2024-05-01T12:34:00Z')), at('2024-05-01T12:34:00Z'));
  const fixed = new ZoneTimeline(fixedOffsetZone(-300), true);
  assert.deepEqual(fixed.reset([at('2024-07-01T12:00:00Z')]), [at('2024-07-01T07:00:00Z')]);
  assert.equal(fixed.toUtc(at('2024-07-01T08:00:00Z')), at('2024-07-01T13:00:00Z'));
});

test('a zone id the engine does not know is an error', () => {
  for (const id of ['Mars/Olympus_Mons', '', '   ', 'Asia/Tokyo; alert(1)', 42, null]) {
    const opened = openZone(id);
    assert.equal(opened.ok, false, String(id));
    assert.ok(!opened.ok && opened.error.length > 0);
  }
});

test('the zone list: 86 known ids with their offsets and labels', () => {
  assert.equal(TR_TIMEZONES.length, 86);
  assert.equal(new Set(TR_TIMEZONES.map((z) => z.id)).size, 86);
  for (const entry of TR_TIMEZONES) {
    assert.ok(openZone(entry.id).ok, entry.id);
  }
  const byId = new Map(TR_TIMEZONES.map((z) => [z.id, z]));
  const expected: [string, number, string][] = [
    ['Etc/UTC', 0, 'UTC'],
    ['Atlantic/Reykjavik', 0, '(UTC) Reykjavik'],
    ['Pacific/Honolulu', -10, '(UTC-10) Honolulu'],
    ['US/Mountain', -6, '(UTC-6) Denver'],
    ['America/New_York', -4, '(UTC-4) New York'],
    ['America/Argentina/Buenos_Aires', -3, '(UTC-3) Buenos Aires'],
    ['Europe/London', 1, '(UTC+1) London'],
    ['Asia/Tehran', 3.5, '(UTC+3:30) Tehran'],
    ['Asia/Ashkhabad', 5, '(UTC+5) Ashgabat'],
    ['Asia/Kathmandu', 5.75, '(UTC+5:45) Kathmandu'],
    ['Asia/Hong_Kong', 8, '(UTC+8) Hong Kong'],
    ['Asia/Tokyo', 9, '(UTC+9) Tokyo'],
    ['Australia/Sydney', 10, '(UTC+10) Sydney'],
    ['Pacific/Chatham', 12.75, '(UTC+12:45) Chatham Islands'],
    ['Pacific/Fakaofo', 13, '(UTC+13) Tokelau'],
  ];
  for (const [id, hours, title] of expected) {
    assert.deepEqual(byId.get(id), { id, offset: hours * 3600000, title });
  }
  assert.equal(TR_TIMEZONES[0].id, 'Etc/UTC');
  assert.equal(TR_TIMEZONES[85].id, 'Pacific/Fakaofo');
  assert.deepEqual(zoneChangedMessage('Asia/Tokyo', 'ja'),
    { key: 'CHART_TIMEZONE_CHANGED', value: { from: 'user', timezoneId: 'Asia/Tokyo', lang: 'ja' } });
});
