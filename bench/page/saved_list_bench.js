'use strict';
// The preset list with 3000 saved sounds, in a real browser: the time to build the list anew
// from a new list, the time to take in a list another page wrote (read, checked and drawn), and
// the time of a click on a preset and on a saved sound, each the script's work plus the style
// and layout it forces, as medians over many runs.
//
//   node bench/page/saved_list_bench.js                 (Debian's headless Chromium)
//   node bench/page/saved_list_bench.js firefox         (Debian's firefox-esr through puppeteer-core,
//        found by require or in the folder named by RUMBARD_PUPPETEER; not a project dependency)
//   RUMBARD_BENCH_RUNS=n sets the number of runs (41).
const path = require('node:path');
const { serve } = require('../../tests/page/server');

const SOUNDS = 3000;
const RUNS = Number(process.env.RUMBARD_BENCH_RUNS) || 41;

// Saved sounds as the page saves them: every configuration field and every sound value.
function savedList() {
  const bodies = ['great', 'war', 'frame'], beaters = ['felt', 'stick', 'hand', 'fist', 'rawhide'];
  return JSON.stringify(Array.from({ length: SOUNDS }, (_, i) => ({
    name: 'Sound ' + (i + 1),
    c: { body: bodies[i % 3], skin: 'goat', surface: 'oak', beater: beaters[i % 5], size: 12 + (i % 60) },
    s: { heelToe: 45, crack: (i % 100) / 100, pos: 0.3, tension: 0, damp: 0.15, glide: 0.5, snare: 0, rollRate: 14, flamMs: 28,
      headLevel: 0.9, boomLevel: 0.9, shellLevel: 0.6, snareLevel: 0.7, room: 0.25 },
  })));
}

// Runs in the page: each figure is one action followed by a forced style and layout pass.
async function measure(runs) {
  const settle = () => document.getElementById('preList').getBoundingClientRect().height + document.body.offsetHeight;
  const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
  const timed = (fn) => { const t0 = performance.now(); fn(); settle(); return performance.now() - t0; };
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const rows = () => document.querySelectorAll('#preList .pre');
  const savedRow = (i) => [...rows()].find((r) => r.entry && r.entry.user && r.entry.i === i);
  const build = [], changed = [], clickPreset = [], clickSaved = [];
  for (let r = 0; r < runs; r++) {
    // The list drawn anew from a new list of the same sounds.
    build.push(timed(() => { userPresets = userPresets.slice(); renderPresets(); }));
    await frame();
    // Another page wrote the stored list: read, checked and drawn (a page without a storage
    // listener only draws).
    changed.push(timed(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'rumbard.user', newValue: localStorage.getItem('rumbard.user') }));
      renderPresets();
    }));
    await frame();
    clickPreset.push(timed(() => rows()[r % 2 ? 7 : 5].click()));
    await frame();
    // A saved sound far down the list, scrolled into view first as a user would.
    const i = (r * 737) % userPresets.length;
    let row = savedRow(i);
    for (let tries = 0; !row && tries < 20; tries++) {
      const block = [...document.querySelectorAll('#preList .blk')].find((b) => b.at <= i && i < b.at + b.count);
      (block || rows()[13 + i]).scrollIntoView();
      await frame();
      row = savedRow(i);
    }
    row.scrollIntoView();
    await frame();
    clickSaved.push(timed(() => row.click()));
    await frame();
  }
  return { rows: 13 + userPresets.length, build: median(build), changed: median(changed), clickPreset: median(clickPreset), clickSaved: median(clickSaved) };
}

async function openChromium() {
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({ executablePath: process.env.RUMBARD_CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'] });
  const page = await (await browser.newContext({ viewport: { width: 1400, height: 900 } })).newPage();
  return { name: 'Chromium ' + browser.version(), page, evaluate: (fn, a) => page.evaluate(fn, a), close: () => browser.close() };
}

async function openFirefox() {
  let puppeteer;
  try { puppeteer = require('puppeteer-core'); } catch (e) {
    puppeteer = require(path.join(process.env.RUMBARD_PUPPETEER || '/tmp/i35-pp', 'node_modules', 'puppeteer-core'));
  }
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, protocolTimeout: 600000,
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 } });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  return { name: 'Firefox ' + (await browser.version()), page, evaluate: (fn, a) => page.evaluate(fn, a), close: () => browser.close() };
}

async function main() {
  const which = process.argv[2] || 'chromium';
  const server = await serve();
  const b = which === 'firefox' ? await openFirefox() : await openChromium();
  try {
    await b.page.goto(server.url + '/index.html');
    await b.evaluate((list) => { localStorage.clear(); localStorage.setItem('rumbard.user', list); }, savedList());
    await b.page.goto(server.url + '/index.html');
    const r = await b.evaluate(measure, RUNS);
    console.log(`${b.name}: ${r.rows} presets and saved sounds; median of ${RUNS}: build ${r.build.toFixed(1)} ms, ` +
      `after another page's write ${r.changed.toFixed(1)} ms, ` +
      `click on a preset ${r.clickPreset.toFixed(1)} ms, click on a saved sound ${r.clickSaved.toFixed(1)} ms`);
  } finally {
    await b.close();
    await server.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
