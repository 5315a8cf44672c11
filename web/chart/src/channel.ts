// The terminal's side of the page: messages go out through the web view's message channel.

interface WebViewChannel {
  postMessage(message: unknown): void;
}

declare global {
  interface Window {
    chrome?: { webview?: WebViewChannel };
  }
}

export interface PageMessage {
  key: string;
  chartIndex?: number;
  value?: unknown;
}

// Posts one message as JSON text; false when the page runs outside the terminal's web view.
export function postToTerminal(message: PageMessage): boolean {
  const channel = window.chrome?.webview;
  if (!channel) {
    return false;
  }
  channel.postMessage(JSON.stringify(message));
  return true;
}
