// The page's chart settings in the terminal's shared envelope: the snapshot posted as
// SAVED_CHART_SETTINGS {"version": 2, "platform": "desktop", "settings", "globalSettings"} for one
// pane, and the stored envelope setChartSettings brings back
// {"version": 2, "platform": "desktop", "panes": {"0".."3": {"settings": ...}}, "globalSettings"}.
// Also the plain arguments of setPriceMode and changeSplitTimezone.

import { Result, fail, isRecord, parseJsonIfText } from './result';

export const PANE_COUNT = 4;

export interface PaneSettings {
  priceScale: 'normal' | 'logarithmic' | 'percentage';
  gridVisible: boolean;
  legendVisible: boolean;
}

export interface GlobalSettings {
  crosshair: 'normal' | 'magnet';
}

export const DEFAULT_PANE_SETTINGS: Readonly<PaneSettings> = { priceScale: 'normal', gridVisible: true, legendVisible: true };
export const DEFAULT_GLOBAL_SETTINGS: Readonly<GlobalSettings> = { crosshair: 'normal' };

export interface ChartSettings {
  // By pane index; null for a pane the envelope does not hold.
  panes: (PaneSettings | null)[];
  // null when the envelope holds none.
  global: GlobalSettings | null;
}

export interface SavedChartSettingsMessage {
  key: 'SAVED_CHART_SETTINGS';
  chartIndex: number;
  value: { version: 2; platform: 'desktop'; settings: PaneSettings; globalSettings: GlobalSettings };
}

export function savedChartSettingsMessage(
  chartIndex: number,
  pane: PaneSettings,
  global: GlobalSettings,
): SavedChartSettingsMessage {
  return {
    key: 'SAVED_CHART_SETTINGS',
    chartIndex,
    value: { version: 2, platform: 'desktop', settings: { ...pane }, globalSettings: { ...global } },
  };
}

// Reads one field: absent gives the default, present must be one of the allowed values.
function field<T>(source: Record<string, unknown>, key: string, fallback: T, allowed: readonly T[]): Result<T> {
  if (!(key in source)) {
    return { ok: true, value: fallback };
  }
  const value = allowed.find((a) => a === source[key]);
  return value === undefined ? fail(`${key} is not readable`) : { ok: true, value };
}

function parsePane(settings: Record<string, unknown>): Result<PaneSettings> {
  const d = DEFAULT_PANE_SETTINGS;
  const priceScale = field(settings, 'priceScale', d.priceScale, ['normal', 'logarithmic', 'percentage'] as const);
  if (!priceScale.ok) {
    return priceScale;
  }
  const gridVisible = field(settings, 'gridVisible', d.gridVisible, [true, false]);
  if (!gridVisible.ok) {
    return gridVisible;
  }
  const legendVisible = field(settings, 'legendVisible', d.legendVisible, [true, false]);
  if (!legendVisible.ok) {
    return legendVisible;
  }
  return {
    ok: true,
    value: { priceScale: priceScale.value, gridVisible: gridVisible.value, legendVisible: legendVisible.value },
  };
}

function parseGlobal(settings: Record<string, unknown>): Result<GlobalSettings> {
  const crosshair = field(settings, 'crosshair', DEFAULT_GLOBAL_SETTINGS.crosshair, ['normal', 'magnet'] as const);
  return crosshair.ok ? { ok: true, value: { crosshair: crosshair.value } } : crosshair;
}

// setChartSettings' argument (the stored envelope or its JSON text). All or nothing: a wrong
// version or platform, a pane key other than "0" to "3", a pane without a settings object, or a
// known setting with a value the page cannot use rejects the whole envelope. Settings the page
// does not know are ignored.
export function parseChartSettings(input: unknown): Result<ChartSettings> {
  const value = parseJsonIfText(input);
  if (!isRecord(value)) {
    return fail('chart settings are not an object');
  }
  if (value.version !== 2 || value.platform !== 'desktop') {
    return fail('chart settings are not version 2 of the desktop');
  }
  if (!isRecord(value.panes)) {
    return fail('chart settings have no panes');
  }
  const panes: (PaneSettings | null)[] = new Array(PANE_COUNT).fill(null);
  for (const [key, pane] of Object.entries(value.panes)) {
    const index = /^[0-3]$/.test(key) ? Number(key) : -1;
    if (index < 0 || !isRecord(pane) || !isRecord(pane.settings)) {
      return fail(`chart settings pane ${JSON.stringify(key)} is not readable`);
    }
    const parsed = parsePane(pane.settings);
    if (!parsed.ok) {
      return fail(`pane ${key}: ${parsed.error}`);
    }
    panes[index] = parsed.value;
  }
  let global: GlobalSettings | null = null;
  if (value.globalSettings !== undefined) {
    if (!isRecord(value.globalSettings)) {
      return fail('globalSettings is not an object');
    }
    const parsed = parseGlobal(value.globalSettings);
    if (!parsed.ok) {
      return fail(`globalSettings: ${parsed.error}`);
    }
    global = parsed.value;
  }
  return { ok: true, value: { panes, global } };
}

export const PRICE_MODES = ['a', 'b', 'ab'] as const;
export type PriceMode = (typeof PRICE_MODES)[number];

// setPriceMode's argument: which price the bars are built from.
export function parsePriceMode(input: unknown): Result<PriceMode> {
  const mode = PRICE_MODES.find((m) => m === input);
  return mode ? { ok: true, value: mode } : fail(`price mode ${JSON.stringify(input)} is not known`);
}

// changeSplitTimezone's argument: a whole number, as a number or as decimal text.
export function parseSplitTimezone(input: unknown): Result<number> {
  const value = typeof input === 'string' && /^\s*-?\d+\s*$/.test(input) ? Number(input) : input;
  return typeof value === 'number' && Number.isSafeInteger(value)
    ? { ok: true, value }
    : fail(`split time zone ${JSON.stringify(input)} is not a whole number`);
}
