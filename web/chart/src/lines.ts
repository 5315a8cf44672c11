// The ask line and the order and ticket lines of a pane. Each line is a price line of the series
// with a label above the chart; an order line, and a ticket's stop-loss and take-profit lines, are
// dragged by their label, and the chart does not scroll while a line is dragged.
import { IPriceLine, ISeriesApi, LineStyle, SeriesType } from 'lightweight-charts';
import { formatPrice } from './price_format';
import { OrderLine, PageKey, TicketLine, roundToDigits } from './protocol';
import type { PageMessage } from './channel';

type LineKind = 'order' | 'ticket' | 'sl' | 'tp';

interface LineView {
  kind: LineKind;
  id: string;
  price: number;
  digit: number;
  text: string;
  color: string;
  draggable: boolean;
  priceLine: IPriceLine | null;
  label: HTMLElement;
}

export interface LineHost {
  series(): ISeriesApi<SeriesType> | null;
  // Where labels go: positioned over the chart's plot area.
  layer: HTMLElement;
  // Width of the price axis at the right, which labels keep clear of.
  axisWidth(): number;
  setScrollEnabled(enabled: boolean): void;
  post(message: PageMessage): void;
}

const BUY_COLOR = '#2962ff';
const SELL_COLOR = '#f23645';
const SL_COLOR = '#ff9800';
const TP_COLOR = '#4caf50';
const ASK_COLOR = '#e91e63';

export interface LineSnapshot {
  kind: LineKind | 'ask';
  id: string;
  price: number;
  top: number | null;
  left: number;
  width: number;
  height: number;
  closeLeft: number | null;
}

export class PaneLines {
  private ask: { price: number; line: IPriceLine | null } | null = null;
  private orders: LineView[] = [];
  private tickets: LineView[] = [];
  private drag: { view: LineView; startY: number; moved: boolean } | null = null;
  private frame = 0;

  constructor(private readonly host: LineHost) {}

  // ---- ask line ----
  setAsk(price: number | null): void {
    this.removeAsk();
    if (price === null) {
      return;
    }
    this.ask = { price, line: null };
    this.attachAsk();
  }

  removeAsk(): void {
    const series = this.host.series();
    if (this.ask?.line && series) {
      series.removePriceLine(this.ask.line);
    }
    this.ask = null;
  }

  askPrice(): number | null {
    return this.ask ? this.ask.price : null;
  }

  private attachAsk(): void {
    const series = this.host.series();
    if (!this.ask || !series) {
      return;
    }
    this.ask.line = series.createPriceLine({
      price: this.ask.price,
      color: ASK_COLOR,
      lineWidth: 1,
      lineStyle: LineStyle.Dotted,
      axisLabelVisible: true,
      title: 'Ask',
    });
  }

  // ---- order and ticket lines ----
  setOrders(lines: OrderLine[]): void {
    this.dropViews(this.orders);
    this.orders = lines.map((o) =>
      this.makeView('order', o.orderId, o.price, o.digit, `${o.side} ${o.type} ${o.quantity}`.trim(),
        o.side.toLowerCase() === 'sell' ? SELL_COLOR : BUY_COLOR, true, true),
    );
    this.schedule();
  }

  setTickets(lines: TicketLine[]): void {
    this.dropViews(this.tickets);
    const views: LineView[] = [];
    for (const t of lines) {
      const color = t.side.toLowerCase() === 'sell' ? SELL_COLOR : BUY_COLOR;
      views.push(this.makeView('ticket', t.ticketId, t.price, t.digit, `${t.side} ${t.quantity}`.trim(), color, false, true));
      if (Number.isFinite(t.sl) && t.sl !== 0) {
        views.push(this.makeView('sl', t.ticketId, t.sl, t.digit, 'SL', SL_COLOR, true, false));
      }
      if (Number.isFinite(t.tp) && t.tp !== 0) {
        views.push(this.makeView('tp', t.ticketId, t.tp, t.digit, 'TP', TP_COLOR, true, false));
      }
    }
    this.tickets = views;
    this.schedule();
  }

  removeOrders(): void {
    this.dropViews(this.orders);
    this.orders = [];
  }

  removeTickets(): void {
    this.dropViews(this.tickets);
    this.tickets = [];
  }

  clear(): void {
    this.removeAsk();
    this.removeOrders();
    this.removeTickets();
  }

  // The series was replaced (another style): the lines move to the new one.
  reattach(): void {
    if (this.ask) {
      this.ask.line = null;
      this.attachAsk();
    }
    for (const view of [...this.orders, ...this.tickets]) {
      view.priceLine = null;
      this.attachView(view);
    }
    this.schedule();
  }

  snapshot(): LineSnapshot[] {
    const series = this.host.series();
    const out: LineSnapshot[] = [];
    const layerBox = this.host.layer.getBoundingClientRect();
    if (this.ask) {
      out.push({ kind: 'ask', id: '', price: this.ask.price, top: series?.priceToCoordinate(this.ask.price) ?? null,
        left: 0, width: 0, height: 0, closeLeft: null });
    }
    for (const view of [...this.orders, ...this.tickets]) {
      const box = view.label.getBoundingClientRect();
      const close = view.label.querySelector('.line-close') as HTMLElement | null;
      out.push({
        kind: view.kind,
        id: view.id,
        price: view.price,
        top: view.label.style.display === 'none' ? null : box.top - layerBox.top + box.height / 2,
        left: box.left,
        width: box.width,
        height: box.height,
        closeLeft: close ? close.getBoundingClientRect().left + close.getBoundingClientRect().width / 2 : null,
      });
    }
    return out;
  }

  // Labels follow their prices on every frame while there are any.
  schedule(): void {
    if (this.frame || (this.orders.length === 0 && this.tickets.length === 0)) {
      return;
    }
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.position();
      this.schedule();
    });
  }

  position(): void {
    const series = this.host.series();
    const right = this.host.axisWidth() + 4;
    for (const view of [...this.orders, ...this.tickets]) {
      const y = series ? series.priceToCoordinate(view.price) : null;
      if (y === null || y < 0 || y > this.host.layer.clientHeight) {
        view.label.style.display = 'none';
        continue;
      }
      view.label.style.display = '';
      view.label.style.right = `${right}px`;
      view.label.style.top = `${Math.round(y - view.label.offsetHeight / 2)}px`;
    }
  }

  private makeView(kind: LineKind, id: string, price: number, digit: number, text: string, color: string,
    draggable: boolean, closable: boolean): LineView {
    const label = document.createElement('div');
    label.className = `line-label line-${kind}`;
    label.dataset.kind = kind;
    label.dataset.id = id;
    label.style.borderColor = color;
    label.style.color = color;
    const caption = document.createElement('span');
    caption.className = 'line-caption';
    caption.textContent = `${text} ${formatPrice(price, digit)}`;
    label.appendChild(caption);
    const view: LineView = { kind, id, price, digit, text, color, draggable, priceLine: null, label };
    if (closable) {
      const close = document.createElement('span');
      close.className = 'line-close';
      close.textContent = '\u00d7';
      close.addEventListener('mousedown', (e) => e.stopPropagation());
      close.addEventListener('click', (e) => {
        e.stopPropagation();
        this.closeRequested(view);
      });
      label.appendChild(close);
    }
    if (draggable) {
      label.classList.add('draggable');
      label.addEventListener('mousedown', (e) => this.beginDrag(view, e));
    }
    this.host.layer.appendChild(label);
    this.attachView(view);
    return view;
  }

  private attachView(view: LineView): void {
    const series = this.host.series();
    if (!series) {
      return;
    }
    view.priceLine = series.createPriceLine({
      price: view.price,
      color: view.color,
      lineWidth: 1,
      lineStyle: view.kind === 'order' ? LineStyle.Dashed : LineStyle.Solid,
      axisLabelVisible: true,
      title: '',
    });
  }

  private dropViews(views: LineView[]): void {
    const series = this.host.series();
    for (const view of views) {
      if (view.priceLine && series) {
        series.removePriceLine(view.priceLine);
      }
      view.label.remove();
      if (this.drag?.view === view) {
        this.endDrag(false);
      }
    }
  }

  private closeRequested(view: LineView): void {
    if (view.kind === 'order') {
      this.host.post({ key: PageKey.ORDER_CANCEL, value: { orderId: view.id, price: view.price } });
    } else if (view.kind === 'ticket') {
      this.host.post({ key: PageKey.TICKET_CLOSE, value: { ticketId: view.id, price: view.price } });
    }
  }

  private readonly onMove = (e: MouseEvent): void => {
    if (!this.drag) {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    const series = this.host.series();
    const y = e.clientY - this.host.layer.getBoundingClientRect().top;
    if (Math.abs(e.clientY - this.drag.startY) >= 2) {
      this.drag.moved = true;
    }
    const price = series?.coordinateToPrice(y);
    if (price === null || price === undefined || !Number.isFinite(price)) {
      return;
    }
    const view = this.drag.view;
    view.price = price;
    view.priceLine?.applyOptions({ price });
    const caption = view.label.querySelector('.line-caption');
    if (caption) {
      caption.textContent = `${view.text} ${formatPrice(price, view.digit)}`;
    }
    this.position();
  };

  private readonly onUp = (e: MouseEvent): void => {
    e.preventDefault();
    e.stopPropagation();
    this.endDrag(true);
  };

  private beginDrag(view: LineView, e: MouseEvent): void {
    if (e.button !== 0 || this.drag) {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    this.drag = { view, startY: e.clientY, moved: false };
    this.host.setScrollEnabled(false);
    window.addEventListener('mousemove', this.onMove, true);
    window.addEventListener('mouseup', this.onUp, true);
  }

  private endDrag(report: boolean): void {
    const drag = this.drag;
    if (!drag) {
      return;
    }
    this.drag = null;
    window.removeEventListener('mousemove', this.onMove, true);
    window.removeEventListener('mouseup', this.onUp, true);
    this.host.setScrollEnabled(true);
    if (!report || !drag.moved) {
      return;
    }
    const view = drag.view;
    const price = roundToDigits(view.price, view.digit);
    view.price = price;
    view.priceLine?.applyOptions({ price });
    if (view.kind === 'order') {
      this.host.post({ key: PageKey.ORDER_MODIFY, value: { orderId: view.id, price } });
    } else if (view.kind === 'sl' || view.kind === 'tp') {
      this.host.post({
        key: PageKey.TICKET_MODIFY,
        value: { ticketId: view.id, price, type: view.kind === 'sl' ? 'SL' : 'TP' },
      });
    }
  }
}
