// The debug-log page: measurement charts and the journal of one time range, kept in the address
// so that a link shows the same view.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const COLORS = ["#4fb3ff", "#ff8c42", "#6bd968", "#e75fd3", "#ffd23f", "#9b8cff", "#3fe0d0", "#ff6b6b", "#c0c8d0"];
  const MAX_RENDERED_LINES = 20000;
  const REFRESH_MS = 30000;

  const charts = new Map(); // title -> { element, plot, legend, hidden: Set }
  const zoomStack = [];
  let logLines = [];
  let refreshTimer = null;
  let measurementRequest = 0;
  let logRequest = 0;

  const nowSeconds = () => Math.floor(Date.now() / 1000);

  function toInput(seconds) {
    return new Date(seconds * 1000).toISOString().slice(0, 19);
  }

  function fromInput(text) {
    if (!text) return null;
    const ms = Date.parse(text.length === 16 ? text + ":00Z" : text + "Z");
    return isNaN(ms) ? null : Math.floor(ms / 1000);
  }

  // The range in whole seconds, as the service takes it.
  function currentRange() {
    const preset = $("preset").value;
    if (preset !== "custom") {
      const to = nowSeconds();
      return { from: to - Number(preset), to };
    }
    const to = fromInput($("to").value) ?? nowSeconds();
    const from = fromInput($("from").value) ?? to - 21600;
    return { from, to };
  }

  function showRange(range) {
    $("from").value = toInput(range.from);
    $("to").value = toInput(range.to);
  }

  function setStatus(text, isError) {
    $("status").textContent = text;
    $("status").classList.toggle("error", !!isError);
  }

  function saveToAddress(range) {
    const params = new URLSearchParams();
    const preset = $("preset").value;
    if (preset === "custom") {
      params.set("from", range.from);
      params.set("to", range.to);
    } else {
      params.set("last", preset);
    }
    if ($("unit").value) params.set("unit", $("unit").value);
    if (!$("latest").checked) params.set("log", "range");
    history.replaceState(null, "", "?" + params.toString());
  }

  function restoreFromAddress() {
    const params = new URLSearchParams(location.search);
    if (params.has("from") || params.has("to")) {
      $("preset").value = "custom";
      const to = Number(params.get("to")) || nowSeconds();
      const from = Number(params.get("from")) || to - 21600;
      showRange({ from, to });
    } else if (params.has("last") && [...$("preset").options].some((o) => o.value === params.get("last"))) {
      $("preset").value = params.get("last");
    }
    if (params.get("log") === "range") $("latest").checked = false;
    return params.get("unit");
  }

  async function fetchChecked(url) {
    const response = await fetch(url, { cache: "no-store" });
    if (!response.ok) {
      const text = (await response.text()).trim();
      throw new Error(url.split("?")[0] + ": " + response.status + (text ? " " + text : ""));
    }
    return response;
  }

  // ---- measurements -------------------------------------------------------------------------

  function chartFor(title, unit) {
    let chart = charts.get(title);
    if (chart) return chart;
    const element = document.createElement("div");
    element.className = "chart";
    element.dataset.title = title;
    const head = document.createElement("div");
    head.className = "chart-head";
    const h3 = document.createElement("h3");
    h3.textContent = title;
    const unitText = document.createElement("span");
    unitText.className = "unit";
    const legend = document.createElement("div");
    legend.className = "legend";
    head.append(h3, unitText, legend);
    const plotBox = document.createElement("div");
    plotBox.className = "plot";
    element.append(head, plotBox);
    $("charts").append(element);
    chart = { element, unitText, legend, hidden: new Set(), lines: [] };
    chart.plot = new TimePlot(plotBox, {
      unit,
      from: 0,
      to: 1,
      onZoom: (a, b) => zoomTo(Math.floor(a / 1000), Math.ceil(b / 1000)),
      onReset: zoomBack,
      onHover: (t) => {
        for (const other of charts.values()) if (other !== chart) other.plot.setHover(t);
      },
    });
    charts.set(title, chart);
    return chart;
  }

  function renderLegend(chart) {
    chart.legend.replaceChildren();
    for (const line of chart.lines) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = chart.hidden.has(line.name) ? "off" : "";
      const swatch = document.createElement("i");
      swatch.style.background = line.color;
      button.append(swatch, document.createTextNode(line.name + " (" + line.points.length + ")"));
      button.title = "show or hide this line";
      button.addEventListener("click", () => {
        if (chart.hidden.has(line.name)) chart.hidden.delete(line.name); else chart.hidden.add(line.name);
        applyLines(chart);
      });
      chart.legend.append(button);
    }
  }

  function applyLines(chart) {
    chart.plot.setLines(chart.lines.map((line) => ({ ...line, visible: !chart.hidden.has(line.name) })));
    renderLegend(chart);
  }

  function renderMeasurements(doc) {
    const seen = new Set();
    let total = 0;
    for (const entry of doc.charts) {
      seen.add(entry.title);
      const chart = chartFor(entry.title, entry.unit);
      chart.plot.options.unit = entry.unit;
      chart.unitText.textContent = entry.unit ? "[" + entry.unit + "]" : "";
      chart.lines = entry.lines.map((line, i) => ({ name: line.name, color: COLORS[i % COLORS.length], points: line.points }));
      chart.plot.setRange(doc.from, doc.to);
      applyLines(chart);
      $("charts").append(chart.element); // keep the document's order
      const points = entry.lines.reduce((n, line) => n + line.points.length, 0);
      chart.element.dataset.points = String(points);
      total += points;
    }
    for (const [title, chart] of charts) {
      if (seen.has(title)) continue;
      chart.plot.destroy();
      chart.element.remove();
      charts.delete(title);
    }
    $("no-charts").hidden = doc.charts.length > 0;
    return total;
  }

  async function loadMeasurements(range) {
    const id = ++measurementRequest;
    const query = "from=" + range.from + "&to=" + range.to;
    $("csv").href = "/api/measurements.csv?" + query;
    const started = performance.now();
    const response = await fetchChecked("/api/measurements?" + query);
    const doc = await response.json();
    if (id !== measurementRequest) return null; // a newer request took over
    const total = renderMeasurements(doc);
    return { points: total, charts: doc.charts.length, ms: Math.round(performance.now() - started) };
  }

  // ---- journal ------------------------------------------------------------------------------

  function escapeHtml(text) {
    return text.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
  }

  function renderLog() {
    const needle = $("filter").value.toLowerCase();
    const matching = needle ? logLines.filter((line) => line.toLowerCase().includes(needle)) : logLines;
    const shown = matching.length > MAX_RENDERED_LINES ? matching.slice(matching.length - MAX_RENDERED_LINES) : matching;
    const parts = [];
    for (const line of shown) {
      let html = escapeHtml(line);
      if (needle) {
        const lower = line.toLowerCase();
        let out = "", from = 0, at;
        while ((at = lower.indexOf(needle, from)) !== -1) {
          out += escapeHtml(line.slice(from, at)) + "<mark>" + escapeHtml(line.slice(at, at + needle.length)) + "</mark>";
          from = at + needle.length;
        }
        html = out + escapeHtml(line.slice(from));
      }
      const kind = / Error: /.test(line) ? "error" : / Warning: /.test(line) ? "warning" : line.startsWith("-- ") ? "note" : "";
      parts.push(kind ? '<span class="' + kind + '">' + html + "</span>" : html);
    }
    const log = $("log");
    log.innerHTML = parts.join("\n");
    log.dataset.lines = String(shown.length);
    let info = logLines.length + " lines";
    if (needle) info += ", " + matching.length + " matching";
    if (shown.length < matching.length) info += "; showing the newest " + shown.length + " (download for all)";
    $("log-info").textContent = info;
    if ($("follow").checked) log.scrollTop = log.scrollHeight;
  }

  async function loadLog(range) {
    const id = ++logRequest;
    const params = new URLSearchParams();
    if ($("unit").value) params.set("unit", $("unit").value);
    if (!$("latest").checked) {
      params.set("from", range.from);
      params.set("to", range.to);
    }
    const query = params.toString();
    $("download").href = "/api/log.txt" + (query ? "?" + query : "");
    const response = await fetchChecked("/api/log" + (query ? "?" + query : ""));
    const text = await response.text();
    if (id !== logRequest) return;
    logLines = text.split("\n");
    if (logLines.length && logLines[logLines.length - 1] === "") logLines.pop();
    renderLog();
  }

  async function loadUnits(preferred) {
    const response = await fetchChecked("/api/units");
    const units = await response.json();
    const select = $("unit");
    const keep = preferred ?? select.value;
    select.replaceChildren(new Option("all units", ""));
    for (const unit of units) select.append(new Option(unit, unit));
    if (keep !== null && units.includes(keep)) select.value = keep;
    else if (preferred === undefined && units.includes("tavrel-app.service")) select.value = "tavrel-app.service";
    select.dataset.count = String(units.length);
  }

  // ---- flow ---------------------------------------------------------------------------------

  async function reload() {
    const range = currentRange();
    showRange(range);
    saveToAddress(range);
    setStatus("loading…");
    const results = await Promise.allSettled([loadMeasurements(range), loadLog(range)]);
    const errors = results.filter((r) => r.status === "rejected").map((r) => r.reason.message || String(r.reason));
    if (errors.length) {
      setStatus(errors.join(" · "), true);
      return;
    }
    const m = results[0].value;
    if (m) setStatus(m.points + " points in " + m.charts + " charts · " + m.ms + " ms · " + new Date().toISOString().slice(11, 19) + " UTC");
  }

  function zoomTo(from, to) {
    if (to <= from) return;
    zoomStack.push({ preset: $("preset").value, range: currentRange() });
    $("preset").value = "custom";
    showRange({ from, to });
    updateRefresh();
    reload();
  }

  function zoomBack() {
    const previous = zoomStack.pop();
    if (!previous) return;
    $("preset").value = previous.preset;
    showRange(previous.range);
    updateRefresh();
    reload();
  }

  function updateRefresh() {
    if (refreshTimer) clearInterval(refreshTimer);
    refreshTimer = null;
    const live = $("preset").value !== "custom";
    $("auto").disabled = !live;
    if ($("auto").checked && live) refreshTimer = setInterval(reload, REFRESH_MS);
  }

  $("range").addEventListener("submit", (e) => {
    e.preventDefault();
    reload();
  });
  $("preset").addEventListener("change", () => {
    zoomStack.length = 0;
    updateRefresh();
    reload();
  });
  for (const id of ["from", "to"]) {
    $(id).addEventListener("change", () => {
      $("preset").value = "custom";
      updateRefresh();
    });
  }
  $("auto").addEventListener("change", updateRefresh);
  $("unit").addEventListener("change", () => {
    saveToAddress(currentRange());
    loadLog(currentRange()).catch((e) => setStatus(e.message, true));
  });
  $("latest").addEventListener("change", () => {
    saveToAddress(currentRange());
    loadLog(currentRange()).catch((e) => setStatus(e.message, true));
  });
  let filterTimer = null;
  $("filter").addEventListener("input", () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(renderLog, 120);
  });

  const preferredUnit = restoreFromAddress();
  updateRefresh();
  loadUnits(preferredUnit === null ? undefined : preferredUnit)
    .catch((e) => setStatus(e.message, true))
    .finally(reload);
})();
