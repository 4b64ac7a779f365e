// The browser's rows of make bench: real doors (door_rig), quortela-web and
// Debian's chromium (playwright-core), one run:
//   - a key typed in the browser until its echo is drawn there, beside a key
//     typed into `quortela attach` until its echo is on the attach's terminal
//     (blocks of keys taking turns, each on a door of its own);
//   - a page, from the caller's Enter after the reason until the browser
//     sounds the alert;
//   - the WebSocket's bytes per typed key, both ways (payload and frame
//     header), beside the bytes `attach` gets for the same key.
//
//   QUORTELA_BINARY=build-bench/quortela DOOR_RIG=build-bench/door_rig node bench/web_bench.js
//   BENCH_WEB_KEYS (default 200 a side), BENCH_WEB_PAGES (default 5)
'use strict';
const support = require('../tests/browser/support');

const KEYS = Number(process.env.BENCH_WEB_KEYS || 200);
const PAGES = Number(process.env.BENCH_WEB_PAGES || 5);
const BLOCK = 50;

function median(v) {
  const s = v.slice().sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
}
function p99(v) {
  const s = v.slice().sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil(s.length * 0.99) - 1)] : NaN;
}
function row(what, browser, attach, ratio, target = '') {
  console.log(`${what.padEnd(48)} ${String(browser).padStart(12)} ${String(attach).padStart(12)} ${String(ratio).padStart(8)}  ${target}`);
}
const num = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : '-');
// WebSocket frame header: 2 bytes to the page (unmasked, up to 125
// bytes), 6 from it (masked); longer frames 2 more.
const header = (len, masked) => (len < 126 ? 2 : len < 65536 ? 4 : 10) + (masked ? 4 : 0);

async function main() {
  const { Rig, Web, launch, phoneContext, tempDir, until } = support;
  const tmp = tempDir('qw-bench-');
  const rig = new Rig(tmp);
  let web;
  let browser;
  try {
    await rig.must({ op: 'start', node: 1, caller: 'Bench Browser' });
    await rig.must({ op: 'start', node: 2, caller: 'Bench Attach' });
    await support.pastLastMinuteOfDay();
    for (let i = 0; i < PAGES; i++) await rig.must({ op: 'start', node: 10 + i, caller: `Pager ${i}`, page: true });
    web = await new Web(tmp).start();
    browser = await launch();
    const context = await phoneContext(browser, { width: 1280, height: 800 });
    const page = await context.newPage();
    await page.goto(web.url());
    await page.waitForSelector('#node-list .node[data-node="1"]');
    await page.tap('h1');   // arms the sound

    // The page alert: each paging door gives its reason in turn.
    const alerts = [];
    for (let i = 0; i < PAGES; i++) {
      const node = 10 + i;
      await rig.must({ op: 'wait', node, text: 'Why ya wanna chat?' });
      const beeps = await page.evaluate(() => window.__beeps.length);
      const t0 = performance.timeOrigin + performance.now();
      await rig.must({ op: 'send', node, text: 'bench page\r' });
      await page.waitForFunction((n) => window.__beeps.length > n, beeps);
      alerts.push((await page.evaluate((n) => window.__beeps[n], beeps)) - t0);
    }

    // The keys: the console of node 1 in the browser; its WebSocket frames
    // counted while a letter is on its way.
    await page.tap('#node-list .node[data-node="1"]');
    await until(() => page.evaluate(() => document.querySelector('#screen').textContent.includes('Top : Bench')));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    let counting = false;
    const bytes = { in: 0, inHead: 0, out: 0, outHead: 0 };
    cdp.on('Network.webSocketFrameReceived', (e) => {
      if (!counting) return;
      const n = Buffer.byteLength(e.response.payloadData);
      bytes.in += n;
      bytes.inHead += header(n, false);
    });
    cdp.on('Network.webSocketFrameSent', (e) => {
      if (!counting) return;
      const n = Buffer.byteLength(e.response.payloadData);
      bytes.out += n;
      bytes.outHead += header(n, true);
    });
    // In the page: from the key's keydown (or the text's input event) until
    // the letter is drawn just before the cursor (the sysop's window: the
    // echo, and the cursor after it).
    await page.evaluate(() => {
      const e = { want: '', t0: 0, ms: 0, done: null };
      window.__echo = e;
      document.addEventListener('keydown', (k) => {
        if (k.key.length !== 1) return;
        e.want = k.key;
        e.t0 = performance.now();
      }, true);
      new MutationObserver(() => {
        const cur = document.querySelector('#screen .cur');
        const before = cur && cur.previousElementSibling;
        if (e.want && before && before.textContent === e.want) {
          e.ms = performance.now() - e.t0;
          e.want = '';
          if (e.done) e.done();
        }
      }).observe(document.querySelector('#screen'), { childList: true, subtree: true, attributes: true });
    });
    // Text as the device's keyboard gives it: into the textarea, an input
    // event, no key event of the DevTools protocol in the way.
    const typeInPage = (ch) => page.evaluate((c) => new Promise((resolve) => {
      const e = window.__echo;
      const keys = document.querySelector('#keys');
      e.want = c;
      e.done = () => { e.done = null; resolve(e.ms); };
      e.t0 = performance.now();
      keys.value += c;
      keys.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: c }));
    }), ch);
    const keyUs = [];
    const textUs = [];
    const attachUs = [];
    let attachBytes = 0;
    let attachKeys = 0;
    let typed = 0;
    let letters = 0;
    const nextKey = async () => {
      typed++;
      if (typed % 61 !== 0) return String.fromCharCode(97 + (typed % 26));
      await page.keyboard.press('Enter');
      await support.sleep(30);
      return nextKey();
    };
    while (keyUs.length < KEYS) {
      for (let i = 0; i < BLOCK && keyUs.length < KEYS; i++) {
        const ch = await nextKey();
        counting = true;
        await page.keyboard.press(ch);
        await page.waitForFunction(() => window.__echo.want === '');
        await support.sleep(5);
        counting = false;
        letters++;
        keyUs.push((await page.evaluate(() => window.__echo.ms)) * 1000);
      }
      for (let i = 0; i < BLOCK && textUs.length < KEYS; i++) {
        const ch = await nextKey();
        textUs.push((await typeInPage(ch)) * 1000);
        await support.sleep(5);
      }
      const a = await rig.must({ op: 'attach_echo', node: 2, keys: BLOCK });
      attachUs.push(...a.us);
      attachBytes += a.bytes;
      attachKeys += a.us.length;
    }

    const ma = median(attachUs);
    const pa = p99(attachUs);
    console.log('');
    row('measure (browser beside attach)', 'browser', 'attach', 'ratio', 'target');
    row('-'.repeat(48), '-'.repeat(12), '-'.repeat(12), '-'.repeat(8), '-'.repeat(30));
    row('key to echo in the browser, median (us) [attach]', num(median(keyUs)), num(ma), num(median(keyUs) / ma, 2));
    row('key to echo in the browser, p99 (us) [attach]', num(p99(keyUs)), num(pa), num(p99(keyUs) / pa, 2));
    row('text to echo in the browser, median (us) [attach]', num(median(textUs)), num(ma),
      num(median(textUs) / ma, 2));
    row('text to echo in the browser, p99 (us) [attach]', num(p99(textUs)), num(pa), num(p99(textUs) / pa, 2));
    row('page start to the alert in the browser, median (ms)', num(median(alerts), 2), '-', '');
    row('bytes per typed key, WebSocket to the page [pty]', num((bytes.in + bytes.inHead) / letters, 1),
      num(attachBytes / attachKeys, 1), num((bytes.in + bytes.inHead) / letters / (attachBytes / attachKeys), 1));
    row('  of them JSON payload', num(bytes.in / letters, 1), '-', '');
    row('bytes per typed key, WebSocket from the page', num((bytes.out + bytes.outHead) / letters, 1), '-', '');
    row('  of them JSON payload', num(bytes.out / letters, 1), '-', '');
    const fs = require('node:fs');
    const path = require('node:path');
    const web_dir = path.join(__dirname, '..', 'web');
    const size = fs.readdirSync(web_dir).reduce((n, f) => n + fs.statSync(path.join(web_dir, f)).size, 0);
    row('page code, web/* (bytes)', String(size), '-', '');
    console.log(`\nkeys timed: ${keyUs.length} keys and ${textUs.length} texts in the browser, ${attachKeys} in attach (blocks of ${BLOCK} taking turns); pages: ${alerts.length}`);
    console.log('key: a key event sent by the DevTools protocol (playwright), from keydown; text: the letter put');
    console.log('into the page\'s textarea with an input event, as a phone\'s keyboard gives it.');
    console.log('[attach] the same key typed into `quortela attach` on a pseudo-terminal, to its echo there;');
    console.log('[pty] the bytes attach gets on its terminal for that key (what a terminal emulator in the page would be fed).');
  } finally {
    if (browser) await browser.close();
    if (web) await web.stop();
    await rig.close();
  }
}

main().catch((e) => {
  console.error(`web_bench: ${e.stack || e}`);
  process.exit(1);
});
