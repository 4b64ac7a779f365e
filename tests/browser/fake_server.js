// A stand-in for quortela-web while the page is worked on by hand: it serves
// web/ with the real server's headers, takes the token "secret", and plays
// two nodes over the WebSocket (node 2 pages; an open console echoes what is
// typed). The browser tests run the real server with real doors, not this.
//
//   node tests/browser/fake_server.js [PORT]     then open http://127.0.0.1:PORT/#token=secret
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const WEB = path.join(__dirname, '..', '..', 'web');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
const HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Content-Security-Policy': "default-src 'self'; connect-src 'self' ws: wss:; frame-ancestors 'none'",
  'Referrer-Policy': 'no-referrer',
  'X-Frame-Options': 'DENY',
};
const sessions = new Set();

function cookie(req) {
  const m = /(?:^|;\s*)quortela_session=([^;]+)/.exec(req.headers.cookie || '');
  return m && sessions.has(m[1]) ? m[1] : null;
}

const server = http.createServer((req, res) => {
  const file = { '/': 'index.html', '/app.js': 'app.js', '/app.css': 'app.css' }[req.url];
  if (req.method === 'GET' && file) {
    res.writeHead(200, { ...HEADERS, 'Content-Type': TYPES[path.extname(file)] });
    res.end(fs.readFileSync(path.join(WEB, file)));
  } else if (req.method === 'POST' && req.url === '/login') {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      if (new URLSearchParams(body).get('token') === 'secret') {
        const id = crypto.randomBytes(16).toString('hex');
        sessions.add(id);
        res.writeHead(204, { ...HEADERS, 'Set-Cookie': `quortela_session=${id}; Path=/; HttpOnly; SameSite=Strict` });
        res.end();
      } else {
        res.writeHead(401, { ...HEADERS, 'Content-Type': 'application/json' });
        res.end('{"error":"wrong token"}');
      }
    });
  } else if (req.method === 'GET' && req.url === '/session') {
    res.writeHead(cookie(req) ? 200 : 401, HEADERS);
    res.end();
  } else if (req.method === 'POST' && req.url === '/logout') {
    sessions.delete(cookie(req));
    res.writeHead(204, HEADERS);
    res.end();
  } else {
    res.writeHead(404, HEADERS);
    res.end();
  }
});

function frame(text) {
  const data = Buffer.from(text);
  const head = data.length < 126 ? Buffer.from([0x81, data.length])
    : Buffer.from([0x81, 126, data.length >> 8, data.length & 255]);
  return Buffer.concat([head, data]);
}

server.on('upgrade', (req, sock) => {
  if (!cookie(req)) {
    sock.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
    return;
  }
  const accept = crypto.createHash('sha1')
    .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  sock.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  const out = (msg) => sock.write(frame(JSON.stringify(msg)));
  const nodes = [
    { node: 1, user: 'John Smith', state: 'chat', minutes: 42, sysop: false },
    { node: 2, user: 'Ann Other', state: 'chat', minutes: 17, sysop: false },
  ];
  out({ t: 'nodes', nodes, problems: [] });
  setTimeout(() => {
    Object.assign(nodes[1], { state: 'page-ringing', reason: 'need a hand' });
    out({ t: 'nodes', nodes, problems: [] });
    out({ t: 'page', node: 2, user: 'Ann Other', reason: 'need a hand' });
  }, 3000);
  let open = 0;
  let col = 0;
  const typed = (text) => {
    const runs = [[13, col, text, 0x0f]];
    col += [...text].length;
    out({ t: 'screen', node: open, full: false, runs, cursor: [13, col] });
  };
  let buf = Buffer.alloc(0);
  sock.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    while (buf.length >= 6) {
      let len = buf[1] & 127;
      let at = 2;
      if (len === 126) { len = buf.readUInt16BE(2); at = 4; }
      if (buf.length < at + 4 + len) return;
      const mask = buf.subarray(at, at + 4);
      const data = Buffer.from(buf.subarray(at + 4, at + 4 + len)).map((b, i) => b ^ mask[i % 4]);
      const op = buf[0] & 15;
      buf = buf.subarray(at + 4 + len);
      if (op === 8) { sock.end(); return; }
      let msg;
      try { msg = JSON.parse(data.toString()); } catch (e) { continue; }
      if (msg.t === 'open') {
        open = msg.node;
        col = 0;
        const runs = [[0, 0, ` Node ${open} \u2554\u2550\u2550\u2557\u2591\u2592\u2593\u2588`, 0x1e]];
        for (let a = 0; a < 16; a++) runs.push([2 + a, 0, ` colour ${a} on ${a & 7} `, a | ((7 - (a & 7)) << 4)]);
        runs.push([12, 0, ' Top : John Smith  Bottom : Jane Doe '.padEnd(80, '\u2500'), 0x4f]);
        runs.push([20, 0, 'blinking', 0x8c]);
        out({ t: 'screen', node: open, full: true, runs, cursor: [13, 0] });
      } else if (msg.t === 'text' && open) {
        typed(msg.data);
      } else if (msg.t === 'key' && open) {
        if (msg.key === 'Backspace' && col > 0) { col--; out({ t: 'screen', node: open, full: false, runs: [[13, col, ' ', 7]], cursor: [13, col] }); }
        if (msg.key === 'Escape') { out({ t: 'ended', node: open }); open = 0; }
      } else if (msg.t === 'close') {
        open = 0;
      }
    }
  });
  sock.on('error', () => {});
});

server.listen(Number(process.argv[2]) || 8023, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/#token=secret`);
});
