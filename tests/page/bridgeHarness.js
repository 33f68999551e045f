'use strict';
// Opens the instrument page as the plug-in's web view does: index.html with the settings script
// injected right after its first <head>, bridge.js beside it, and a stand-in for JUCE's page object
// (window.__JUCE__) that records every "toPlugin" event and lets a test send "fromPlugin" ones.
// The audio graph is left to the bridge's own replacements. The page's clock is paused from the
// first script on, so every timer runs only when a test moves the clock.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { browserSession, PageDriver } = require('./harness');

const WEB_DIR = path.resolve(__dirname, '../../web');
const T0 = Date.UTC(2030, 0, 1);

// The settings script exactly as the editor's resource provider writes it. savedText is the
// snapshot's JSON text on one line, or null when there is none; like JUCE's JSON writer, every
// character outside printable ASCII goes as a \u escape, so the injected text is plain ASCII.
function settingsScript(sr, savedText) {
  let saved = savedText === null || savedText === undefined ? 'null' : savedText;
  saved = saved.replace(/[\u007f-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  saved = saved.split('</').join('<\\/').split('<!--').join('\\u003c!--');
  return '<script>window.__HM__ = { sr: ' + String(sr) + ', userKey: "rumbard.user", saved: ' + saved +
    ' };</script><script src="bridge.js"></script>';
}

function injectSettings(pageText, script) {
  const i = pageText.indexOf('<head>');
  return i < 0 ? script + pageText : pageText.slice(0, i + 6) + script + pageText.slice(i + 6);
}

// Serves /index.html?load=N with the settings registered as load N, and /bridge.js.
function serveBridgePage() {
  const loads = new Map();
  let next = 1;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const name = url.pathname.slice(url.pathname.lastIndexOf('/') + 1);
    if (name === 'bridge.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
      res.end(fs.readFileSync(path.join(WEB_DIR, 'bridge.js')));
    } else if ((name === '' || name === 'index.html') && loads.has(url.searchParams.get('load'))) {
      const { sr, savedText } = loads.get(url.searchParams.get('load'));
      const page = fs.readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');
      res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' });
      res.end(Buffer.from(injectSettings(page, settingsScript(sr, savedText)), 'utf8'));
    } else {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        // A new load's address; saved is the snapshot object, or savedText its raw JSON text.
        url({ sr = 48000, saved = null, savedText } = {}) {
          const id = String(next++);
          loads.set(id, { sr, savedText: savedText !== undefined ? savedText : saved === null ? null : JSON.stringify(saved) });
          return `${base}/index.html?load=${id}`;
        },
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// Runs in the page before any of its scripts (serialised by Playwright, so self-contained).
function pageStandIns(opts) {
  window.__toPlugin = [];
  window.__fromPlugin = [];
  document.addEventListener('DOMContentLoaded', () => { window.__t0 = performance.now(); });
  const copy = (o) => {
    try { return structuredClone(o); } catch (e) { return JSON.parse(JSON.stringify(o)); }
  };
  if (opts.juce !== false) {
    const listeners = new Map();
    window.__JUCE__ = {
      backend: {
        emitEvent(name, obj) { window.__toPlugin.push({ name, obj: copy(obj), t: performance.now() }); },
        addEventListener(name, fn) {
          if (!listeners.has(name)) listeners.set(name, new Set());
          listeners.get(name).add(fn);
          return [name, fn];
        },
        removeEventListener(token) { if (Array.isArray(token) && listeners.has(token[0])) listeners.get(token[0]).delete(token[1]); },
      },
      initialisationData: { inDaw: [!!opts.inDaw] },
    };
    // What the editor's timer does: the object travels as JSON text and is parsed for each listener.
    window.__emitFromPlugin = (obj) => {
      const text = JSON.stringify(obj);
      for (const fn of listeners.get('fromPlugin') || []) fn(JSON.parse(text));
      return (listeners.get('fromPlugin') || new Set()).size;
    };
  }
  if (opts.storage === 'throws') {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('Storage is disabled', 'SecurityError'); }, configurable: true,
    });
  }
}

// Every open() gets a fresh context (fresh storage).
// opts: sr, saved or savedText (the first load's settings), inDaw, juce (false: no
// window.__JUCE__), storage ('throws').
function bridgeSession() {
  return browserSession(serveBridgePage, async (browser, server, opts) => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    context.setDefaultTimeout(20000);
    await context.clock.install({ time: T0 });
    await context.clock.pauseAt(T0);
    await context.addInitScript(pageStandIns, { inDaw: !!opts.inDaw, juce: opts.juce, storage: opts.storage });
    const page = await context.newPage();
    const driver = new BridgePage(context, page, server);
    await driver.load(opts);
    return driver;
  });
}

// The instrument page's driver, with the bridge's traffic to and from the plug-in.
class BridgePage extends PageDriver {
  constructor(context, page, server) {
    super(context, page, []);
    this.server = server;
    this.consoleErrors = [];
    page.on('pageerror', (e) => this.errors.push(e));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) this.consoleErrors.push(m.text());
    });
  }
  // Loads the page (again, in the same context and storage) with these settings.
  async load(opts = {}) {
    await this.page.goto(this.server.url(opts));
  }
  // A second page in the same browser context (the same storage), as another instance's editor.
  async another(opts = {}) {
    const d = new BridgePage(this.context, await this.context.newPage(), this.server);
    await d.load(opts);
    return d;
  }
  // Milliseconds on the page's clock since this load's DOMContentLoaded.
  now() { return this.page.evaluate(() => performance.now() - window.__t0); }
  // Every "toPlugin" event of this load, with t in ms since DOMContentLoaded.
  sent() {
    return this.page.evaluate(() => window.__toPlugin.map((r) => ({ name: r.name, obj: r.obj, t: r.t - window.__t0 })));
  }
  // The payloads sent since the last call.
  async take() {
    const list = await this.page.evaluate(() => window.__toPlugin.splice(0).map((r) => ({ name: r.name, obj: r.obj, t: r.t - window.__t0 })));
    return list;
  }
  async snaps() { return (await this.sent()).filter((r) => r.obj && r.obj.type === 'snap'); }
  // Sends one "fromPlugin" event into the page as the editor's timer would.
  fromPlugin(obj) { return this.page.evaluate((o) => window.__emitFromPlugin(o), obj); }
  // Presses and releases a pad with the mouse, by its label.
  async pressPad(label) {
    const box = await this.page.locator('#pads .pad', { hasText: label }).first().boundingBox();
    await this.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await this.page.mouse.down();
    await this.page.mouse.up();
  }
  // What the user sees of a started page.
  startState() {
    return this.page.evaluate(() => ({
      overlayHidden: document.getElementById('start').style.display === 'none',
      startMsg: document.getElementById('startMsg').hidden ? '' : document.getElementById('startMsg').textContent,
      describe: document.getElementById('preDesc').textContent,
    }));
  }
}

module.exports = { bridgeSession, settingsScript, injectSettings };
