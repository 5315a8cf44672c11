# Independent reference values for the indicator tests: exact rational arithmetic from the
# textbook definitions, written without looking at the page's code. Run:
#   python3 indicators_ref.py > ../indicator_tables.json
import json
from fractions import Fraction as F
import math

CLOSES = [100, 101.5, 103, 102, 101, 99.5, 100.5, 102.5, 104, 103.5, 105, 104, 102, 101, 103,
          106, 107.5, 107, 108, 106.5, 105, 104.5, 106, 107, 109, 110.5, 110, 108, 107, 108.5,
          109.5, 111, 112, 111.5, 110, 109, 110.5, 112, 113.5, 113]
VOLUMES = [1200 + (i * 37) % 500 for i in range(len(CLOSES))]
C = [F(str(c)) for c in CLOSES]
V = [F(v) for v in VOLUMES]

def sma(xs, n):
    return [None if i + 1 < n else sum(xs[i + 1 - n:i + 1]) / n for i in range(len(xs))]

def ema(xs, n, start=0):
    out = [None] * len(xs)
    a = F(2, n + 1)
    for i in range(len(xs)):
        if i < start + n - 1:
            continue
        if i == start + n - 1:
            out[i] = sum(xs[start:i + 1]) / n
        else:
            out[i] = a * xs[i] + (1 - a) * out[i - 1]
    return out

def boll(xs, n, k):
    mid = sma(xs, n)
    up, lo = [], []
    for i in range(len(xs)):
        if mid[i] is None:
            up.append(None); lo.append(None); continue
        var = sum((x - mid[i]) ** 2 for x in xs[i + 1 - n:i + 1]) / n
        sd = math.sqrt(var)
        up.append(float(mid[i]) + k * sd); lo.append(float(mid[i]) - k * sd)
    return mid, up, lo

def macd(xs, fast, slow, sig):
    f, s = ema(xs, fast), ema(xs, slow)
    m = [None if s[i] is None else f[i] - s[i] for i in range(len(xs))]
    start = slow - 1
    filled = [x if x is not None else F(0) for x in m]
    sg = ema(filled, sig, start)
    h = [None if sg[i] is None else m[i] - sg[i] for i in range(len(xs))]
    return m, sg, h

def rsi(xs, n):
    out = [None] * len(xs)
    g = l = None
    for i in range(n, len(xs)):
        if i == n:
            ch = [xs[j] - xs[j - 1] for j in range(1, n + 1)]
            g = sum(max(c, 0) for c in ch) / n
            l = sum(max(-c, 0) for c in ch) / n
        else:
            c = xs[i] - xs[i - 1]
            g = (g * (n - 1) + max(c, 0)) / n
            l = (l * (n - 1) + max(-c, 0)) / n
        out[i] = F(100) if l == 0 else 100 - F(100) / (1 + g / l)
    return out

def flt(xs):
    return [None if x is None else float(x) for x in xs]

def tables(p):
    mid, up, lo = boll(C, p['boll'], p['mult'])
    m, sg, h = macd(C, p['fast'], p['slow'], p['signal'])
    return {
        'MA': {'ma': flt(sma(C, p['ma']))},
        'EMA': {'ema': flt(ema(C, p['ema']))},
        'BOLL': {'middle': flt(mid), 'upper': up, 'lower': lo},
        'VOL': {'volume': flt(V), 'ma': flt(sma(V, p['vol']))},
        'MACD': {'macd': flt(m), 'signal': flt(sg), 'histogram': flt(h)},
        'RSI': {'rsi': flt(rsi(C, p['rsi']))},
    }

small = dict(ma=5, ema=5, boll=5, mult=2, vol=3, fast=3, slow=6, signal=4, rsi=5)
default = dict(ma=20, ema=20, boll=20, mult=2, vol=20, fast=12, slow=26, signal=9, rsi=14)
print(json.dumps({'closes': CLOSES, 'volumes': VOLUMES, 'small': {'params': small, 'lines': tables(small)},
                  'default': {'params': default, 'lines': tables(default)}}, indent=1))
