'use strict';
// The document itself: self-contained, its regions at the three widths, the overlays, the globals
// that the plug-in's bridge reaches by name, and the engine tables. Saves screenshots for a person.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');
const { WEB_DIR } = require('./server');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const boxes = (p) => p.eval(() => {
  const box = (sel) => {
    const e = document.querySelector(sel);
    const r = e.getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), bottom: Math.round(r.bottom), right: Math.round(r.right) };
  };
  return { plist: box('.plist'), kit: box('.kit'), work: box('.work'), pads: box('#pads'), stage: box('.stage'), cards: box('.cards'),
    tail: getComputedStyle(document.querySelector('.tail')).display, bodyScrolls: document.body.scrollHeight > window.innerHeight,
    bodyOverflow: getComputedStyle(document.body).overflowY };
});

test('the page is one self-contained ASCII document whose head tag comes first on line 3', async () => {
  const text = fs.readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');
  assert.equal(text.split('\n')[2], '<head>');
  assert.equal(text.indexOf('<head'), text.indexOf('<head>'));
  assert.ok(/^[\x09\x0a\x0d\x20-\x7e]*$/.test(text), 'plain ASCII');
  assert.ok(!/<script[^>]+src=/i.test(text), 'no external script');
  assert.ok(!/<link[^>]+rel="?stylesheet/i.test(text), 'no external style sheet');
  assert.ok(!/@import|@font-face|<img|<iframe/i.test(text), 'no import, font or picture');
  assert.ok(!/url\((?!["']?data:|"\s*\+)/.test(text), 'every url() is a data URL');

  const p = await s.open();
  try {
    const requests = [];
    p.page.on('request', (r) => requests.push(new URL(r.url()).pathname));
    await p.page.reload();
    await p.start();
    assert.deepEqual(requests.filter((u) => !u.startsWith('data:')), ['/index.html']);
    const scripts = await p.eval(() => [...document.scripts].map((e) => e.id));
    assert.deepEqual(scripts, ['engine-src', '']);
    assert.equal(await p.page.title(), 'Rumbard Drums');
    assert.equal(await p.eval(() => document.documentElement.lang), 'en');
    assert.equal(await p.eval(() => document.characterSet), 'UTF-8');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('with the browser\'s own audio and MIDI the page starts and plays without errors', async () => {
  const p = await s.open({ audio: 'real', midi: 'real' });
  try {
    await p.page.click('#startBtn');
    await p.until(() => document.getElementById('start').style.display === 'none');
    assert.equal(await p.eval(() => ctx !== null && node !== null), true);
    await p.page.keyboard.press('a');
    await p.page.click('#pads .pad');
    await p.clickRow('Bendir');
    await p.run(200);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('at load the start overlay covers the page and the help window, save row and marker are hidden', async () => {
  const p = await s.open();
  try {
    const shown = () => p.eval(() => Object.fromEntries(['start', 'help', 'saveRow', 'edited', 'importFile']
      .map((id) => [id, getComputedStyle(document.getElementById(id)).display !== 'none'])));
    assert.deepEqual(await shown(), { start: true, help: false, saveRow: false, edited: false, importFile: false });
    assert.equal(await p.eval(() => document.elementFromPoint(700, 450).closest('#start') !== null), true);
    assert.equal(await p.text('#start h1'), 'Hearthmoor: Rumbard Drums');
    await p.start();
    assert.equal((await shown()).start, false);
    await p.page.click('#helpBtn');
    assert.equal((await shown()).help, true);
    assert.equal(await p.text('#help h2'), 'How to play');
    assert.deepEqual(await p.page.$$eval('#help h4', (els) => els.map((e) => e.textContent)), ['On screen', 'MIDI', 'Info', 'Tools']);
    await p.page.mouse.click(5, 5);
    assert.equal((await shown()).help, false, 'a click on the backdrop closes it');
    await p.page.click('#helpBtn');
    await p.page.click('#help .card h2');
    assert.equal((await shown()).help, true, 'a click inside the card does not');
    await p.screenshot('help-1400x900.png');
    await p.page.click('#helpClose');
    assert.equal((await shown()).help, false);
  } finally { await p.close(); }
});

test('at 1400 px three columns: presets 250 px, kit 280 px, then picture, cards and pads', async () => {
  const p = await s.open({ viewport: { width: 1400, height: 900 } });
  try {
    await p.start();
    await p.run(50);
    const b = await boxes(p);
    assert.deepEqual([b.plist.left, b.plist.width], [20, 250]);
    assert.deepEqual([b.kit.left, b.kit.width], [284, 280]);
    assert.equal(b.work.left, 578);
    assert.equal(b.work.right, 1380);
    assert.deepEqual([b.pads.left, b.pads.right], [b.work.left, b.work.right]);
    assert.ok(b.pads.top >= b.work.bottom, 'pads under the picture and cards');
    assert.ok(b.cards.top > b.stage.bottom);
    assert.equal(b.tail, 'block');
    assert.equal(b.bodyScrolls, false);
    await p.screenshot('page-1400x900.png');
  } finally { await p.close(); }
});

test('at 1150 px the kit moves above the picture and the presets keep the first column', async () => {
  const p = await s.open({ viewport: { width: 1150, height: 900 } });
  try {
    await p.start();
    const b = await boxes(p);
    assert.deepEqual([b.plist.left, b.plist.width], [20, 250]);
    assert.equal(b.kit.left, 284);
    assert.equal(b.work.left, 284);
    assert.ok(b.kit.bottom <= b.work.top, 'kit above the work area');
    assert.ok(b.work.bottom <= b.pads.top, 'pads last');
    assert.ok(b.plist.bottom >= b.pads.bottom - 1, 'presets span every row');
    await p.screenshot('page-1150x900.png');
  } finally { await p.close(); }
});

test('at 1000 px everything stacks in one scrolling column without the tail line', async () => {
  const p = await s.open({ viewport: { width: 1000, height: 900 } });
  try {
    await p.start();
    const b = await boxes(p);
    for (const k of ['plist', 'kit', 'work', 'pads']) assert.equal(b[k].left, 20, k);
    assert.ok(b.plist.bottom <= b.kit.top && b.kit.bottom <= b.work.top && b.work.bottom <= b.pads.top, JSON.stringify(b));
    assert.equal(b.tail, 'none');
    assert.equal(b.bodyScrolls, true);
    await p.page.click('#helpBtn');
    const cols = await p.eval(() => getComputedStyle(document.querySelector('#help .cols')).gridTemplateColumns.split(' ').length);
    assert.equal(cols, 3);
  } finally { await p.close(); }
});

test('narrow windows: one help column at 900 px, pads in rows of four at 760 px', async () => {
  const p = await s.open({ viewport: { width: 740, height: 900 } });
  try {
    await p.start();
    await p.page.click('#helpBtn');
    assert.equal(await p.eval(() => getComputedStyle(document.querySelector('#help .cols')).gridTemplateColumns.split(' ').length), 1);
    const rows = await p.eval(() => new Set([...document.querySelectorAll('#pads .pad')].map((e) => Math.round(e.getBoundingClientRect().top))).size);
    assert.equal(rows, 3);
    assert.equal(await p.eval(() => getComputedStyle(document.querySelector('#pads')).gridTemplateColumns.split(' ').length), 4);
  } finally { await p.close(); }
});

test('long names end in an ellipsis instead of wrapping', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'A very long name for a drum sound here!!');
    await p.page.press('#saveName', 'Enter');
    const nm = await p.eval(() => {
      const e = [...document.querySelectorAll('#preList .pre .nm')].pop();
      const cs = getComputedStyle(e);
      return { overflow: e.scrollWidth > e.clientWidth, ellipsis: cs.textOverflow, wrap: cs.whiteSpace, height: e.getBoundingClientRect().height };
    });
    assert.deepEqual([nm.overflow, nm.ellipsis, nm.wrap], [true, 'ellipsis', 'nowrap']);
    assert.ok(nm.height < 25, 'one line');
    const label = await p.eval(() => getComputedStyle(document.querySelector('.ctl label')).textOverflow);
    assert.equal(label, 'ellipsis');
  } finally { await p.close(); }
});

test('the canvas drawing buffer follows the device pixel ratio', async () => {
  const p = await s.open();
  try {
    const size = await p.eval(() => { const c = document.getElementById('cv'); return [c.width, c.height, c.clientWidth, c.clientHeight]; });
    assert.deepEqual([size[0], size[1]], [size[2], size[3]]);
    await p.page.setViewportSize({ width: 1200, height: 800 });
    await p.until(() => document.getElementById('cv').width === document.getElementById('cv').clientWidth && document.getElementById('cv').clientWidth < 700);
  } finally { await p.close(); }
});

test('the globals that the plug-in bridge reaches by name', async () => {
  const p = await s.open();
  try {
    const kinds = await p.eval(() => ({
      state: typeof state, PRESETS: Array.isArray(PRESETS) && PRESETS.length, userPresets: Array.isArray(userPresets),
      loadPreset: typeof loadPreset, syncCtl: typeof syncCtl, markEdited: typeof markEdited,
      onWindow: ['renderSkins', 'syncTiles', 'renderPresets', 'describe'].map((n) => typeof window[n]),
      stateKeys: Object.keys(state), params: Object.keys(state.params),
      audio: [ctx, node, analyser, wetGain, dryGain, conv].map((x) => x === null),
    }));
    assert.deepEqual(kinds, {
      state: 'object', PRESETS: 13, userPresets: true, loadPreset: 'function', syncCtl: 'function', markEdited: 'function',
      onWindow: ['function', 'function', 'function', 'function'],
      stateKeys: ['cfg', 'sel', 'params', 'edited', 'layout', 'frame'],
      params: ['room', 'pos', 'tension', 'bend', 'damp', 'press', 'glide', 'heelToe', 'crack', 'snare', 'rollRate', 'flamMs',
        'choke', 'headLevel', 'boomLevel', 'shellLevel', 'snareLevel', 'air', 'master', 'calib'],
      audio: [true, true, true, true, true, true],
    });
    // A restore as the bridge makes it: state written, controls synced, redraws called by name.
    await p.eval(() => {
      state.cfg = { body: 'war', skin: 'hair', surface: 'oak', beater: 'fist', size: 30 };
      state.params.crack = 0.8;
      syncCtl('crack', 0.8);
      for (const n of ['renderSkins', 'syncTiles', 'renderFills', 'renderPresets', 'describe', 'showOct']) if (typeof window[n] === 'function') window[n]();
      document.getElementById('preName').textContent = 'Restored';
      markEdited();
    });
    assert.equal(await p.text('#preDesc'), '30 inch war drum, hair-on hide head, fist');
    assert.equal(await p.valueText('cfg_size'), '30 in');
    assert.equal(await p.valueText('crack'), '80%');
    assert.deepEqual(await p.page.$$eval('.mats .mt.sel', (els) => els.map((e) => e.dataset.key)), ['war', 'hair', 'fist']);
    assert.deepEqual(await p.edited(), { flag: true, shown: true });
  } finally { await p.close(); }
});

test('the engine script holds the drum tables and the Bessel function', async () => {
  const p = await s.open();
  try {
    const t = await p.eval(() => ({
      bodies: Object.keys(BODIES), skins: Object.keys(SKINS), beaters: Object.keys(BEATERS),
      names: [...Object.values(BODIES), ...Object.values(SKINS), ...Object.values(BEATERS)].map((r) => r.name),
      colours: Object.values(SKINS).map((r) => r.color), great: BODIES.great, rawhide: BEATERS.rawhide,
      membrane: MEMBRANE.length, m23: MEMBRANE[23], ascending: MEMBRANE.every((r, i) => i === 0 || r.j > MEMBRANE[i - 1].j),
      params: PARAM_DEFAULTS, cfg: DEFAULT_CFG,
      j: [besselJ(0, 0), besselJ(1, 0), besselJ(3, 0), besselJ(0, 1), besselJ(1, 1), besselJ(0, 2.4048), besselJ(4, 14.3725)],
      tiles: [...document.querySelectorAll('.mats .mt .nm')].map((e) => e.textContent),
    }));
    assert.deepEqual(t.bodies, ['great', 'war', 'frame']);
    assert.deepEqual(t.skins, ['cowhide', 'goat', 'calf', 'hair', 'synthetic']);
    assert.deepEqual(t.beaters, ['felt', 'stick', 'hand', 'fist', 'rawhide']);
    assert.deepEqual(t.names, ['Great drum', 'War drum', 'Frame drum', 'Cowhide', 'Goatskin', 'Calfskin', 'Hair-on hide', 'Synthetic',
      'Felt mallet', 'Wood stick', 'Hand', 'Fist', 'Rawhide mallet']);
    assert.deepEqual(t.colours, ['#e2cfa6', '#e9d7b2', '#d9c39a', '#8a6a44', '#f1ece2']);
    assert.deepEqual(t.great, { key: 'great', name: 'Great drum', heads: 2, depth: 1, boom: 1, shell: [380, 870, 1560, 2600], shellT: 0.09, bulge: 0.12 });
    assert.deepEqual(t.rawhide, { key: 'rawhide', name: 'Rawhide mallet', tc: 0.0032, click: 0.5, hand: 0, hard: 0.85 });
    assert.equal(t.membrane, 24);
    assert.deepEqual(t.m23, { m: 4, n: 3, j: 14.3725 });
    assert.equal(t.ascending, true);
    assert.equal(Object.keys(t.params).length, 19);
    assert.equal(t.params.air, 0.3);
    assert.deepEqual(t.cfg, { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 });
    assert.deepEqual(t.j.slice(0, 3), [1, 0, 0]);
    assert.ok(Math.abs(t.j[3] - 0.7651976866) < 1e-9 && Math.abs(t.j[4] - 0.4400505857) < 1e-9, String(t.j));
    assert.ok(Math.abs(t.j[5]) < 1e-4 && Math.abs(t.j[6]) < 1e-4, 'the table holds zeros of J_m');
    assert.deepEqual(t.tiles, ['Great drum', 'War drum', 'Frame drum', 'Cowhide', 'Goatskin', 'Calfskin', 'Hair-on hide', 'Synthetic',
      'mallet', 'stick', 'Hand', 'Fist', 'Rawhide']);
  } finally { await p.close(); }
});
