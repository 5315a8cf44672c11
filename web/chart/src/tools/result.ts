// The outcome of reading outside input: a value, or an error text for a CHART_ERROR message.
// Readers return one of these instead of throwing, and never hand back a partial value.

export type Result<T> = { ok: true; value: T } | { ok: false; error: string };

export function fail(error: string): { ok: false; error: string } {
  return { ok: false, error };
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The terminal passes some values as JSON text and some already decoded; a text that is not JSON
// stays a text, so that the reader reports it as the wrong shape.
export function parseJsonIfText(value: unknown): unknown {
  if (typeof value !== 'string') {
    return value;
  }
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

// The CHART_ERROR message that reports outside input the page ignored (the terminal logs it).
export function chartErrorMessage(
  code: string,
  detail: string,
  chartIndex?: number,
): { key: 'CHART_ERROR'; chartIndex?: number; value: { code: string; detail: string } } {
  const message: { key: 'CHART_ERROR'; chartIndex?: number; value: { code: string; detail: string } } = {
    key: 'CHART_ERROR',
    value: { code, detail },
  };
  if (chartIndex !== undefined) {
    message.chartIndex = chartIndex;
  }
  return message;
}
