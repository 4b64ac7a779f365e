// Who is refused, as the browser meets it: no session, a wrong token, too
// many wrong tokens, a page of another origin opening the WebSocket with
// the sysop's cookie, a session the server no longer knows, a listen
// address that is not loopback without TLS; and the console's own ends: a
// newer attach takes it over, the door ends while viewed.
'use strict';
const support = require('./support');

support.skipUnlessBrowser();

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const { Rig, Web, launch, phoneContext, domScreen, tempDir, until, freePort } = support;

let rig;
let web;
let browser;

before(async () => {
  const tmp = tempDir('qw-');
  rig = new Rig(tmp);
  await rig.must({ op: 'start', node: 1, caller: 'John Smith' });
  await rig.must({ op: 'start', node: 3, caller: 'Carl Caller' });
  web = await new Web(tmp).start();
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (web) await web.stop();
  if (rig) await rig.close();
});

// A WebSocket upgrade asked for by hand: the status the server answers.
function upgrade(port, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, path: '/ws',
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'), Host: `127.0.0.1:${port}`, ...headers,
      },
    });
    req.on('upgrade', (res, sock) => { sock.destroy(); resolve(res.statusCode); });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

// What a WebSocket the page's script opens comes to: 'open' or 'closed'.
function pageSocket(page, url) {
  return page.evaluate((u) => new Promise((resolve) => {
    const w = new WebSocket(u);
    w.onopen = () => { w.close(); resolve('open'); };
    w.onclose = () => resolve('closed');
  }), url);
}

async function loggedInPage() {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  await page.goto(web.url());
  await page.waitForSelector('#nodes:not([hidden])');
  await page.waitForSelector('#node-list .node');
  return { context, page };
}

test('without a session: the login, and no WebSocket', async () => {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  await page.goto(web.origin + '/');
  await page.waitForSelector('#login:not([hidden])');
  assert.equal(await pageSocket(page, `ws://127.0.0.1:${web.port}/ws`), 'closed');
  assert.equal(await upgrade(web.port, { Origin: web.origin }), 401);
  await context.close();
});

test("a page of another origin cannot use the sysop's session", async () => {
  const { context, page } = await loggedInPage();
  const cookies = await context.cookies(web.origin);
  const session = cookies.find((c) => c.name === 'quortela_session');
  assert.ok(session, 'no session cookie');
  assert.ok(session.httpOnly, 'the cookie is readable by scripts');
  assert.equal(session.sameSite, 'Strict');
  // The same cookie by hand: the right Origin upgrades, another does not.
  const cookie = `quortela_session=${session.value}`;
  assert.equal(await upgrade(web.port, { Origin: web.origin, Cookie: cookie }), 101);
  assert.equal(await upgrade(web.port, { Origin: 'http://evil.example', Cookie: cookie }), 403);
  // In the browser: a page on another port of the same host is the same
  // site, so the browser sends the cookie; its Origin differs.
  const otherPort = await freePort();
  const other = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>other</title>');
  });
  await new Promise((resolve) => other.listen(otherPort, '127.0.0.1', resolve));
  try {
    const foreign = await context.newPage();
    await foreign.goto(`http://127.0.0.1:${otherPort}/`);
    assert.equal(await pageSocket(foreign, `ws://127.0.0.1:${web.port}/ws`), 'closed');
    // The page itself still has its own.
    assert.equal(await pageSocket(page, `ws://127.0.0.1:${web.port}/ws`), 'open');
  } finally {
    other.close();
  }
  await context.close();
});

test('a newer attach takes the console over, and the page says so', async () => {
  const { context, page } = await loggedInPage();
  await page.tap('#node-list .node[data-node="1"]');
  await until(() => page.evaluate(() => document.querySelector('#screen').textContent.includes('Top : John Smith')),
    undefined, 'the console of node 1');
  const shown = await domScreen(page);
  const attach = await rig.must({ op: 'attach_screen', node: 1 });
  await page.waitForSelector('#nodes:not([hidden])');
  // What the page showed is what `quortela attach` shows, the sysop's status
  // line too (its minutes may have turned in between).
  const minutes = (row) => row.replace(/Time left: +\d+/, 'Time left: N');
  assert.deepEqual(shown.rows.map(minutes), attach.rows.map(minutes));
  assert.deepEqual(shown.attrs, attach.attrs);
  assert.match(await page.textContent('#message'), /^Another sysop took the console\./);
  assert.equal((await rig.must({ op: 'alive', node: 1 })).alive, true);
  await context.close();
});

test('a door that ends while viewed: the page says so and the list comes back', async () => {
  const { context, page } = await loggedInPage();
  await page.tap('#node-list .node[data-node="3"]');
  await until(() => page.evaluate(() => document.querySelector('#screen').textContent.includes('Top : Carl Caller')),
    undefined, 'the console of node 3');
  await rig.must({ op: 'end', node: 3 });
  await page.waitForSelector('#nodes:not([hidden])');
  assert.equal(await page.textContent('#message'), 'The door ended (node 3).');
  await until(async () => (await page.$('#node-list .node[data-node="3"]')) === null, undefined,
    'node 3 gone from the list');
  await context.close();
});

test('a session the server no longer knows: the page goes back to the login', async () => {
  const { context, page } = await loggedInPage();
  // A restarted server knows no session of before (they are in its memory).
  await web.stop();
  const port = web.port;
  await web.startOn(port);
  await page.waitForSelector('#login:not([hidden])', { timeout: support.PATIENCE_MS });
  assert.equal(await page.textContent('#login-error'), 'The session has ended: log in again.');
  // The token still logs in, by hand.
  await page.fill('#token', web.token());
  await page.click('#login-button');
  await page.waitForSelector('#node-list .node');
  await context.close();
});

test('an address that is not loopback is refused without TLS', () => {
  const r = web.run(['--listen', '0.0.0.0:8023']);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /TLS/);
});

// Last, the wrong tokens: the server slows down the logins of an address
// after a failure, and every test here logs in from 127.0.0.1.
test('a wrong token is refused in words and leaves the address bar', async () => {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  await page.goto(web.origin + '/#token=not-the-token');
  await page.waitForSelector('#login-error:not([hidden])');
  assert.equal(await page.textContent('#login-error'), 'Wrong token.');
  assert.ok(!page.url().includes('not-the-token'), page.url());
  const status = await page.evaluate(async () => (await fetch('/session')).status);
  assert.equal(status, 401);
  await context.close();
});

test('failed logins are slowed down, and the page says for how long', async () => {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  await page.goto(web.origin + '/');
  await page.waitForSelector('#login:not([hidden])');
  let slowed = false;
  for (let i = 0; i < 20 && !slowed; i++) {
    await page.fill('#token', `wrong-${i}`);
    await page.click('#login-button');
    await page.waitForFunction(() => !document.querySelector('#login-error').hidden);
    const text = await page.textContent('#login-error');
    slowed = /try again in \d+ s/.test(text);
    if (!slowed) {
      assert.equal(text, 'Wrong token.');
      await page.evaluate(() => { document.querySelector('#login-error').hidden = true; });
    }
  }
  assert.ok(slowed, 'twenty wrong tokens and no slow-down');
  assert.ok(await page.isDisabled('#login-button'), 'the login button is not held while slowed');
  const r = await page.evaluate(async () => {
    const x = await fetch('/login', { method: 'POST', body: new URLSearchParams({ token: 'wrong-again' }) });
    return { status: x.status, retry: x.headers.get('Retry-After') };
  });
  assert.equal(r.status, 429);
  assert.ok(Number(r.retry) >= 1, `Retry-After: ${r.retry}`);
  await context.close();
});
