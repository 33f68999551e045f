'use strict';
// The page's own audio in headless Chromium and Firefox beside a bare audio-worklet page that
// plays a tone, in one run: each page plays into a PulseAudio null sink that this script starts
// (with its own home and runtime folder) and records, and the worklet times each of its own
// `process` calls. Printed per browser and page: dropouts (runs of at least 32 frames of exact
// zero between the first and the last sound), their length, and the blocks that took at least
// 2 ms or 3 ms after the first second (the worklet's clock is Date.now, whole milliseconds, so a
// reading of 2 means more than 1 ms: over a third of a 128-frame block's 2.67 ms at 48 kHz).
//
//   node bench/page/audio_bench.js [--seconds 40] [--browsers chromium,firefox]
//
// Then, per browser, the room's level 1.5 s into a hit at room 0, 25, 50 and 100 % (rendered
// offline in the page), beside the plug-in's for the same impulse (a plain convolution).
//
// Needs Debian's chromium, firefox-esr, pulseaudio and pulseaudio-utils, and npm's playwright-core
// (the project's) and puppeteer-core (for Firefox; found through NODE_PATH or the project).
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { roomLevels } = require('../../tests/support/roomLevels');

const WEB = path.resolve(__dirname, '..', '..', 'web');
const RATE = 48000;
const MIN_GAP = 32; // frames of exact zero that make a dropout

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const SECONDS = Number(option('--seconds', '40'));
const BROWSERS = option('--browsers', 'chromium,firefox').split(',');

// Put before every worklet module the pages load: each processor's `process` is timed, and once a
// second of audio the counts go to the page on the processor's own port as a "bench" message
// (which the instrument page ignores).
const TIMING_PRELUDE = `
const registerProcessor = ((register) => (name, cls) => {
  const inner = cls.prototype.process;
  cls.prototype.process = function (inputs, outputs, parameters) {
    const t0 = Date.now();
    const keep = inner.call(this, inputs, outputs, parameters);
    const ms = Date.now() - t0;
    const b = this.__bench || (this.__bench = { calls: 0, sum: 0, max: 0, over2: 0, over3: 0 });
    b.calls++; b.sum += ms; if (ms > b.max) b.max = ms; if (ms >= 2) b.over2++; if (ms >= 3) b.over3++;
    if (b.calls % Math.round(sampleRate / 128) === 0) {
      this.port.postMessage({ type: 'bench', time: currentTime, calls: b.calls, sum: b.sum, max: b.max, over2: b.over2, over3: b.over3 });
      b.sum = 0; b.max = 0; b.over2 = 0; b.over3 = 0;
    }
    return keep;
  };
  register(name, cls);
})(globalThis.registerProcessor);
`;

// Runs in each page before its own scripts: worklet modules get the timing prelude, and every
// worklet node's "bench" messages are kept in window.__bench.
function pageHooks(prelude) {
  window.__bench = [];
  const add = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (url, options) {
    const text = await (await fetch(url)).text();
    const blob = URL.createObjectURL(new Blob([prelude, text], { type: 'application/javascript' }));
    return add.call(this, blob, options);
  };
  const Node = AudioWorkletNode;
  window.AudioWorkletNode = class extends Node {
    constructor(...args) {
      super(...args);
      this.port.addEventListener('message', (e) => { if (e.data && e.data.type === 'bench') window.__bench.push(e.data); });
      this.port.start();
    }
  };
}

const BARE_PAGE = `<!doctype html><html><body><button id="startBtn">Start</button><script>
const TONE = "registerProcessor('tone', class extends AudioWorkletProcessor {" +
  "constructor() { super(); this.phase = 0; }" +
  "process(inputs, outputs) { const out = outputs[0]; const w = 2 * Math.PI * 220 / sampleRate;" +
  "for (let i = 0; i < out[0].length; i++) { const v = 0.2 * Math.sin(this.phase); this.phase += w;" +
  "for (const ch of out) ch[i] = v; } if (this.phase > 1e6) this.phase -= 2 * Math.PI * Math.floor(this.phase / (2 * Math.PI)); return true; } });";
document.getElementById('startBtn').onclick = async () => {
  const ctx = new AudioContext({ latencyHint: 'interactive' });
  await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([TONE], { type: 'application/javascript' })));
  const node = new AudioWorkletNode(ctx, 'tone', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
  node.connect(ctx.destination);
  window.__ctx = ctx;
};
</script></body></html>`;

function serve() {
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://127.0.0.1').pathname;
    if (p === '/bare.html') return res.writeHead(200, { 'Content-Type': 'text/html' }).end(BARE_PAGE);
    if (p === '/' || p === '/index.html') {
      return res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(fs.readFileSync(path.join(WEB, 'index.html')));
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` })));
}

// A PulseAudio server of our own with a float null sink as the default output.
async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-'));
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: path.join(dir, 'run') };
  fs.mkdirSync(env.HOME);
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const pulse = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '-n',
    '--load=module-native-protocol-unix',
    `--load=module-null-sink sink_name=bench format=float32le rate=${RATE} channels=2`,
    '--load=module-always-sink'], { env, stdio: 'ignore' });
  for (let i = 0; i < 50; i++) {
    await new Promise((r) => setTimeout(r, 100));
    if (spawnSync('pactl', ['info'], { env }).status === 0) return { pulse, env, dir };
  }
  pulse.kill();
  throw new Error('pulseaudio did not start');
}

function record(env, file) {
  return spawn('parec', ['-d', 'bench.monitor', '--format=float32le', `--rate=${RATE}`, '--channels=2', '--raw', file],
    { env, stdio: 'ignore' });
}

// Dropouts in a recording: runs of at least MIN_GAP frames of exact zero in both channels,
// between the first and the last frame that is not.
function dropouts(file) {
  const buf = fs.readFileSync(file);
  const f = new Float32Array(buf.buffer, buf.byteOffset, Math.floor(buf.length / 8) * 2);
  const frames = f.length / 2;
  const silent = (i) => f[2 * i] === 0 && f[2 * i + 1] === 0;
  let first = 0;
  while (first < frames && silent(first)) first++;
  let last = frames - 1;
  while (last > first && silent(last)) last--;
  let count = 0, frames0 = 0, run = 0;
  for (let i = first; i <= last; i++) {
    if (silent(i)) run++;
    else {
      if (run >= MIN_GAP) { count++; frames0 += run; }
      run = 0;
    }
  }
  return { count, ms: Math.round(frames0 / RATE * 1000), heard: Math.round((last - first) / RATE) };
}

async function launch(name, env) {
  if (name === 'chromium') {
    const { chromium } = require('playwright-core');
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium', headless: true, env, ignoreDefaultArgs: ['--mute-audio'],
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
    });
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(pageHooks, TIMING_PRELUDE);
    return { browser, page };
  }
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, env,
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.evaluateOnNewDocument(pageHooks, TIMING_PRELUDE);
  return { browser, page };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The scheduling of the browser's audio rendering threads (Chromium's "Realtime AudioW", Firefox's
// "GraphRunner"), found among this process's descendants: "realtime" or "normal". A thread the
// system schedules as any other is preempted on a busy machine, whatever its page does.
const AUDIO_THREADS = /^(Realtime AudioW|AudioWorklet|GraphRunner|MediaTrackGrph)/;
function audioThreadScheduling() {
  const read = (f) => { try { return fs.readFileSync(f, 'utf8'); } catch (e) { return ''; } };
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    const stat = read(`/proc/${pid}/stat`);
    parent.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  }
  const ours = (pid) => {
    for (let p = pid, n = 0; p && n < 50; p = parent.get(p), n++) if (p === String(process.pid)) return true;
    return false;
  };
  const found = new Set();
  for (const pid of parent.keys()) {
    if (!ours(pid)) continue;
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { continue; }
    for (const tid of tids) {
      if (!AUDIO_THREADS.test(read(`/proc/${pid}/task/${tid}/comm`).trim())) continue;
      const stat = read(`/proc/${pid}/task/${tid}/stat`);
      const policy = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[38]);
      found.add(policy === 1 || policy === 2 ? 'realtime' : 'normal');
    }
  }
  return found.size ? [...found].join('+') : '-';
}

// What is played, on the drum page and, with the same keys, on the bare page (where they do
// nothing, so both carry the same input): a held roll (K down for the whole run) or fast strokes
// (A, the hit, struck 12.5 times a second).
async function play(page, how, seconds) {
  const end = Date.now() + seconds * 1000;
  if (how === 'roll') {
    await page.keyboard.down('k');
    await sleep(seconds * 1000);
    await page.keyboard.up('k');
  } else {
    for (let t = Date.now(); t < end; t = Date.now()) {
      await page.keyboard.down('a');
      await page.keyboard.up('a');
      await sleep(Math.max(0, 80 - (Date.now() - t)));
    }
  }
}

async function runOne(browserName, env, url, bare, how, dir) {
  const { browser, page } = await launch(browserName, env);
  const file = path.join(dir, `${browserName}-${bare ? 'bare' : 'drum'}-${how}.raw`);
  try {
    await page.goto(bare ? `${url}/bare.html` : url);
    await page.click('#startBtn');
    await sleep(1500);
    const rec = record(env, file);
    await sleep(300);
    const now = () => page.evaluate(() => (typeof ctx !== 'undefined' && ctx ? ctx : window.__ctx).currentTime);
    const from = await now();
    await play(page, how, SECONDS);
    const to = await now();
    const audioThread = audioThreadScheduling();
    await sleep(300);
    rec.kill('SIGINT');
    await new Promise((r) => rec.once('exit', r));
    const timing = await page.evaluate(() => window.__bench);
    const state = await page.evaluate(() => (typeof ctx !== 'undefined' && ctx ? ctx : window.__ctx || {}).state);
    // Blocks are counted while the page plays; the first second of audio (start-up) is always left
    // out.
    const after = timing.filter((t) => t.time > Math.max(1, from + 1) && t.time <= to + 1);
    const sum = (k) => after.reduce((a, t) => a + t[k], 0);
    const calls = after.length * Math.round(RATE / 128);
    return {
      state, audioThread, ...dropouts(file), calls,
      over2: sum('over2'), over3: sum('over3'), max: Math.max(0, ...after.map((t) => t.max)),
      busy: calls ? (sum('sum') / (calls * 128 / RATE * 1000) * 100).toFixed(1) : '-',
    };
  } finally {
    await browser.close();
    fs.rmSync(file, { force: true });
  }
}

const ROOMS = [0, 0.25, 0.5, 1];

async function roomRow(browserName, env, url) {
  const { browser, page } = await launch(browserName, env);
  try {
    await page.goto(url);
    return await page.evaluate(roomLevels, ROOMS);
  } finally {
    await browser.close();
  }
}

async function main() {
  const { server, url } = await serve();
  const { pulse, env, dir } = await startPulse();
  console.log(`page bench: ${SECONDS} s per run, load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}, ${os.cpus().length} cores`);
  console.log('browser   page          state     thread    dropouts  silent ms  heard s  blocks  >=2ms  >=3ms  max ms  busy %');
  try {
    for (const b of BROWSERS) {
      const verdicts = [];
      let baseline = null;
      for (const [bare, how] of [[true, 'roll'], [false, 'roll'], [true, 'strokes'], [false, 'strokes']]) {
        const r = await runOne(b, env, url, bare, how, dir);
        if (bare) baseline = r;
        else verdicts.push(`${how} ${r.count <= 1.5 * baseline.count && r.over2 === 0 ? 'met' : 'not met'}`);
        const page = `${bare ? 'bare' : 'drum'} ${how}`;
        console.log(`${b.padEnd(9)} ${page.padEnd(13)} ${String(r.state).padEnd(9)} ${r.audioThread.padEnd(9)} ${String(r.count).padStart(8)} ${String(r.ms).padStart(10)}`
          + ` ${String(r.heard).padStart(8)} ${String(r.calls).padStart(7)} ${String(r.over2).padStart(6)} ${String(r.over3).padStart(6)}`
          + ` ${String(r.max).padStart(7)} ${String(r.busy).padStart(7)}`);
      }
      console.log(`${b.padEnd(9)} goal (at most 1.5 times the bare page's dropouts, no block of 2 ms): ${verdicts.join(', ')}`);
    }
    console.log(`room level (dB) 1.5 s into a hit at room ${ROOMS.map((r) => `${r * 100} %`).join(' / ')}`);
    let plain = null;
    for (const b of BROWSERS) {
      const r = await roomRow(b, env, url);
      console.log(`${b.padEnd(9)} ${r.browser.map((v) => v.toFixed(1)).join(' / ')}  (normalize ${r.normalize})`);
      plain = r.plain;
    }
    if (plain) console.log(`plug-in   ${plain.map((v) => v.toFixed(1)).join(' / ')}  (the same impulse, plain convolution)`);
  } finally {
    pulse.kill();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
