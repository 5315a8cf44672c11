// How the page prints the prices of a symbol with a number of decimals: the price axis, the
// crosshair and last-price labels, the studies over the price, the trade lines and the quote bar.
import type { PriceFormatCustom } from 'lightweight-charts';

// The most decimals a symbol's price is printed with.
export const MAX_DIGIT = 12;

// The labels a pane's price scale keeps for the page's inspector.
const PRINTED_LIMIT = 256;

export function clampDigit(digit: number): number {
  return Number.isFinite(digit) ? Math.max(0, Math.min(MAX_DIGIT, Math.trunc(digit))) : 0;
}

// A price with exactly `digit` decimals. A negative price carries the minus sign the chart's axis
// uses (as wide as the plus sign); one that rounds to zero carries none.
export function formatPrice(price: number, digit: number): string {
  if (!Number.isFinite(price)) {
    return '';
  }
  const text = Math.abs(price).toFixed(clampDigit(digit));
  return price < 0 && Number(text) !== 0 ? `\u2212${text}` : text;
}

// A price text as the terminal sends it (a quote's bid or ask), printed with the symbol's
// decimals when it is a number, as it came otherwise.
export function formatPriceText(text: string, digit: number): string {
  const value = text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(value) ? formatPrice(value, digit) : text;
}

// The price format of prices with `digit` decimals; see PanePriceFormat for the step.
export function priceFormatOf(digit: number): PriceFormatCustom {
  const d = clampDigit(digit);
  const base = 10 ** d;
  return { type: 'custom', minMove: 1 / base, base, formatter: (price) => formatPrice(price, d) };
}

// The price format of one pane's price scale and of the series drawn on it. The step is given to
// the library as an exact decimal (1 / 10 ** digit, and its base 10 ** digit): 10 ** -digit as a
// double lies just below the step for 4 and 5 decimals, and the library's own formatter then
// prints one label on every tick. The texts the library asked for stay readable for the page's
// inspector: the axis tick labels of its latest layout and the single prices it printed
// (crosshair, last price, price lines).
export class PanePriceFormat {
  ticks: string[] = [];
  private readonly printed = new Map<number, string>();

  format(digit: number): PriceFormatCustom {
    const d = clampDigit(digit);
    return {
      ...priceFormatOf(d),
      formatter: (price) => this.remember(price, formatPrice(price, d)),
      tickmarksFormatter: (prices) => (this.ticks = prices.map((price) => formatPrice(price, d))),
    };
  }

  // What was printed for a price (the nearest one printed within `within` of it), or null.
  printedNear(price: number, within: number): { price: number; text: string } | null {
    let best: { price: number; text: string } | null = null;
    for (const [p, text] of this.printed) {
      const distance = Math.abs(p - price);
      if (distance <= within && (best === null || distance < Math.abs(best.price - price))) {
        best = { price: p, text };
      }
    }
    return best;
  }

  private remember(price: number, text: string): string {
    this.printed.delete(price);
    this.printed.set(price, text);
    if (this.printed.size > PRINTED_LIMIT) {
      this.printed.delete(this.printed.keys().next().value as number);
    }
    return text;
  }
}
