// A sysop on a phone takes a page: logs in with the link, sees both doors
// in the list, hears the page (the paging node on top with its reason),
// opens it, answers with C, chats with the caller, and leaves; the screen
// the page draws is the one the caller's terminal holds, in text and colour.
'use strict';
const support = require('./support');

support.skipUnlessBrowser();

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Rig, Web, launch, phoneContext, domScreen, cellBoxes, decodePng, cellColours, PALETTE, tempDir, until } =
  support;

const NOTICE = 'User is paging with the reason above, press [C] to chat, [A] to abort!';

let rig;
let web;
let browser;
let context;
let page;

before(async () => {
  const tmp = tempDir('qw-');
  rig = new Rig(tmp);
  await rig.must({ op: 'start', node: 1, caller: 'John Smith' });
  await support.pastLastMinuteOfDay();
  await rig.must({ op: 'start', node: 2, caller: 'Ann Other', page: true });
  web = await new Web(tmp).start();
  browser = await launch();
  context = await phoneContext(browser);
  page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
});

after(async () => {
  if (browser) await browser.close();
  if (web) await web.stop();
  if (rig) await rig.close();
});

async function nodeOrder() {
  return page.$$eval('#node-list .node', (els) => els.map((e) => Number(e.dataset.node)));
}

test('the login link logs in and leaves the address without the token', async () => {
  const link = web.url();
  await page.goto(link);
  await page.waitForSelector('#nodes:not([hidden])');
  assert.ok(!page.url().includes('token'), page.url());
  await until(async () => (await nodeOrder()).length === 2, undefined, 'two doors in the list');
  assert.deepEqual(await nodeOrder(), [1, 2]);
  const first = await page.textContent('#node-list li:first-child');
  assert.match(first, /John Smith/);
  assert.match(first, /in chat/);
  assert.match(first, /\d+ min left/);
  // A tap arms the sound (browsers play none before a gesture).
  await page.tap('h1');
});

test('a page rings in the browser: sound, notification, the node on top with its reason', async () => {
  await rig.must({ op: 'wait', node: 2, text: 'Why ya wanna chat?' });
  await rig.must({ op: 'send', node: 2, text: 'need a hand\r' });
  await page.waitForFunction(() => window.__beeps.length > 0);
  assert.deepEqual(await nodeOrder(), [2, 1], 'the paging node is not on top');
  const top = page.locator('#node-list li:first-child .node');
  assert.ok((await top.getAttribute('class')).includes('paging'));
  assert.equal(await top.locator('.reason').textContent(), 'need a hand');
  assert.match(await top.locator('.state').textContent(), /paging the sysop/);
  const notes = await page.evaluate(() => window.__notes);
  assert.equal(notes.length, 1);
  assert.equal(notes[0].title, 'Node 2: Ann Other is paging');
  assert.equal(notes[0].body, 'need a hand');
  // Shown by the page's service worker, as a phone's browser needs.
  assert.equal(notes[0].worker, true);
});

async function screenHas(text) {
  return page.evaluate((t) => [...document.querySelectorAll('#screen .row')].some((r) => r.textContent.includes(t)),
    text);
}

test('one tap opens the console; C takes the call; typed text reaches the caller', async () => {
  await page.tap('#node-list li:first-child .node');
  await until(() => screenHas(NOTICE), undefined, 'the page notice on the console');
  assert.ok(await screenHas('need a hand'));
  assert.match(page.url(), /#node=2$/);
  await page.tap('#key-row button[data-text="C"]');
  await until(() => screenHas('Top : Ann Other  Bottom : Jane Doe'), undefined, 'the split screen');
  await page.keyboard.type('hello from the web');
  await rig.must({ op: 'wait', node: 2, text: 'hello from the web' });
  await page.keyboard.press('Enter');
  await page.keyboard.type('typo');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('ped');
  await rig.must({ op: 'wait', node: 2, text: 'typed' });
  // The caller answers; the page shows it.
  await rig.must({ op: 'send', node: 2, text: 'hi sysop' });
  await until(() => screenHas('hi sysop'), undefined, "the caller's text on the page");
});

// The page's cell of the caller's screen model, where both show the door's
// output area (rows 1 to 23; the status line is the sysop's alone).
test("the page's screen is the caller's: text, colours, and the pixels of the screenshot", async () => {
  let dom;
  let caller;
  // Both settle on the same frame (the caller's typing has been drawn).
  await until(async () => {
    dom = await domScreen(page);
    caller = await rig.must({ op: 'screen', node: 2 });
    for (let r = 0; r < 23; r++) {
      if (dom.rows[r] !== caller.rows[r]) return false;
    }
    return true;
  }, undefined, 'the same text on the page as on the caller');
  const colours = new Set();
  for (let r = 0; r < 23; r++) {
    for (let c = 0; c < 80; c++) {
      assert.equal(dom.attrs[r][c], caller.attrs[r][c], `attribute at row ${r} column ${c}`);
      colours.add(dom.attrs[r][c]);
    }
  }
  assert.ok(colours.size >= 3, 'a screen of one colour proves little');
  assert.ok(dom.cursor, 'no cursor');

  // The pixels: every cell's background exactly the palette's, every
  // glyph's strokes in its foreground.
  const shot = await page.locator('#screen').screenshot();
  if (process.env.BROWSER_SHOTS) require('node:fs').writeFileSync(`${process.env.BROWSER_SHOTS}/console.png`, shot);
  const png = decodePng(shot);
  const boxes = await cellBoxes(page);
  const wrong = [];
  for (let r = 0; r < 23; r++) {
    for (let c = 0; c < 80; c++) {
      const a = dom.attrs[r][c];
      const ch = dom.rows[r][c];
      const got = cellColours(png, boxes[r][c]);
      const bg = PALETTE[(a >> 4) & 7];
      if (got.bg.join() !== bg.join()) wrong.push(`row ${r} col ${c}: background ${got.bg} not ${bg}`);
      const cursorHere = dom.cursor && dom.cursor[0] === r && dom.cursor[1] === c;
      if (ch !== ' ' && (a & 15) !== ((a >> 4) & 7) && !cursorHere && got.fg !== (a & 15)) {
        wrong.push(`row ${r} col ${c} '${ch}': foreground ${got.fg} not ${a & 15}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
  // And each foreground in use is drawn in exactly its colour somewhere
  // (a glyph's solid stroke), not merely in a colour near it.
  const exact = new Set();
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) exact.add(png.pixel(x, y).join());
  }
  for (const a of colours) {
    if ((a & 15) === ((a >> 4) & 7)) continue;
    assert.ok(exact.has(PALETTE[a & 15].join()), `no pixel of foreground ${a & 15} is exactly ${PALETTE[a & 15]}`);
  }
});

test('the screen fits the width: all 80 columns in landscape, sideways scrolling in portrait', async () => {
  const fits = () => page.evaluate(() => {
    const box = document.querySelector('#screen-box');
    return { scroll: box.scrollWidth, client: box.clientWidth };
  });
  const wide = await fits();
  assert.ok(wide.scroll <= wide.client, `landscape: ${JSON.stringify(wide)}`);
  await page.setViewportSize({ width: 412, height: 915 });
  const tall = await fits();
  assert.ok(tall.scroll > tall.client, `portrait: ${JSON.stringify(tall)}`);
  // The cursor's cell stays in sight.
  const inSight = await page.evaluate(() => {
    const box = document.querySelector('#screen-box').getBoundingClientRect();
    const cur = document.querySelector('#screen .cur').getBoundingClientRect();
    return cur.left >= box.left && cur.right <= box.right;
  });
  assert.ok(inSight, 'the cursor is scrolled out of sight');
  await page.setViewportSize({ width: 915, height: 412 });
});

test('the buttons send the keys a phone lacks: Up gives the caller time', async () => {
  const minutes = async () => Number((await page.evaluate(() => {
    const n = document.querySelector('#node-list .node[data-node="2"] .time');
    return n ? n.textContent : '';
  })).replace(/\D+/g, ''));
  const before = await minutes();
  for (let i = 0; i < 3; i++) await page.tap('#key-row button[data-key="Up"]');
  // The minute may turn meanwhile: three up, at most one down.
  await until(async () => (await minutes()) >= before + 2, undefined, 'the caller given three minutes');
});

test('leaving the page detaches, and the door goes on', async () => {
  const row = () => page.textContent('#node-list .node[data-node="2"]');
  await until(async () => (await row()).includes('sysop attached'), undefined, 'the list to show the sysop');
  await page.tap('#close');
  await page.waitForSelector('#nodes:not([hidden])');
  assert.ok(!page.url().includes('#node='), page.url());
  await until(async () => !(await row()).includes('sysop attached'), undefined,
    'the list to show node 2 without the sysop');
  await rig.must({ op: 'send', node: 2, text: 'still there?' });
  await rig.must({ op: 'wait', node: 2, text: 'still there?' });
  assert.equal((await rig.must({ op: 'alive', node: 2 })).alive, true);
});

test("a page's link (#node=N) opens that node once logged in", async () => {
  const other = await phoneContext(browser);
  const p = await other.newPage();
  await p.goto(`${web.origin}/#node=1`);
  await p.waitForSelector('#login:not([hidden])');
  await p.fill('#token', web.token());
  await p.click('#login-button');
  await p.waitForSelector('#console:not([hidden])');
  assert.equal(await p.textContent('#console-title'), 'Node 1 \u00b7 John Smith');
  await until(() => p.evaluate(() => document.querySelector('#screen').textContent.includes('Top : John Smith')),
    undefined, 'the console of node 1');
  // The same link again in the open tab (a second page's notification)
  // opens that node there too.
  await p.tap('#close');
  await p.waitForSelector('#nodes:not([hidden])');
  await p.evaluate(() => { location.hash = '#node=2'; });
  await p.waitForSelector('#console:not([hidden])');
  assert.equal(await p.textContent('#console-title'), 'Node 2 \u00b7 Ann Other');
  await other.close();
});
