// The page's colours: the theme payload of applyThemeTokens read into chart colours, and the
// price colour mode of setPriceColorMode.

import { Result, fail, isRecord, parseJsonIfText } from './result';

export interface ChartColors {
  background: string;
  text: string;
  grid: string;
  border: string;
  crosshair: string;
  up: string;
  down: string;
  line: string;
  areaTop: string;
  areaBottom: string;
  accent: string;
  onAccent: string;
  error: string;
}

export interface ChartTheme {
  skinName: string;
  baseTheme: 'dark' | 'light';
  colors: ChartColors;
}

// Each colour and the payload tokens it is read from, the first present one winning.
const TOKENS: Readonly<Record<keyof ChartColors, readonly string[]>> = {
  background: ['surface'],
  text: ['chartAxisText', 'onSurface'],
  grid: ['chartGrid'],
  border: ['dividerSubtle'],
  crosshair: ['chartCrosshair'],
  up: ['priceUp'],
  down: ['priceDown'],
  line: ['chartLine', 'primary'],
  areaTop: ['chartAreaTop'],
  areaBottom: ['chartAreaBottom'],
  accent: ['primary'],
  onAccent: ['onPrimary'],
  error: ['error'],
};

// The colours of a theme whose payload leaves a token out.
export const DEFAULT_COLORS: Readonly<Record<'dark' | 'light', ChartColors>> = {
  dark: {
    background: '#161a25', text: '#b2b5be', grid: '#242733', border: '#2a2e39', crosshair: '#758696',
    up: '#26a69a', down: '#ef5350', line: '#2962ff', areaTop: 'rgba(41,98,255,0.25)', areaBottom: 'rgba(41,98,255,0)',
    accent: '#2962ff', onAccent: '#ffffff', error: '#f23645',
  },
  light: {
    background: '#ffffff', text: '#131722', grid: '#f0f3fa', border: '#e0e3eb', crosshair: '#9598a1',
    up: '#26a69a', down: '#ef5350', line: '#2962ff', areaTop: 'rgba(41,98,255,0.25)', areaBottom: 'rgba(41,98,255,0)',
    accent: '#2962ff', onAccent: '#ffffff', error: '#f23645',
  },
};

const hex2 = (n: number): string => n.toString(16).padStart(2, '0');

function cssOf(r: number, g: number, b: number, a: number): string {
  return a >= 1 ? `#${hex2(r)}${hex2(g)}${hex2(b)}` : `rgba(${r},${g},${b},${Number(a.toFixed(3))})`;
}

// A colour as the terminal writes it ("#RGB", "#RRGGBB", "#AARRGGBB" with alpha first,
// "rgb(r,g,b)", "rgba(r,g,b,a)") in one CSS form: "#rrggbb" when opaque, else "rgba(r,g,b,a)".
// Anything else is null, so no other text reaches the page's styles.
export function parseColor(input: unknown): string | null {
  if (typeof input !== 'string') {
    return null;
  }
  const value = input.trim();
  let match = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(value);
  if (match) {
    let digits = match[1];
    if (digits.length === 3) {
      digits = [...digits].map((d) => d + d).join('');
    }
    const alpha = digits.length === 8 ? parseInt(digits.slice(0, 2), 16) / 255 : 1;
    const rgb = digits.slice(-6);
    return cssOf(parseInt(rgb.slice(0, 2), 16), parseInt(rgb.slice(2, 4), 16), parseInt(rgb.slice(4, 6), 16), alpha);
  }
  match = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*(\d*\.?\d+)\s*)?\)$/i.exec(value);
  if (match) {
    const [r, g, b] = [match[1], match[2], match[3]].map(Number);
    const a = match[4] === undefined ? 1 : Number(match[4]);
    if (r > 255 || g > 255 || b > 255 || a > 1) {
      return null;
    }
    return cssOf(r, g, b, a);
  }
  return null;
}

// applyThemeTokens' argument {"skinName", "baseTheme", "tokens"} (or its JSON text). Tokens the
// payload leaves out take the base theme's default; a token that is there but is not a colour
// rejects the whole payload. Tokens the page does not use are ignored.
export function parseThemePayload(input: unknown): Result<ChartTheme> {
  const value = parseJsonIfText(input);
  if (!isRecord(value)) {
    return fail('theme payload is not an object');
  }
  if (value.baseTheme !== 'dark' && value.baseTheme !== 'light') {
    return fail('theme payload has no base theme dark or light');
  }
  if (!isRecord(value.tokens)) {
    return fail('theme payload has no tokens');
  }
  const tokens = value.tokens;
  const colors = { ...DEFAULT_COLORS[value.baseTheme] };
  for (const [name, keys] of Object.entries(TOKENS) as [keyof ChartColors, readonly string[]][]) {
    const key = keys.find((k) => k in tokens);
    if (key === undefined) {
      continue;
    }
    const color = parseColor(tokens[key]);
    if (color === null) {
      return fail(`theme token ${key} is not a colour`);
    }
    colors[name] = color;
  }
  return {
    ok: true,
    value: { skinName: typeof value.skinName === 'string' ? value.skinName : '', baseTheme: value.baseTheme, colors },
  };
}

export const PRICE_COLOR_MODES = ['follow', 'red_up', 'green_up'] as const;
export type PriceColorMode = (typeof PRICE_COLOR_MODES)[number];

// setPriceColorMode's argument.
export function parsePriceColorMode(input: unknown): Result<PriceColorMode> {
  const mode = PRICE_COLOR_MODES.find((m) => m === input);
  return mode ? { ok: true, value: mode } : fail(`price colour mode ${JSON.stringify(input)} is not known`);
}

function greenness(color: string): number {
  const hex = /^#([0-9a-f]{6})$/.exec(color);
  const parts = hex
    ? [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16))
    : (/^rgba\((\d+),(\d+),(\d+)/.exec(color) ?? []).slice(1).map(Number);
  return parts.length === 3 ? parts[1] - parts[0] : 0;
}

// The up and down colours of a theme in a mode: "follow" keeps the theme's; "green_up" puts the
// greener of the two on rising bars and "red_up" the redder, whichever way the palette has them.
export function priceColors(theme: ChartTheme, mode: PriceColorMode): { up: string; down: string } {
  const { up, down } = theme.colors;
  if (mode === 'follow') {
    return { up, down };
  }
  const [greener, redder] = greenness(up) >= greenness(down) ? [up, down] : [down, up];
  return mode === 'green_up' ? { up: greener, down: redder } : { up: redder, down: greener };
}

// Posted after a theme change, with the page's language.
export function themeChangedMessage(lang: string): { key: 'CHART_THEME_CHANGED'; value: { lang: string } } {
  return { key: 'CHART_THEME_CHANGED', value: { lang } };
}
