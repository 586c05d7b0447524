// The viewer page: one WebSocket to the page's own host. Messages (little-endian 16-bit fields):
//   1 hello: width, height, bytes per pixel   2 LED list: n, then n x (index, r, g, b)
//   3 rectangle: x, y, width, height, then the pixel rows in the display's own layout
"use strict";

const LED_COUNT = 108;
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d");
const statusText = document.getElementById("status");
const leds = [];
let bytesPerPixel = 4;
let retryDelay = 250;

function buildBoard() {
  const board = document.getElementById("board");
  const row = (cls) => { const r = document.createElement("div"); r.className = "row " + cls; board.appendChild(r); return r; };
  const led = (parent, index) => {
    const d = document.createElement("div");
    d.className = "led";
    d.dataset.led = String(index);
    parent.appendChild(d);
    leds[index] = d;
  };
  const rings = row("rings");
  for (let k = 0; k < 7; ++k) {
    const ring = document.createElement("div");
    ring.className = "ring";
    rings.appendChild(ring);
    for (let i = 0; i < 4; ++i) led(ring, 72 + 4 * k + i);
  }
  const context = row("context");
  for (let i = 100; i < 108; ++i) led(context, i);
  for (let r = 0; r < 4; ++r) {
    const steps = row("steps");
    for (let i = 0; i < 16; ++i) led(steps, r * 16 + i);
  }
  const navigation = row("navigation");
  for (let i = 64; i < 72; ++i) led(navigation, i);
}

function setStatus(state) {
  statusText.dataset.state = state;
  statusText.textContent = state;
}

function drawRectangle(view, bytes) {
  const x = view.getUint16(1, true), y = view.getUint16(3, true);
  const w = view.getUint16(5, true), h = view.getUint16(7, true);
  if (w === 0 || h === 0 || bytes.length < 9 + w * h * bytesPerPixel) return;
  const image = context.createImageData(w, h);
  const out = image.data;
  let s = 9;
  for (let p = 0; p < w * h; ++p, s += bytesPerPixel) {
    const o = p * 4;
    if (bytesPerPixel === 2) {
      const v = bytes[s] | (bytes[s + 1] << 8);
      out[o] = ((v >> 11) & 0x1f) * 255 / 31;
      out[o + 1] = ((v >> 5) & 0x3f) * 255 / 63;
      out[o + 2] = (v & 0x1f) * 255 / 31;
    } else {
      out[o] = bytes[s + 2];
      out[o + 1] = bytes[s + 1];
      out[o + 2] = bytes[s];
    }
    out[o + 3] = 255;
  }
  context.putImageData(image, x, y);
}

function onMessage(event) {
  const bytes = new Uint8Array(event.data);
  if (bytes.length === 0) return;
  const view = new DataView(event.data);
  if (bytes[0] === 1 && bytes.length >= 6) {
    canvas.width = view.getUint16(1, true);
    canvas.height = view.getUint16(3, true);
    bytesPerPixel = bytes[5];
  } else if (bytes[0] === 2 && bytes.length >= 2) {
    for (let i = 0, o = 2; i < bytes[1] && o + 3 < bytes.length; ++i, o += 4) {
      const d = leds[bytes[o]];
      if (d) d.style.backgroundColor = `rgb(${bytes[o + 1]}, ${bytes[o + 2]}, ${bytes[o + 3]})`;
    }
  } else if (bytes[0] === 3 && bytes.length >= 9) {
    drawRectangle(view, bytes);
  }
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/`);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { retryDelay = 250; setStatus("open"); };
  socket.onmessage = onMessage;
  socket.onclose = () => {
    setStatus("closed");
    setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 5000);
  };
}

buildBoard();
for (let i = 0; i < LED_COUNT; ++i) if (!leds[i]) console.warn("no place for LED", i);
connect();
