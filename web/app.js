// The sysop's console in a browser: the login, the live node list with its
// page alert, and a node's 80x25 screen drawn from the cells the server
// sends, with the device's keyboard and buttons for the keys a phone lacks.
'use strict';

(() => {
  const COLS = 80;
  const ROWS = 25;
  const SMALLEST_FONT_PX = 10;   // below this, portrait scrolls sideways instead
  const $ = (id) => document.getElementById(id);

  const STATE_WORDS = {
    'chat': 'in chat',
    'line-chat': 'in line chat',
    'page-ringing': 'paging the sysop',
    'page-prompt': 'at a page prompt',
    'shell': 'in a shell',
    'other': 'busy',
  };

  // What the page holds.
  let ws = null;
  let loggedIn = false;
  let backoff = 1;
  let reconnectTimer = 0;
  let nodes = [];
  let problems = [];
  // Nodes whose page started: node -> { reason, seen } (seen: the list has
  // shown it ringing). The page's message comes before the list catches up.
  const pages = new Map();
  let openNodeNum = 0;             // the node whose console is shown, 0 for the list
  let wantNode = 0;                // #node=N: open once the list has it

  // --- messages on top ------------------------------------------------------

  let messageNode = 0;
  function say(text, node = 0) {
    const m = $('message');
    m.textContent = text;
    m.hidden = !text;
    messageNode = node;
    m.classList.toggle('tappable', node > 0);
  }
  $('message').addEventListener('click', () => {
    if (messageNode) openNode(messageNode);
  });

  function setLink(text) {
    $('link').textContent = text;
  }

  function show(section) {
    for (const id of ['login', 'nodes', 'console']) $(id).hidden = id !== section;
    document.body.classList.toggle('in-console', section === 'console');
    $('logout').hidden = section === 'login';
    updateNotifyButton();
  }

  // --- login ----------------------------------------------------------------

  let retryTimer = 0;

  function showLogin(error = '') {
    loggedIn = false;
    dropSocket();
    leaveConsole(false);
    show('login');
    setLink('');
    loginError(error);
  }

  function loginError(text) {
    const e = $('login-error');
    e.textContent = text;
    e.hidden = !text;
  }

  // Slowed down: the button waits out the server's Retry-After.
  function slowedFor(seconds) {
    clearInterval(retryTimer);
    const button = $('login-button');
    let left = Math.max(1, seconds);
    const tick = () => {
      if (left <= 0) {
        clearInterval(retryTimer);
        button.disabled = false;
        loginError('');
        return;
      }
      button.disabled = true;
      loginError(`Too many failed logins: try again in ${left} s.`);
      left -= 1;
    };
    tick();
    retryTimer = setInterval(tick, 1000);
  }

  async function login(token) {
    let r;
    try {
      r = await fetch('/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'token=' + encodeURIComponent(token),
        credentials: 'same-origin',
      });
    } catch (e) {
      showLogin('The server cannot be reached.');
      return;
    }
    if (r.ok) {
      $('token').value = '';
      enter();
      return;
    }
    if (r.status === 429) {
      showLogin('');
      slowedFor(parseInt(r.headers.get('Retry-After'), 10) || 1);
    } else if (r.status === 401) {
      showLogin('Wrong token.');
    } else {
      showLogin(`The server refused the login (${r.status}).`);
    }
  }

  $('login-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const token = $('token').value.trim();
    if (token) login(token);
  });

  $('logout').addEventListener('click', async () => {
    try {
      await fetch('/logout', { method: 'POST', credentials: 'same-origin' });
    } catch (e) { /* the login shows anyway */ }
    showLogin('');
  });

  // 200 logged in, 401 not, 0 the server is not there.
  async function sessionStatus() {
    try {
      const r = await fetch('/session', { credentials: 'same-origin', cache: 'no-store' });
      return r.status;
    } catch (e) {
      return 0;
    }
  }

  function enter() {
    loggedIn = true;
    registerWorker();
    if (!openNodeNum) show('nodes');
    connect();
  }

  // --- the WebSocket --------------------------------------------------------

  function send(msg) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
  }

  function dropSocket() {
    clearTimeout(reconnectTimer);
    if (ws) {
      const old = ws;
      ws = null;
      old.onclose = null;
      old.close();
    }
  }

  function connect() {
    dropSocket();
    setLink('Connecting...');
    const sock = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    ws = sock;
    sock.onopen = () => {
      backoff = 1;
      setLink('Connected');
      if (openNodeNum) send({ t: 'open', node: openNodeNum });
    };
    sock.onmessage = (e) => {
      let msg;
      try {
        msg = JSON.parse(e.data);
      } catch (err) {
        return;
      }
      receive(msg);
    };
    sock.onclose = () => {
      if (ws !== sock) return;
      ws = null;
      lost();
    };
  }

  // The connection dropped: back to the login when the session is gone,
  // otherwise try again, waiting longer each time.
  async function lost() {
    setLink('Connection lost');
    const status = await sessionStatus();
    if (!loggedIn) return;
    if (status === 401) {
      showLogin('The session has ended: log in again.');
      return;
    }
    let left = backoff;
    backoff = Math.min(backoff * 2, 30);
    const tick = () => {
      if (!loggedIn || ws) return;
      if (left <= 0) {
        connect();
        return;
      }
      setLink(`Connection lost: trying again in ${left} s`);
      left -= 1;
      reconnectTimer = setTimeout(tick, 1000);
    };
    tick();
  }

  window.addEventListener('online', () => {
    if (loggedIn && !ws) connect();
  });

  function receive(msg) {
    switch (msg.t) {
      case 'nodes':
        nodes = Array.isArray(msg.nodes) ? msg.nodes : [];
        problems = Array.isArray(msg.problems) ? msg.problems : [];
        for (const [node, p] of pages) {
          const n = nodes.find((x) => x.node === node);
          if (n && n.state === 'page-ringing') p.seen = true;
          else if (!n || p.seen || n.state !== 'page-prompt') pages.delete(node);
        }
        drawNodes();
        if (wantNode && nodes.some((n) => n.node === wantNode)) {
          const n = wantNode;
          wantNode = 0;
          openNode(n);
        }
        break;
      case 'page':
        paged(msg);
        break;
      case 'screen':
        if (msg.node === openNodeNum) screen.apply(msg);
        break;
      case 'detached':
        if (msg.node === openNodeNum) {
          leaveConsole(false);
          say('Another sysop took the console.' + (msg.text ? ' ' + msg.text : ''));
        }
        break;
      case 'ended':
        if (msg.node === openNodeNum) {
          leaveConsole(false);
          say(`The door ended (node ${msg.node}).`);
        }
        break;
      case 'error':
        if (openNodeNum) leaveConsole(false);
        say(String(msg.text || 'The server refused.'));
        break;
      default:
        break;
    }
  }

  // --- the node list --------------------------------------------------------

  function ringing(n) {
    return n.state === 'page-ringing' || pages.has(n.node);
  }

  function drawNodes() {
    const list = $('node-list');
    const sorted = nodes.slice().sort((a, b) => (ringing(b) - ringing(a)) || (a.node - b.node));
    list.replaceChildren(...sorted.map((n) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'node' + (ringing(n) ? ' paging' : '');
      b.dataset.node = n.node;
      const part = (cls, text) => {
        const s = document.createElement('span');
        s.className = cls;
        s.textContent = text;
        b.appendChild(s);
      };
      part('num', String(n.node));
      part('user', n.user || '(no caller)');
      part('time', `${n.minutes} min left`);
      part('state', ringing(n) ? STATE_WORDS['page-ringing'] : STATE_WORDS[n.state] || String(n.state));
      part('sysop', n.sysop ? 'sysop attached' : '');
      const reason = n.reason || (pages.has(n.node) ? pages.get(n.node).reason : '');
      if (reason) part('reason', reason);
      b.addEventListener('click', () => openNode(n.node));
      li.appendChild(b);
      return li;
    }));
    $('no-nodes').hidden = nodes.length > 0;
    $('problems').replaceChildren(...problems.map((p) => {
      const li = document.createElement('li');
      li.textContent = String(p);
      return li;
    }));
    if (openNodeNum) titleConsole();
  }

  // --- the page alert -------------------------------------------------------

  // Browsers play sound only after a gesture: the first tap or key arms it.
  let audio = null;
  function armSound() {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!audio && Ctx) audio = new Ctx();
    if (audio && audio.state === 'suspended') audio.resume();
  }
  document.addEventListener('pointerdown', armSound, true);
  document.addEventListener('keydown', armSound, true);

  // Two tones back and forth, a phone's speaker carries them.
  function beep() {
    if (!audio || audio.state !== 'running') return;
    const t0 = audio.currentTime;
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'square';
    [880, 660, 880, 660].forEach((f, i) => osc.frequency.setValueAtTime(f, t0 + i * 0.18));
    gain.gain.setValueAtTime(0.15, t0);
    gain.gain.setValueAtTime(0, t0 + 0.72);
    osc.connect(gain).connect(audio.destination);
    osc.start(t0);
    osc.stop(t0 + 0.75);
  }

  // Where a browser shows notifications only from a service worker, the
  // page's own (sw.js) shows them; a tap on one comes back here.
  let worker = null;
  let workerAsked = false;
  function registerWorker() {
    if (workerAsked || !('serviceWorker' in navigator)) return;
    workerAsked = true;
    navigator.serviceWorker.register('sw.js').catch(() => {});
    navigator.serviceWorker.ready.then((r) => { worker = r; });
    navigator.serviceWorker.addEventListener('message', (e) => {
      const node = e.data && e.data.t === 'open' && Number(e.data.node);
      if (node && loggedIn) openNode(node);
    });
  }

  function notifyAllowed() {
    return 'Notification' in window && Notification.permission === 'granted';
  }

  function updateNotifyButton() {
    $('notify').hidden = !loggedIn || !('Notification' in window) || Notification.permission !== 'default';
  }

  $('notify').addEventListener('click', async () => {
    try {
      await Notification.requestPermission();
    } catch (e) { /* old browsers take a callback; the button stays */ }
    updateNotifyButton();
  });

  function paged(msg) {
    const node = Number(msg.node);
    const who = msg.user || 'A caller';
    pages.set(node, { reason: msg.reason || '', seen: false });
    beep();
    if (notifyAllowed()) {
      const title = `Node ${node}: ${who} is paging`;
      const options = { body: msg.reason || '', tag: `quortela-page-${node}`, data: { node } };
      if (worker) {
        worker.showNotification(title, options).catch(() => {});
      } else {
        try {
          const n = new Notification(title, options);
          n.onclick = () => {
            window.focus();
            openNode(node);
            n.close();
          };
        } catch (e) { /* only a service worker may notify here, and there is none */ }
      }
    }
    drawNodes();
    if (openNodeNum !== node) {
      say(`Node ${node}: ${who} is paging` + (msg.reason ? `: ${msg.reason}` : '') + ' (tap to open)', node);
    }
    if (!openNodeNum) window.scrollTo(0, 0);
  }

  // --- the console's screen -------------------------------------------------

  const screen = (() => {
    const el = $('screen');
    const box = $('screen-box');
    const cells = [];       // COLS * ROWS spans
    const chars = new Array(COLS * ROWS).fill(' ');
    const attrs = new Uint8Array(COLS * ROWS).fill(0x07);
    let cursor = -1;

    function className(a) {
      return `f${a & 15} b${(a >> 4) & 7}` + (a & 0x80 ? ' k' : '');
    }

    for (let r = 0; r < ROWS; r++) {
      const row = document.createElement('div');
      row.className = 'row';
      for (let c = 0; c < COLS; c++) {
        const s = document.createElement('span');
        s.textContent = ' ';
        s.className = className(0x07);
        row.appendChild(s);
        cells.push(s);
      }
      el.appendChild(row);
    }

    function put(i, ch, a) {
      if (chars[i] !== ch) {
        chars[i] = ch;
        cells[i].textContent = ch;
      }
      if (attrs[i] !== a) {
        attrs[i] = a;
        const cur = i === cursor;
        cells[i].className = className(a) + (cur ? ' cur' : '');
      }
    }

    function clear() {
      for (let i = 0; i < COLS * ROWS; i++) put(i, ' ', 0x07);
    }

    function setCursor(rc) {
      const i = Array.isArray(rc) && rc[0] >= 0 && rc[0] < ROWS && rc[1] >= 0 && rc[1] < COLS
        ? rc[0] * COLS + rc[1] : -1;
      if (i === cursor) return;
      if (cursor >= 0) cells[cursor].classList.remove('cur');
      cursor = i;
      if (cursor >= 0) {
        cells[cursor].classList.add('cur');
        keepInView(cells[cursor]);
      }
    }

    // Portrait that scrolls: the cursor's column stays in sight.
    function keepInView(cell) {
      if (box.scrollWidth <= box.clientWidth) return;
      const x = cell.offsetLeft;
      if (x < box.scrollLeft || x + cell.offsetWidth > box.scrollLeft + box.clientWidth) {
        box.scrollLeft = Math.max(0, x - box.clientWidth / 2);
      }
    }

    function apply(msg) {
      if (msg.full) clear();
      if (Array.isArray(msg.runs)) {
        for (const run of msg.runs) {
          if (!Array.isArray(run)) continue;
          const [row, col, text, attr] = run;
          if (!(row >= 0 && row < ROWS && col >= 0) || typeof text !== 'string') continue;
          let c = col;
          const a = attr & 0xff;
          for (const ch of text) {
            if (c >= COLS) break;
            put(row * COLS + c, ch, a);
            c++;
          }
        }
      }
      if ('cursor' in msg) setCursor(msg.cursor);
    }

    // The font's size from the width there is: all 80 columns where they
    // fit at a readable size (a phone in landscape, a desktop), otherwise
    // the smallest readable size and the screen scrolls sideways.
    let chEm = 0.6;
    let lineEm = 1.2;
    function measure() {
      const probe = document.createElement('span');
      probe.textContent = '0'.repeat(COLS);
      probe.style.fontSize = '100px';
      probe.style.lineHeight = 'normal';
      probe.style.position = 'absolute';
      probe.style.visibility = 'hidden';
      el.appendChild(probe);
      const r = probe.getBoundingClientRect();
      el.removeChild(probe);
      if (r.width > 0) chEm = r.width / COLS / 100;
      if (r.height > 0) lineEm = r.height / 100;
    }
    function fit() {
      if (box.clientWidth === 0) return;
      measure();
      const px = Math.max(SMALLEST_FONT_PX, Math.floor((box.clientWidth / (COLS * chEm)) * 100) / 100);
      el.style.fontSize = px + 'px';
      for (const row of el.children) row.style.height = (lineEm * px).toFixed(2) + 'px';
      if (cursor >= 0) keepInView(cells[cursor]);
    }
    window.addEventListener('resize', fit);

    return { apply, clear, fit, setCursor };
  })();

  // --- opening and leaving a node -------------------------------------------

  function titleConsole() {
    const n = nodes.find((x) => x.node === openNodeNum);
    $('console-title').textContent = `Node ${openNodeNum}` + (n && n.user ? ` \u00b7 ${n.user}` : '');
  }

  function openNode(node, fromHistory = false) {
    if (!loggedIn) return;
    if (openNodeNum !== node) screen.clear();
    screen.setCursor(null);
    openNodeNum = node;
    if (!fromHistory) {
      if (history.state && history.state.node) history.replaceState({ node }, '', '#node=' + node);
      else history.pushState({ node }, '', '#node=' + node);
    }
    if (messageNode === node || !messageNode) say('');
    titleConsole();
    show('console');
    screen.fit();
    send({ t: 'open', node });
    focusKeys();
  }

  // Back to the list; `tellServer` sends the detach (not after the server
  // said the console is gone).
  function leaveConsole(tellServer = true) {
    if (!openNodeNum) return;
    if (tellServer) send({ t: 'close' });
    openNodeNum = 0;
    $('keys').blur();
    if (history.state && history.state.node) history.replaceState(null, '', location.pathname + location.search);
    if (loggedIn) show('nodes');
  }

  $('close').addEventListener('click', () => {
    if (history.state && history.state.node) history.back();
    else leaveConsole();
  });
  window.addEventListener('popstate', () => {
    const node = history.state && history.state.node;
    if (node && loggedIn) openNode(node, true);
    else leaveConsole();
  });
  window.addEventListener('pagehide', () => {
    if (openNodeNum) send({ t: 'close' });
  });

  // --- the keyboard ---------------------------------------------------------

  // Keys by the browser's names; the rest of what is typed arrives as text.
  const KEYS = {
    Escape: 'Escape', Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    Home: 'Home', End: 'End', Delete: 'Delete', PageUp: 'PageUp', PageDown: 'PageDown',
    F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10',
  };
  const ALT_KEYS = { KeyH: 'Alt-H', KeyL: 'Alt-L', KeyK: 'Alt-K', KeyD: 'Alt-D' };

  const keys = $('keys');
  // The textarea always holds this one character, so that a phone's
  // Backspace has something to delete (and so is seen) when nothing was typed.
  const SENTINEL = '\u200b';
  let sent = SENTINEL;     // what the door has been sent of the textarea's text
  let composing = false;

  function resetKeys() {
    keys.value = SENTINEL;
    sent = SENTINEL;
    keys.setSelectionRange(1, 1);
  }

  function focusKeys() {
    resetKeys();
    keys.focus({ preventScroll: true });
  }

  function sendKey(key) {
    send({ t: 'key', key });
  }

  function sendText(text) {
    // A line break typed into the textarea is Enter.
    const parts = text.split(/\r\n|\r|\n/);
    parts.forEach((part, i) => {
      if (i > 0) sendKey('Enter');
      if (part) send({ t: 'text', data: part });
    });
  }

  // What the textarea holds against what was sent: Backspace for what went
  // away, text for what came. Keyboards that compose a word (and correct
  // it) are followed as they go, so the caller sees the word as it is typed.
  function followTextarea() {
    const now = keys.value;
    let same = 0;
    while (same < now.length && same < sent.length && now[same] === sent[same]) same++;
    const gone = [...sent.slice(same)].length;
    for (let i = 0; i < gone; i++) sendKey('Backspace');
    const came = now.slice(same).replace(new RegExp(SENTINEL, 'g'), '');
    if (came) sendText(came);
    sent = now;
    if (!composing) resetKeys();
  }

  keys.addEventListener('input', followTextarea);
  keys.addEventListener('compositionstart', () => { composing = true; });
  keys.addEventListener('compositionend', () => {
    composing = false;
    followTextarea();
  });
  keys.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.altKey && !e.ctrlKey && !e.metaKey) {
      // Alt with a letter is a sysop key or nothing (never the shell).
      if (/^Key[A-Z]$/.test(e.code)) {
        e.preventDefault();
        if (ALT_KEYS[e.code]) sendKey(ALT_KEYS[e.code]);
      }
      return;
    }
    if (e.ctrlKey || e.metaKey) return;
    const key = KEYS[e.key];
    if (key) {
      e.preventDefault();
      sendKey(key);
    }
  });

  $('screen-box').addEventListener('click', () => keys.focus({ preventScroll: true }));
  for (const b of $('key-row').querySelectorAll('button')) {
    // The textarea keeps the focus, and the phone its keyboard.
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      if (b.dataset.key) sendKey(b.dataset.key);
      else if (b.dataset.text) send({ t: 'text', data: b.dataset.text });
      keys.focus({ preventScroll: true });
    });
  }

  // --- start ----------------------------------------------------------------

  // The address's fragment: #token=... logs in, #node=N opens that node
  // (a page's link). Read at start and whenever it changes (a link opened
  // in a tab that already shows the page).
  async function fromAddress(starting) {
    const params = new URLSearchParams(location.hash.slice(1));
    const token = params.get('token');
    const node = parseInt(params.get('node'), 10) || 0;
    if (!token && !node && !starting) return;
    if (node && node === openNodeNum && !token) return;
    if (node && loggedIn && !starting) {
      openNode(node, true);
      history.replaceState({ node }, '', '#node=' + node);
      return;
    }
    wantNode = node;
    // The token leaves the address bar (and the history) at once.
    if (token || node) history.replaceState(null, '', location.pathname + location.search);
    if (token) {
      await login(token);
      return;
    }
    if (loggedIn) return;
    const status = await sessionStatus();
    if (status === 200) enter();
    else showLogin(status === 0 ? 'The server cannot be reached.' : '');
  }

  window.addEventListener('hashchange', () => fromAddress(false));
  fromAddress(true);
})();
