'use strict';
// Opens the instrument page in Debian's headless Chromium with stand-ins for the browser's audio
// graph (recording every message the page posts to its engine node), Web MIDI and storage.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { serve } = require('./server');

const CHROMIUM = process.env.RUMBARD_CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = path.resolve(__dirname, 'artifacts');
const T0 = Date.UTC(2030, 0, 1);

// Runs in the page before any of its scripts (serialised by Playwright, so self-contained).
function standIns(opts) {
  window.__posted = [];
  window.__soundEvents = [];
  window.addEventListener('rumbard:sounds', (e) => window.__soundEvents.push(e.detail));

  class Param {
    constructor(v) { this.value = v; }
    setValueAtTime(x) { this.value = x; }
    setTargetAtTime(x) { this.value = x; }
    linearRampToValueAtTime(x) { this.value = x; }
  }
  class AudioNodeStandIn { connect() {} disconnect() {} }
  class Gain extends AudioNodeStandIn { constructor() { super(); this.gain = new Param(1); } }
  class Convolver extends AudioNodeStandIn { constructor() { super(); this.buffer = null; this.normalize = true; } }
  class Analyser extends AudioNodeStandIn {
    constructor() { super(); this.fftSize = 1024; this.frequencyBinCount = 512; }
    getFloatTimeDomainData(a) { a.fill(0); }
    getByteTimeDomainData(a) { a.fill(128); }
    getByteFrequencyData(a) { a.fill(0); }
    getFloatFrequencyData(a) { a.fill(-120); }
  }
  class Buffer {
    constructor(ch, len, sr) {
      this.numberOfChannels = ch; this.length = len; this.sampleRate = sr; this.duration = len / sr;
      this.data = Array.from({ length: ch }, () => new Float32Array(len));
    }
    getChannelData(c) { return this.data[c]; }
  }
  class Context {
    constructor() {
      this.sampleRate = 48000; this.baseLatency = 0; this.state = 'running'; this.destination = {};
      this.audioWorklet = { addModule: () => Promise.resolve() };
      window.__ctx = this;
    }
    get currentTime() { return performance.now() / 1000; }
    resume() { return Promise.resolve(); }
    suspend() { return Promise.resolve(); }
    close() { return Promise.resolve(); }
    createGain() { return new Gain(); }
    createConvolver() { return new Convolver(); }
    createAnalyser() { return new Analyser(); }
    createBuffer(ch, len, sr) { return new Buffer(ch, len, sr); }
  }
  class EngineNode extends AudioNodeStandIn {
    constructor() {
      super();
      const posted = window.__posted;
      this.port = { onmessage: null, start() {}, postMessage(m) { posted.push(structuredClone(m)); } };
      window.__node = this;
    }
  }
  if (opts.audio === 'real') {
    // The browser's own audio classes, watched: every connection made and every message posted
    // on the engine node's port is recorded.
    window.__connections = [];
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (dest, ...rest) {
      window.__connections.push([this, dest]);
      return connect.call(this, dest, ...rest);
    };
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (m, ...rest) {
      if (typeof node !== 'undefined' && node && this === node.port) window.__posted.push(structuredClone(m));
      return post.call(this, m, ...rest);
    };
  }
  if (opts.audio !== 'real') {
    window.AudioContext = Context;
    window.webkitAudioContext = Context;
    window.AudioWorkletNode = EngineNode;
    window.Worker = class { postMessage() {} terminate() {} };
  }

  if (opts.inDaw) window.__JUCE__ = { initialisationData: { inDaw: [true] } };

  if (opts.midi === 'absent') {
    Object.defineProperty(navigator, 'requestMIDIAccess', { value: undefined, configurable: true });
  } else if (opts.midi === 'refused') {
    Object.defineProperty(navigator, 'requestMIDIAccess', {
      value: () => Promise.reject(new DOMException('Permission denied', 'SecurityError')), configurable: true,
    });
  } else if (opts.midi !== 'real') {
    const inputs = new Map();
    for (const i of opts.midi || []) inputs.set(i.id, { id: i.id, name: i.name, onmidimessage: null });
    const access = { inputs, outputs: new Map(), sysexEnabled: false, onstatechange: null };
    window.__midiAccess = access;
    Object.defineProperty(navigator, 'requestMIDIAccess', { value: () => Promise.resolve(access), configurable: true });
  }

  // Storage is seeded once per tab, so a reload sees what the page itself stored.
  if (opts.seed && !sessionStorage.getItem('__seeded')) {
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(opts.seed)) localStorage.setItem(k, v);
  }
  if (opts.storage === 'throws') {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('Storage is disabled', 'SecurityError'); } });
  }
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
}

// One browser and one server per test file, shared by the pages its open() makes; open gets the
// browser and the server.
function browserSession(startServer, open) {
  let browser = null, server = null;
  return {
    async setUp() {
      server = await startServer();
      browser = await launchBrowser();
    },
    async tearDown() {
      if (browser) await browser.close();
      if (server) await server.close();
    },
    open: (opts = {}) => open(browser, server, opts),
  };
}

// Every page gets a fresh context (fresh storage).
function session() {
  return browserSession(serve, async (browser, server, opts) => {
    // Opens the page with the given stand-in options; the clock is paused once the page has loaded.
    const context = await browser.newContext({ viewport: opts.viewport || { width: 1400, height: 900 },
      deviceScaleFactor: opts.scale || 1, acceptDownloads: true });
    await context.addInitScript(standIns, opts);
    if (opts.clock !== false) await context.clock.install({ time: T0 });
    context.setDefaultTimeout(20000);
    return openPage(context, server.url, opts, true);
  });
}

async function openPage(context, url, opts, ownsContext) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url + '/index.html');
  // Pause a second after the page's own clock, so the load's timers have all run. On a busy
  // machine that second may already have passed by the time the pause is asked for; then the
  // pause is placed a second after the page's clock anew.
  if (opts.clock !== false) {
    for (;;) {
      try {
        await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
        break;
      } catch (e) {
        if (!/to the past/.test(String(e))) throw e;
      }
    }
  }
  const driver = new PageDriver(context, page, errors, ownsContext);
  driver.reopen = { url, opts };
  return driver;
}

class PageDriver {
  constructor(context, page, errors, ownsContext = true) {
    this.context = context;
    this.page = page;
    this.errors = errors;
    this.ownsContext = ownsContext;
  }
  close() { return this.ownsContext ? this.context.close() : this.page.close(); }
  // Another page of the same origin in this page's browser context: the same storage, as a second
  // tab or window.
  another() { return openPage(this.context, this.reopen.url, this.reopen.opts, false); }
  eval(fn, arg) { return this.page.evaluate(fn, arg); }
  run(ms) { return this.page.clock.runFor(ms); }
  // The engine messages posted since the last call.
  async take() { return this.page.evaluate(() => window.__posted.splice(0)); }
  async start() {
    await this.page.click('#startBtn');
    await this.until(() => document.getElementById('start').style.display === 'none');
    return this.take();
  }
  // Polls a page condition on real time (the page's own timers are paused).
  async until(fn, arg, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      if (await this.page.evaluate(fn, arg)) return;
      if (Date.now() > end) throw new Error('condition not met: ' + fn);
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  // Whether an uncaught page error matching re arrives within the time: they reach this process
  // on their own, and on a loaded machine after the page state that follows them.
  async errorArrives(re, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    while (!this.errors.some((e) => re.test(String(e)))) {
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, 10));
    }
    return true;
  }
  // Makes the window's focus a browser's: the page has it only while it is the front one, so
  // another page brought to the front takes the keyboard from it for real.
  async realFocus() {
    const cdp = await this.context.newCDPSession(this.page);
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    await this.page.bringToFront();
    await this.until(() => document.hasFocus());
  }
  // Brings another page to the front (after realFocus); gives the function that brings this one back.
  async focusElsewhere() {
    const other = await this.context.newPage();
    await other.bringToFront();
    await this.until(() => !document.hasFocus());
    return async () => {
      await other.close();
      await this.page.bringToFront();
      await this.until(() => document.hasFocus());
    };
  }
  // What a browser does when its tab is switched away or its window minimised (headless Chromium
  // never hides a page itself).
  hideDocument() {
    return this.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
  }
  text(selector) { return this.page.locator(selector).first().innerText(); }
  // The value text of the control registered under key.
  valueText(key) {
    return this.page.evaluate((k) => {
      const input = document.getElementById('c_' + k);
      const row = input.closest('.ctl') || input.closest('.strip');
      return row.querySelector('.v, .val').textContent;
    }, key);
  }
  // Moves a control as a user would: value set, then one input event.
  setControl(key, value) {
    return this.page.evaluate(([k, v]) => {
      const input = document.getElementById('c_' + k);
      input.value = String(v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, [key, value]);
  }
  dblclickControl(key) { return this.page.dblclick('#c_' + key); }
  // Saves the current sound under name as a user does.
  async saveSound(name) {
    await this.page.click('#saveOpen');
    await this.page.fill('#saveName', name);
    await this.page.click('#saveBtn');
  }
  // Imports a file of this text from the help window, as a user does, and gives what the help
  // window then says.
  async importText(text, name = 'sounds.json') {
    if (await this.eval(() => document.getElementById('help').hidden)) await this.page.click('#helpBtn');
    await this.eval(() => { document.getElementById('importMsg').hidden = true; });
    await this.page.setInputFiles('#importFile', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await this.until(() => !document.getElementById('importMsg').hidden && document.getElementById('importFile').value === '');
    return this.text('#importMsg');
  }
  // The saved-sound list as stored.
  storedSounds() { return this.eval(() => JSON.parse(localStorage.getItem('rumbard.user'))); }
  presetNames() { return this.page.$$eval('#preList .pre .nm', (els) => els.map((e) => e.textContent)); }
  // The preset row whose name is exactly name (the nth of equal names).
  row(name, nth = 0) {
    const exact = new RegExp('^' + name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');
    return this.page.locator('#preList .pre').filter({ has: this.page.locator('.nm', { hasText: exact }) }).nth(nth);
  }
  clickRow(name, nth = 0) { return this.row(name, nth).click(); }
  clickDelete(name, nth = 0) { return this.row(name, nth).locator('.del').click(); }
  selectedNames() { return this.page.$$eval('#preList .pre.sel .nm', (els) => els.map((e) => e.textContent)); }
  edited() { return this.page.evaluate(() => ({ flag: state.edited, shown: !document.getElementById('edited').hidden })); }
  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, name);
    await this.page.screenshot({ path: file });
    return file;
  }
}

// Asserts that a number lies within tol of the expected one.
function near(actual, expected, tol, label) {
  assert.ok(Math.abs(actual - expected) <= tol, `${label}: ${actual} is not within ${tol} of ${expected}`);
}
// Waits on real time.
const wait = (ms) => new Promise((r) => setTimeout(r, ms));

module.exports = { session, browserSession, PageDriver, ARTIFACTS, near, wait };
