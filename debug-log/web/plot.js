// A small time-series plot on canvas. Tens of thousands of points per line stay fast because each
// line is reduced to the first, lowest, highest and last value of every pixel column before it is
// stroked; the crosshair and the zoom selection live on an overlay canvas, so hovering never
// redraws the lines.
"use strict";

const TimePlot = (() => {
  const MARGIN = { left: 58, right: 12, top: 8, bottom: 22 };
  const SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
  const TIME_STEPS = [
    SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND, 15 * SECOND, 30 * SECOND,
    MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
    HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY, 2 * DAY, 7 * DAY,
  ];
  const AXIS = "#8b96a1", GRID = "#242c34", CROSS = "#d8dee4";

  const pad2 = (n) => String(n).padStart(2, "0");

  function utcText(ms) {
    return new Date(ms).toISOString().replace("T", " ").replace(".000Z", "").replace("Z", "") + " UTC";
  }

  function timeLabel(ms, step, withDate) {
    const d = new Date(ms);
    let text = pad2(d.getUTCHours()) + ":" + pad2(d.getUTCMinutes());
    if (step < MINUTE) text += ":" + pad2(d.getUTCSeconds());
    if (withDate || step >= DAY) {
      const date = pad2(d.getUTCMonth() + 1) + "-" + pad2(d.getUTCDate());
      text = step >= DAY ? date : date + " " + text;
    }
    return text;
  }

  function niceStep(span, count) {
    const raw = span / Math.max(1, count);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 2.5, 5, 10]) {
      if (raw <= m * power) return m * power;
    }
    return 10 * power;
  }

  function formatValue(v, step) {
    if (!isFinite(v)) return String(v);
    const abs = Math.abs(v);
    if (abs !== 0 && (abs >= 1e6 || abs < 1e-3)) return v.toExponential(2);
    const decimals = step ? Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9))) : 3;
    return v.toFixed(decimals);
  }

  function readout(v) {
    if (!isFinite(v)) return String(v);
    const abs = Math.abs(v);
    if (abs !== 0 && (abs >= 1e6 || abs < 1e-3)) return v.toExponential(3);
    return String(Number(v.toPrecision(6)));
  }

  // Index of the first point whose time is not before t.
  function lowerBound(points, t) {
    let lo = 0, hi = points.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (points[mid][0] < t) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // A pause in the device's logging should show as a gap, not as a straight line across it.
  function typicalInterval(points) {
    const n = points.length;
    if (n < 3) return Infinity;
    const stride = Math.max(1, Math.floor(n / 512));
    const gaps = [];
    for (let i = stride; i < n; i += stride) gaps.push((points[i][0] - points[i - stride][0]) / stride);
    gaps.sort((a, b) => a - b);
    return gaps[gaps.length >> 1];
  }

  class Plot {
    constructor(container, options) {
      this.options = options;
      this.lines = [];
      this.from = options.from;
      this.to = options.to;
      this.hover = null;
      this.drag = null;
      this.drawnPoints = 0;

      this.base = document.createElement("canvas");
      this.overlay = document.createElement("canvas");
      this.overlay.className = "overlay";
      this.tip = document.createElement("div");
      this.tip.className = "tooltip";
      this.tip.hidden = true;
      container.append(this.base, this.overlay, this.tip);
      this.container = container;

      this.overlay.addEventListener("mousemove", (e) => this.onMove(e));
      this.overlay.addEventListener("mouseleave", () => {
        this.drag = null;
        this.options.onHover && this.options.onHover(null);
        this.setHover(null);
      });
      this.overlay.addEventListener("mousedown", (e) => {
        if (e.button === 0) this.drag = { x0: this.localX(e), x1: this.localX(e) };
      });
      this.overlay.addEventListener("mouseup", (e) => this.onUp(e));
      this.overlay.addEventListener("dblclick", () => this.options.onReset && this.options.onReset());
      this.resizer = new ResizeObserver(() => this.draw());
      this.resizer.observe(container);
    }

    setRange(from, to) {
      this.from = from;
      this.to = to;
    }

    // lines: [{ name, color, points: [[ms, value], ...], visible }]
    setLines(lines) {
      this.lines = lines.map((line) => {
        const points = line.points.slice();
        let sorted = true;
        for (let i = 1; i < points.length && sorted; ++i) sorted = points[i - 1][0] <= points[i][0];
        if (!sorted) points.sort((a, b) => a[0] - b[0]);
        return { ...line, points, interval: typicalInterval(points) };
      });
      this.draw();
    }

    localX(e) {
      const rect = this.overlay.getBoundingClientRect();
      return e.clientX - rect.left;
    }

    size() {
      const w = Math.max(10, this.container.clientWidth);
      const h = Math.max(10, this.container.clientHeight);
      return { w, h, pw: Math.max(1, w - MARGIN.left - MARGIN.right), ph: Math.max(1, h - MARGIN.top - MARGIN.bottom) };
    }

    xOf(t, s) { return MARGIN.left + ((t - this.from) / Math.max(1, this.to - this.from)) * s.pw; }
    tOf(x, s) { return this.from + ((x - MARGIN.left) / s.pw) * (this.to - this.from); }

    prepare(canvas, s) {
      const dpr = window.devicePixelRatio || 1;
      if (canvas.width !== Math.round(s.w * dpr) || canvas.height !== Math.round(s.h * dpr)) {
        canvas.width = Math.round(s.w * dpr);
        canvas.height = Math.round(s.h * dpr);
      }
      const ctx = canvas.getContext("2d");
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, s.w, s.h);
      return ctx;
    }

    valueRange() {
      let lo = Infinity, hi = -Infinity;
      for (const line of this.lines) {
        if (!line.visible) continue;
        const start = Math.max(0, lowerBound(line.points, this.from) - 1);
        const end = Math.min(line.points.length, lowerBound(line.points, this.to + 1) + 1);
        for (let i = start; i < end; ++i) {
          const v = line.points[i][1];
          if (!isFinite(v)) continue;
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
      }
      if (lo === Infinity) return null;
      if (lo === hi) {
        const d = Math.abs(lo) > 1 ? Math.abs(lo) * 0.05 : 1;
        return { lo: lo - d, hi: hi + d };
      }
      const d = (hi - lo) * 0.06;
      return { lo: lo - d, hi: hi + d };
    }

    draw() {
      const s = this.size();
      const ctx = this.prepare(this.base, s);
      this.scale = null;
      this.drawnPoints = 0;
      const range = this.valueRange() || { lo: 0, hi: 1 };
      const yOf = (v) => MARGIN.top + (1 - (v - range.lo) / (range.hi - range.lo)) * s.ph;
      this.scale = { s, range, yOf };

      ctx.font = "11px system-ui, sans-serif";
      ctx.lineWidth = 1;

      // Value axis.
      const vStep = niceStep(range.hi - range.lo, Math.max(2, Math.floor(s.ph / 40)));
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      for (let v = Math.ceil(range.lo / vStep) * vStep; v <= range.hi; v += vStep) {
        const y = Math.round(yOf(v)) + 0.5;
        ctx.strokeStyle = GRID;
        ctx.beginPath();
        ctx.moveTo(MARGIN.left, y);
        ctx.lineTo(MARGIN.left + s.pw, y);
        ctx.stroke();
        ctx.fillStyle = AXIS;
        ctx.fillText(formatValue(Math.abs(v) < vStep * 1e-9 ? 0 : v, vStep), MARGIN.left - 6, y);
      }

      // Time axis.
      const span = this.to - this.from;
      const tStep = TIME_STEPS.find((st) => (st / Math.max(1, span)) * s.pw >= 90) || 14 * DAY;
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      let lastDay = null;
      for (let t = Math.ceil(this.from / tStep) * tStep; t <= this.to; t += tStep) {
        const x = Math.round(this.xOf(t, s)) + 0.5;
        ctx.strokeStyle = GRID;
        ctx.beginPath();
        ctx.moveTo(x, MARGIN.top);
        ctx.lineTo(x, MARGIN.top + s.ph);
        ctx.stroke();
        const day = Math.floor(t / DAY);
        ctx.fillStyle = AXIS;
        ctx.fillText(timeLabel(t, tStep, lastDay !== null && day !== lastDay), x, MARGIN.top + s.ph + 5);
        lastDay = day;
      }
      ctx.strokeStyle = AXIS;
      ctx.strokeRect(MARGIN.left + 0.5, MARGIN.top + 0.5, s.pw, s.ph);

      // Lines, clipped to the plot area.
      ctx.save();
      ctx.beginPath();
      ctx.rect(MARGIN.left, MARGIN.top, s.pw, s.ph);
      ctx.clip();
      const msPerPixel = Math.max(1, span) / s.pw;
      for (const line of this.lines) {
        if (!line.visible) continue;
        this.drawnPoints += this.drawLine(ctx, line, s, yOf, msPerPixel);
      }
      ctx.restore();
      this.container.dataset.drawnPoints = String(this.drawnPoints);
      this.drawOverlay();
    }

    drawLine(ctx, line, s, yOf, msPerPixel) {
      const pts = line.points;
      const start = Math.max(0, lowerBound(pts, this.from) - 1);
      const end = Math.min(pts.length, lowerBound(pts, this.to + 1) + 1);
      if (end <= start) return 0;
      const gap = Math.max(line.interval * 5, msPerPixel * 3);
      ctx.strokeStyle = line.color;
      ctx.lineWidth = 1.5;
      ctx.lineJoin = "round";
      ctx.beginPath();
      let column = null, first, lo, hi, last, prevT = null, open = false;
      const flush = () => {
        if (column === null) return;
        const x = column + 0.5;
        if (!open) { ctx.moveTo(x, yOf(first)); open = true; } else ctx.lineTo(x, yOf(first));
        if (lo !== hi) { ctx.lineTo(x, yOf(lo)); ctx.lineTo(x, yOf(hi)); }
        ctx.lineTo(x, yOf(last));
      };
      for (let i = start; i < end; ++i) {
        const t = pts[i][0], v = pts[i][1];
        if (!isFinite(v)) { flush(); column = null; open = false; prevT = null; continue; }
        if (prevT !== null && t - prevT > gap) { flush(); column = null; open = false; }
        prevT = t;
        const c = Math.floor(this.xOf(t, s));
        if (c !== column) {
          flush();
          column = c; first = lo = hi = last = v;
        } else {
          if (v < lo) lo = v;
          if (v > hi) hi = v;
          last = v;
        }
      }
      flush();
      ctx.stroke();
      const count = end - start;
      if (count < s.pw / 4) {
        ctx.fillStyle = line.color;
        for (let i = start; i < end; ++i) {
          if (!isFinite(pts[i][1])) continue;
          ctx.beginPath();
          ctx.arc(this.xOf(pts[i][0], s), yOf(pts[i][1]), 2, 0, 2 * Math.PI);
          ctx.fill();
        }
      }
      return count;
    }

    setHover(t) {
      this.hover = t;
      this.drawOverlay();
    }

    onMove(e) {
      const s = this.size();
      const x = this.localX(e);
      if (this.drag) this.drag.x1 = x;
      const t = x >= MARGIN.left && x <= MARGIN.left + s.pw ? this.tOf(x, s) : null;
      this.options.onHover && this.options.onHover(t);
      this.setHover(t);
    }

    onUp(e) {
      if (!this.drag) return;
      const s = this.size();
      const clamp = (x) => Math.min(MARGIN.left + s.pw, Math.max(MARGIN.left, x));
      const a = clamp(this.drag.x0), b = clamp(this.localX(e));
      this.drag = null;
      this.drawOverlay();
      if (Math.abs(b - a) > 4 && this.options.onZoom) {
        this.options.onZoom(this.tOf(Math.min(a, b), s), this.tOf(Math.max(a, b), s));
      }
    }

    drawOverlay() {
      if (!this.scale) return;
      const { s, yOf } = this.scale;
      const ctx = this.prepare(this.overlay, s);
      if (this.drag) {
        ctx.fillStyle = "rgba(79, 179, 255, 0.18)";
        const a = this.drag.x0, b = this.drag.x1;
        ctx.fillRect(Math.min(a, b), MARGIN.top, Math.abs(b - a), s.ph);
      }
      if (this.hover === null || this.hover < this.from || this.hover > this.to) {
        this.tip.hidden = true;
        return;
      }
      const x = Math.round(this.xOf(this.hover, s)) + 0.5;
      ctx.strokeStyle = CROSS;
      ctx.globalAlpha = 0.5;
      ctx.beginPath();
      ctx.moveTo(x, MARGIN.top);
      ctx.lineTo(x, MARGIN.top + s.ph);
      ctx.stroke();
      ctx.globalAlpha = 1;

      // The nearest point of each line, if it lies within a few pixels' worth of time.
      const reach = ((this.to - this.from) / s.pw) * 24;
      const rows = [];
      for (const line of this.lines) {
        if (!line.visible || line.points.length === 0) continue;
        const i = lowerBound(line.points, this.hover);
        let best = null;
        for (const j of [i - 1, i]) {
          if (j < 0 || j >= line.points.length) continue;
          if (best === null || Math.abs(line.points[j][0] - this.hover) < Math.abs(best[0] - this.hover)) best = line.points[j];
        }
        if (!best || Math.abs(best[0] - this.hover) > Math.max(reach, line.interval)) continue;
        rows.push({ line, point: best });
        if (isFinite(best[1])) {
          ctx.fillStyle = line.color;
          ctx.beginPath();
          ctx.arc(this.xOf(best[0], s), yOf(best[1]), 3.5, 0, 2 * Math.PI);
          ctx.fill();
        }
      }
      const unit = this.options.unit ? " " + this.options.unit : "";
      const esc = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
      let html = "<div>" + esc(utcText(Math.round(rows.length ? rows[0].point[0] : this.hover))) + "</div>";
      for (const row of rows) {
        html += '<div><i style="display:inline-block;width:8px;height:8px;background:' + row.line.color + '"></i> ' +
          esc(row.line.name) + ": <b>" + esc(readout(row.point[1]) + unit) + "</b></div>";
      }
      this.tip.innerHTML = html;
      this.tip.hidden = false;
      const tipWidth = this.tip.offsetWidth;
      this.tip.style.top = MARGIN.top + 4 + "px";
      this.tip.style.left = (x + 12 + tipWidth > s.w ? x - 12 - tipWidth : x + 12) + "px";
    }

    destroy() {
      this.resizer.disconnect();
      this.container.replaceChildren();
    }
  }

  return Plot;
})();
