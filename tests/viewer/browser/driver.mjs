// Drives one page in the system's Chromium for a test that speaks JSON lines: one request a line on
// standard input, one answer a line on standard output ({"ok": true, "value": ...} or
// {"ok": false, "error": "..."}). Requests:
//   {"op": "launch", "executable": path}          start the browser (a failure answers "launch: ...")
//   {"op": "open", "url": url}                    a new page at that address
//   {"op": "eval", "expr": js}                    the value of an expression in the page
//   {"op": "waitFor", "expr": js, "timeout": ms}  until the expression is truthy in the page
//   {"op": "screenshot", "path": file}             a PNG of the page
//   {"op": "problems"}                            console errors and uncaught exceptions so far
//   {"op": "close"}                               closes the browser and ends the driver
import { chromium } from "playwright-core";
import { createInterface } from "node:readline";

let browser = null;
let page = null;
const problems = [];

const handlers = {
  async launch({ executable }) {
    try {
      browser = await chromium.launch({
        executablePath: executable,
        headless: true,
        timeout: 30000,
        // Root needs --no-sandbox; the rest keeps Chromium from dialling out of a closed network.
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"],
      });
    } catch (e) {
      throw new Error("launch: " + e.message.split("\n")[0]);
    }
    return browser.version();
  },
  async open({ url }) {
    page = await browser.newPage({ viewport: { width: 1400, height: 1200 } });
    page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
    page.on("pageerror", (e) => problems.push("exception: " + e.message));
    await page.goto(url);
    return page.url();
  },
  async eval({ expr }) {
    return await page.evaluate(expr);
  },
  async waitFor({ expr, timeout }) {
    await page.waitForFunction(expr, null, { timeout: timeout ?? 10000, polling: 50 });
    return true;
  },
  async screenshot({ path }) {
    await page.screenshot({ path, fullPage: true });
    return path;
  },
  async problems() {
    return problems;
  },
  async close() {
    if (browser) await browser.close();
    browser = null;
    return true;
  },
};

const lines = createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on("line", (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      const request = JSON.parse(line);
      const handler = handlers[request.op];
      if (!handler) throw new Error("unknown op " + request.op);
      answer = { ok: true, value: (await handler(request)) ?? null };
    } catch (e) {
      answer = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  });
});
// The test closing the pipe, or dying, ends the browser too.
lines.on("close", () => { queue.then(() => (browser ? browser.close() : null)).finally(() => process.exit(0)); });
