import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DATE_RANGES,
  INTERVALS,
  dateRangeMessage,
  decodeElementVisible,
  decodeZoom,
  fullChartMessage,
  intervalChangeMessages,
  leftToolbarMessage,
  marketWatchMessage,
  parseLeftToolbarParam,
  seriesTypeMessage,
  zoomRange,
} from '../src/tools/toolbar';

test('an interval change posts the resolution, then the history it needs', () => {
  assert.deepEqual(intervalChangeMessages(1, 'EURUSD', '240'), [
    { key: 'CHART_RESOLUTION_CHANGED', chartIndex: 1, value: '240' },
    { key: 'LOAD_HISTORY', chartIndex: 1, value: { type: '1', interval: '240', sym: 'EURUSD', days: 120, groupSize: 240 } },
  ]);
  assert.deepEqual(intervalChangeMessages(0, 'XAUUSD', '1W')[1]?.value,
    { type: '0', interval: '1W', sym: 'XAUUSD', days: 14610, groupSize: 7 });
  assert.deepEqual(intervalChangeMessages(0, 'XAUUSD', '3'), []);
  assert.deepEqual(Object.keys(INTERVALS), ['1', '5', '15', '30', '60', '240', '1D', '1W', '1M']);
  assert.equal(INTERVALS['1M'].seconds, 21 * 86400);
});

test('date range, style, left toolbar, market watch and full screen messages', () => {
  assert.deepEqual(dateRangeMessage(2, '15d'), { key: 'CHART_DATE_RANGE_CHANGED', chartIndex: 2, value: '15d' });
  assert.equal(dateRangeMessage(2, '2w'), null);
  assert.equal(DATE_RANGES['3d'], 3 * 86400);
  assert.deepEqual(seriesTypeMessage(0, 2), { key: 'CHART_TYPE_CHANGED', chartIndex: 0, value: 2 });
  assert.equal(seriesTypeMessage(0, 11), null);
  assert.deepEqual(leftToolbarMessage(3, false), { key: 'LEFT_TOOLBAR_CHANGED', chartIndex: 3, value: false });
  assert.deepEqual(marketWatchMessage(true), { key: 'REQUEST_TOGGLE_MARKET_WATCH', value: { collapse: true } });
  assert.deepEqual(fullChartMessage(true), { key: 'ENTER_FULL_CHART' });
  assert.deepEqual(fullChartMessage(false), { key: 'EXIT_FULL_CHART' });
});

test('the left toolbar flags of the page address', () => {
  assert.deepEqual(parseLeftToolbarParam('1,0,1,0'), [true, false, true, false]);
  assert.deepEqual(parseLeftToolbarParam('0'), [false, true, true, true]);
  assert.deepEqual(parseLeftToolbarParam(null), [true, true, true, true]);
  assert.deepEqual(parseLeftToolbarParam('false, x ,1', 3), [false, true, true]);
});

test('the settings button is hidden by changeElementVisible', () => {
  assert.deepEqual(decodeElementVisible(['.price-axis-stub-3MoqVLRB-', 'off']),
    { ok: true, value: { selector: '.price-axis-stub-3MoqVLRB-', visible: false } });
  assert.deepEqual(decodeElementVisible(['.x', 'on']), { ok: true, value: { selector: '.x', visible: true } });
  for (const args of [[], ['.x'], ['', 'off'], ['.x', 'hide'], [1, 'off']]) {
    assert.equal(decodeElementVisible(args).ok, false, JSON.stringify(args));
  }
});

test('handleZoom zooms the visible range around its latest bar', () => {
  assert.deepEqual(decodeZoom('in'), { ok: true, value: 'in' });
  assert.deepEqual(decodeZoom('{"chartIndex": 1, "data": "out"}'), { ok: true, value: 'out' });
  assert.equal(decodeZoom('sideways').ok, false);
  assert.equal(decodeZoom(null).ok, false);
  assert.deepEqual(zoomRange({ from: 0, to: 100 }, 'in'), { from: 20, to: 100 });
  assert.deepEqual(zoomRange({ from: 0, to: 100 }, 'out'), { from: -25, to: 100 });
  assert.deepEqual(zoomRange({ from: 94, to: 100 }, 'in'), { from: 95, to: 100 });
  assert.deepEqual(zoomRange({ from: 97, to: 100 }, 'in'), { from: 97, to: 100 });
});
