import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ChartTheme,
  DEFAULT_COLORS,
  parseColor,
  parsePriceColorMode,
  parseThemePayload,
  priceColors,
  themeChangedMessage,
} from '../src/tools/theme';
import {
  DEFAULT_GLOBAL_SETTINGS,
  DEFAULT_PANE_SETTINGS,
  parseChartSettings,
  parsePriceMode,
  parseSplitTimezone,
  savedChartSettingsMessage,
} from '../src/tools/settings';

// The payload as the terminal's skin service writes it.
const PAYLOAD = {
  skinName: 'classic_dark',
  baseTheme: 'dark',
  tokens: {
    priceUp: '#0ECB81', priceDown: '#F6465D', surface: '#101014', onSurface: '#EAECEF', primary: '#3366FF',
    onPrimary: '#FFFFFF', error: '#FF0000', chartGrid: '#1E2028', dividerSubtle: '#2B2F36', chartCrosshair: '#848E9C',
    chartAxisText: '#B7BDC6', chartLine: '#3366FF', chartAreaTop: 'rgba(51,102,255,0.25)', chartAreaBottom: 'rgba(51,102,255,0.0)',
    somethingNew: 'not for the chart',
  },
};

test('colours in the forms the terminal writes', () => {
  const cases: [unknown, string | null][] = [
    ['#0ECB81', '#0ecb81'],
    ['#abc', '#aabbcc'],
    ['#FF112233', '#112233'], // alpha first, opaque
    ['#80112233', 'rgba(17,34,51,0.502)'],
    ['rgba(51,102,255,0.25)', 'rgba(51,102,255,0.25)'],
    ['rgba(51, 102, 255, 0.0)', 'rgba(51,102,255,0)'],
    ['rgb(1,2,3)', '#010203'],
    ['  #000000 ', '#000000'],
    ['red', null],
    ['#12345', null],
    ['rgba(256,0,0,1)', null],
    ['rgba(0,0,0,1.5)', null],
    ['#000; background:url(x)', null],
    [0xffffff, null],
    [null, null],
  ];
  for (const [input, expected] of cases) {
    assert.equal(parseColor(input), expected, String(input));
  }
});

test('applyThemeTokens reads background, grid, candles and the rest', () => {
  const parsed = parseThemePayload(JSON.stringify(PAYLOAD));
  assert.ok(parsed.ok);
  assert.deepEqual(parsed.value, {
    skinName: 'classic_dark',
    baseTheme: 'dark',
    colors: {
      background: '#101014', text: '#b7bdc6', grid: '#1e2028', border: '#2b2f36', crosshair: '#848e9c',
      up: '#0ecb81', down: '#f6465d', line: '#3366ff', areaTop: 'rgba(51,102,255,0.25)',
      areaBottom: 'rgba(51,102,255,0)', accent: '#3366ff', onAccent: '#ffffff', error: '#ff0000',
    },
  });
});

test('tokens left out take the base theme\'s colours', () => {
  const parsed = parseThemePayload({ baseTheme: 'light', tokens: { surface: '#fafafa', onSurface: '#111111' } });
  assert.ok(parsed.ok);
  assert.deepEqual(parsed.value.colors, { ...DEFAULT_COLORS.light, background: '#fafafa', text: '#111111' });
  assert.equal(parsed.value.skinName, '');
});

test('a theme payload with any bad part is refused whole', () => {
  const cases: [string, unknown][] = [
    ['not JSON', '{"baseTheme":'],
    ['no base theme', { tokens: PAYLOAD.tokens }],
    ['base theme other', { baseTheme: 'blue', tokens: PAYLOAD.tokens }],
    ['no tokens', { baseTheme: 'dark' }],
    ['tokens a list', { baseTheme: 'dark', tokens: ['#000000'] }],
    ['a bad colour', { ...PAYLOAD, tokens: { ...PAYLOAD.tokens, chartGrid: 'url(javascript:x)' } }],
    ['a colour as a number', { ...PAYLOAD, tokens: { ...PAYLOAD.tokens, priceUp: 0 } }],
  ];
  for (const [label, input] of cases) {
    assert.equal(parseThemePayload(input).ok, false, label);
  }
});

test('red_up and green_up put the redder or greener colour on rising bars', () => {
  const theme = (parseThemePayload(PAYLOAD) as { ok: true; value: ChartTheme }).value;
  const green = '#0ecb81';
  const red = '#f6465d';
  assert.deepEqual(priceColors(theme, 'follow'), { up: green, down: red });
  assert.deepEqual(priceColors(theme, 'green_up'), { up: green, down: red });
  assert.deepEqual(priceColors(theme, 'red_up'), { up: red, down: green });
  // a palette that already has red for rising bars
  const swapped: ChartTheme = { ...theme, colors: { ...theme.colors, up: red, down: green } };
  assert.deepEqual(priceColors(swapped, 'follow'), { up: red, down: green });
  assert.deepEqual(priceColors(swapped, 'green_up'), { up: green, down: red });
  assert.deepEqual(priceColors(swapped, 'red_up'), { up: red, down: green });

  assert.deepEqual(parsePriceColorMode('red_up'), { ok: true, value: 'red_up' });
  assert.equal(parsePriceColorMode('RED_UP').ok, false);
  assert.equal(parsePriceColorMode(undefined).ok, false);
  assert.deepEqual(themeChangedMessage('ar'), { key: 'CHART_THEME_CHANGED', value: { lang: 'ar' } });
});

test('the settings snapshot has the version 2 desktop shape the terminal accepts', () => {
  const pane = { priceScale: 'logarithmic' as const, gridVisible: false, legendVisible: true };
  const message = savedChartSettingsMessage(3, pane, { crosshair: 'magnet' });
  assert.deepEqual(JSON.parse(JSON.stringify(message)), {
    key: 'SAVED_CHART_SETTINGS',
    chartIndex: 3,
    value: { version: 2, platform: 'desktop', settings: pane, globalSettings: { crosshair: 'magnet' } },
  });
});

test('setChartSettings restores the stored envelope', () => {
  // the terminal's envelope: each pane's snapshot without version, platform and globalSettings
  const stored = {
    version: 2,
    platform: 'desktop',
    panes: {
      '0': { settings: { priceScale: 'percentage', gridVisible: true, legendVisible: false } },
      '2': { settings: { gridVisible: false, fromANewerPage: 1 }, other: 'kept by the terminal' },
    },
    globalSettings: { crosshair: 'magnet' },
  };
  const parsed = parseChartSettings(JSON.stringify(stored));
  assert.deepEqual(parsed, {
    ok: true,
    value: {
      panes: [
        { priceScale: 'percentage', gridVisible: true, legendVisible: false },
        null,
        { ...DEFAULT_PANE_SETTINGS, gridVisible: false },
        null,
      ],
      global: { crosshair: 'magnet' },
    },
  });
  const noGlobal = parseChartSettings({ version: 2, platform: 'desktop', panes: {} });
  assert.deepEqual(noGlobal, { ok: true, value: { panes: [null, null, null, null], global: null } });
  assert.deepEqual(DEFAULT_GLOBAL_SETTINGS, { crosshair: 'normal' });
});

test('a settings envelope with any bad part is refused whole', () => {
  const base = { version: 2, platform: 'desktop', panes: { '0': { settings: {} } } };
  const cases: [string, unknown][] = [
    ['not JSON', '{"version": 2'],
    ['version as text', { ...base, version: '2' }],
    ['version 1', { ...base, version: 1 }],
    ['mobile', { ...base, platform: 'mobile' }],
    ['no panes', { version: 2, platform: 'desktop' }],
    ['pane 4', { ...base, panes: { '4': { settings: {} } } }],
    ['pane key 01', { ...base, panes: { '01': { settings: {} } } }],
    ['pane without settings', { ...base, panes: { '1': {} } }],
    ['settings a list', { ...base, panes: { '1': { settings: [] } } }],
    ['bad price scale', { ...base, panes: { '0': { settings: {} }, '1': { settings: { priceScale: 'log' } } } }],
    ['grid as text', { ...base, panes: { '1': { settings: { gridVisible: 'true' } } } }],
    ['global a text', { ...base, globalSettings: 'magnet' }],
    ['bad crosshair', { ...base, globalSettings: { crosshair: 'hidden' } }],
  ];
  for (const [label, input] of cases) {
    assert.equal(parseChartSettings(input).ok, false, label);
  }
});

test('price mode and split time zone arguments', () => {
  for (const mode of ['a', 'b', 'ab']) {
    assert.deepEqual(parsePriceMode(mode), { ok: true, value: mode });
  }
  assert.equal(parsePriceMode('c').ok, false);
  assert.deepEqual(parseSplitTimezone('480'), { ok: true, value: 480 });
  assert.deepEqual(parseSplitTimezone(-300), { ok: true, value: -300 });
  for (const bad of ['1.5', '', 'abc', 1.5, null]) {
    assert.equal(parseSplitTimezone(bad).ok, false, String(bad));
  }
});
