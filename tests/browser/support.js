// What the browser tests share: real doors (door_rig), a real quortela-web
// started through the door's `web` word, Debian's chromium driven by
// playwright-core, and readers of what the page shows (its cells in the DOM,
// a screenshot's pixels).
//
// The build gives the paths in the environment: QUORTELA_BINARY (the door),
// DOOR_RIG, CHROMIUM (default /usr/bin/chromium).
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const zlib = require('node:zlib');

const PATIENCE_MS = 15000;
const SKIP = 77;   // ctest's skip: chromium cannot run here

const BINARY = process.env.QUORTELA_BINARY;
const RIG = process.env.DOOR_RIG;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// The text mode's sixteen colours, as the page must show them.
const PALETTE = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];

// Stops the whole file with ctest's skip code where the browser cannot run
// (no chromium, no playwright-core installed); says why.
function skipUnlessBrowser() {
  let why = '';
  if (!BINARY || !RIG) why = 'QUORTELA_BINARY and DOOR_RIG are not set (run it from ctest)';
  else if (!fs.existsSync(CHROMIUM)) why = `no chromium at ${CHROMIUM} (scripts/deps.sh installs it)`;
  else {
    try {
      require.resolve('playwright-core');
    } catch (e) {
      why = 'playwright-core is not installed (scripts/npm-deps.sh installs it)';
    }
  }
  if (why) {
    console.log(`skipped: ${why}`);
    process.exit(SKIP);
  }
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join('/tmp', prefix));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `ok` (may be async) until it holds or `ms` pass.
async function until(ok, ms = PATIENCE_MS, what = 'the condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await ok();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// --- the doors ---------------------------------------------------------------

class Rig {
  constructor(tmpdir) {
    this.tmpdir = tmpdir;
    this.proc = spawn(RIG, [tmpdir], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    this.lines = readline.createInterface({ input: this.proc.stdout });
    this.lines.on('line', (line) => {
      const w = this.waiting.shift();
      if (w) w(JSON.parse(line));
    });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
  }

  // One request, its answer; one at a time.
  ask(req) {
    const p = (this.last || Promise.resolve()).then(() => new Promise((resolve) => {
      this.waiting.push(resolve);
      this.proc.stdin.write(JSON.stringify(req) + '\n');
    }));
    this.last = p.catch(() => {});
    return p;
  }

  async must(req) {
    const a = await this.ask(req);
    if (!a.ok) throw new Error(`door_rig ${req.op}: ${JSON.stringify(a)}`);
    return a;
  }

  async close() {
    this.proc.stdin.end();
    const t = setTimeout(() => this.proc.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(t);
  }
}

// --- the web server ----------------------------------------------------------

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

// `quortela web` with its own configuration directory (where its token
// file is made) and the doors' console directory.
class Web {
  constructor(tmpdir, config) {
    this.tmpdir = tmpdir;
    this.config = config || tempDir('qw-cfg-');
    this.env = { ...process.env, QUORTELA_TMPDIR: tmpdir, XDG_CONFIG_HOME: this.config };
    this.output = '';
  }

  // Runs `quortela web ARGS` to its end: { status, stdout, stderr }.
  run(args) {
    const r = spawnSync(BINARY, ['web', ...args], { env: this.env, encoding: 'utf8', timeout: PATIENCE_MS });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr };
  }

  async start(extra = []) {
    return this.startOn(await freePort(), extra);
  }

  async startOn(port, extra = []) {
    this.port = port;
    this.listen = `127.0.0.1:${this.port}`;
    this.proc = spawn(BINARY, ['web', '--listen', this.listen, ...extra], {
      env: this.env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.proc.stdout.on('data', (d) => { this.output += d; });
    this.proc.stderr.on('data', (d) => { this.output += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, sig) => resolve(code ?? sig)));
    this.origin = `http://127.0.0.1:${this.port}`;
    await until(() => canConnect(this.port), PATIENCE_MS, `quortela web on ${this.listen}: ${this.output}`);
    return this;
  }

  // The login link `quortela web --url` prints.
  url() {
    const r = this.run(['--url', '--listen', this.listen]);
    if (r.status !== 0) throw new Error(`quortela web --url: ${r.status} ${r.stderr}`);
    const m = /(http:\/\/\S+#token=\S+)/.exec(r.stdout);
    if (!m) throw new Error(`no link in: ${r.stdout}`);
    return m[1];
  }

  token() {
    return new URL(this.url()).hash.replace(/^#token=/, '');
  }

  async stop() {
    if (!this.proc || this.proc.exitCode !== null) return;
    this.proc.kill('SIGTERM');
    const t = setTimeout(() => this.proc.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(t);
  }
}

// --- the browser -------------------------------------------------------------

async function launch() {
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: CHROMIUM,
    // playwright-core adds --no-sandbox itself (chromiumSandbox is off).
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A phone-sized context (landscape: all 80 columns) with blink held still,
// so that a screenshot shows every foreground; the page's sound and
// notifications (its own or its service worker's) recorded (window.__beeps,
// window.__notes).
async function phoneContext(browser, viewport = { width: 915, height: 412 }) {
  const context = await browser.newContext({ viewport, reducedMotion: 'reduce', hasTouch: true });
  await context.addInitScript(() => {
    window.__beeps = [];
    window.__notes = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...a) {
      window.__beeps.push(performance.timeOrigin + performance.now());
      return start.apply(this, a);
    };
    class FakeNotification {
      constructor(title, options) { window.__notes.push({ title, body: options && options.body, at: Date.now() }); }
      close() {}
      static requestPermission() { return Promise.resolve('granted'); }
    }
    FakeNotification.permission = 'granted';
    window.Notification = FakeNotification;
    if (window.ServiceWorkerRegistration) {
      ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
        window.__notes.push({ title, body: options && options.body, at: Date.now(), worker: true });
        return Promise.resolve();
      };
    }
  });
  return context;
}

// What the page's screen shows: per row its 80 characters and attributes
// (read back from the cells' colour classes), and where the cursor is.
async function domScreen(page) {
  return page.evaluate(() => {
    const rows = [];
    const attrs = [];
    let cursor = null;
    document.querySelectorAll('#screen .row').forEach((row, r) => {
      let text = '';
      const a = [];
      [...row.children].forEach((cell, c) => {
        text += cell.textContent;
        const cls = cell.className;
        const fg = Number((/\bf(\d+)\b/.exec(cls) || [0, 7])[1]);
        const bg = Number((/\bb(\d+)\b/.exec(cls) || [0, 0])[1]);
        a.push(fg | (bg << 4) | (/\bk\b/.test(cls) ? 0x80 : 0));
        if (/\bcur\b/.test(cls)) cursor = [r, c];
      });
      rows.push(text);
      attrs.push(a);
    });
    return { rows, attrs, cursor };
  });
}

// Each cell's box in the screenshot of #screen, in its pixels.
async function cellBoxes(page) {
  return page.evaluate(() => {
    const top = document.querySelector('#screen').getBoundingClientRect();
    return [...document.querySelectorAll('#screen .row')].map((row) => [...row.children].map((cell) => {
      const r = cell.getBoundingClientRect();
      return [r.left - top.left, r.top - top.top, r.width, r.height];
    }));
  });
}

// A PNG (8-bit RGB or RGBA, not interlaced, as chromium writes them) as
// { width, height, pixel(x, y) -> [r, g, b] }.
function decodePng(buf) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('PNG: not 8-bit or interlaced');
      channels = { 2: 3, 6: 4 }[data[9]];
      if (!channels) throw new Error(`PNG: colour type ${data[9]}`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  return {
    width,
    height,
    pixel(x, y) {
      const i = y * stride + x * channels;
      return [out[i], out[i + 1], out[i + 2]];
    },
  };
}

function distance(p, q) {
  return Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]);
}

function nearestColour(p) {
  let best = 0;
  for (let i = 1; i < 16; i++) if (distance(p, PALETTE[i]) < distance(p, PALETTE[best])) best = i;
  return best;
}

// The colours a cell's pixels show: its background (the colour most of its
// pixels have, exactly) and its foreground (the palette colour nearest to
// the pixel farthest from the background: a glyph's solid stroke), or -1
// where no pixel differs from the background.
function cellColours(png, box) {
  const [x0, y0, w, h] = box;
  const counts = new Map();
  const pixels = [];
  for (let y = Math.ceil(y0 + 1); y < Math.floor(y0 + h - 1); y++) {
    for (let x = Math.ceil(x0 + 1); x < Math.floor(x0 + w - 1); x++) {
      if (x < 0 || y < 0 || x >= png.width || y >= png.height) continue;
      const p = png.pixel(x, y);
      pixels.push(p);
      const k = p.join(',');
      counts.set(k, (counts.get(k) || 0) + 1);
    }
  }
  let bgKey = '';
  let most = 0;
  for (const [k, n] of counts) if (n > most) { most = n; bgKey = k; }
  const bg = bgKey.split(',').map(Number);
  let far = null;
  for (const p of pixels) if (!far || distance(p, bg) > distance(far, bg)) far = p;
  return { bg, fg: far && distance(far, bg) > 0 ? nearestColour(far) : -1 };
}

// A door's paging hours end at 23:59 at the latest (the end minute is not
// in them), so a door that pages is started once that minute is over.
async function pastLastMinuteOfDay() {
  for (;;) {
    const now = new Date();
    if (now.getHours() !== 23 || now.getMinutes() !== 59) return;
    await sleep(1000);
  }
}

module.exports = {
  PALETTE, PATIENCE_MS, SKIP, BINARY,
  skipUnlessBrowser, tempDir, sleep, until, pastLastMinuteOfDay,
  Rig, Web, freePort, launch, phoneContext, domScreen, cellBoxes, decodePng, cellColours, distance,
};
