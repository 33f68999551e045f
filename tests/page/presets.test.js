'use strict';
// Presets, loading, the configuration timer, control texts, resets, the edited marker and the room length.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const SOUND_ORDER = ['heelToe', 'crack', 'pos', 'tension', 'damp', 'glide', 'snare', 'rollRate', 'flamMs',
  'headLevel', 'boomLevel', 'shellLevel', 'snareLevel'];

test('the preset list shows three groups and thirteen rows with the first selected', async () => {
  const p = await s.open();
  try {
    const groups = await p.page.$$eval('#preList .grp', (els) => els.map((e) => e.textContent));
    assert.deepEqual(groups, ['Great drums', 'War drums', 'Frame drums']);
    assert.deepEqual(await p.presetNames(), ['Great Drum', 'Soft Great Drum', 'Temple Drum', "Giant's Drum", 'Rumbard Barrel',
      'War Drum', 'Siege Drum', 'Davul', 'Tabor', 'Marching Drum', 'Shaman Drum', 'Bendir', 'Low Hand Drum']);
    assert.deepEqual(await p.selectedNames(), ['Great Drum']);
    assert.equal(await p.text('#preName'), 'Great Drum');
    assert.equal(await p.text('#preDesc'), '36 inch great drum, cowhide head, wood stick');
    await p.start();
    await p.clickRow('Davul');
    assert.deepEqual(await p.selectedNames(), ['Davul']);
    assert.deepEqual(await p.eval(() => state.sel), { user: false, i: 7 });
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('messages before Start are dropped and Start sends every parameter and the configuration', async () => {
  const p = await s.open();
  try {
    // The overlay covers the page until Start; the plug-in's bridge loads presets by name meanwhile.
    await p.eval(() => loadPreset(false, 8));
    await p.run(500);
    assert.deepEqual(await p.take(), []);
    const sent = await p.start();
    assert.deepEqual(sent.map((m) => m.type), ['params', 'config']);
    assert.equal(sent[0].values.room, undefined);
    assert.equal(sent[0].values.air, 0.3);
    assert.equal(sent[0].values.tension, 3);
    assert.deepEqual(sent[1].cfg, { body: 'war', skin: 'calf', surface: 'oak', beater: 'stick', size: 14 });
    assert.equal(await p.eval(() => document.getElementById('start').style.display), 'none');
  } finally { await p.close(); }
});

test('loading a preset sends thirteen params in sound order and one config 120 ms later', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.clickRow('Tabor');
    const params = await p.take();
    assert.deepEqual(params.map((m) => m.type), Array(13).fill('param'));
    assert.deepEqual(params.map((m) => m.name), SOUND_ORDER);
    const values = Object.fromEntries(params.map((m) => [m.name, m.value]));
    assert.deepEqual(values, { heelToe: 45, crack: 0.6, pos: 0.15, tension: 3, damp: 0.15, glide: 0.5, snare: 0.5, rollRate: 14,
      flamMs: 28, headLevel: 0.9, boomLevel: 0.9, shellLevel: 0.6, snareLevel: 0.7 });
    assert.equal(await p.eval(() => state.params.room), 0.25);
    await p.run(119);
    assert.deepEqual(await p.take(), []);
    await p.run(1);
    assert.deepEqual(await p.take(), [{ type: 'config', cfg: { body: 'war', skin: 'calf', surface: 'oak', beater: 'stick', size: 14 } }]);
    assert.equal(await p.text('#preDesc'), '14 inch war drum, calfskin head, wood stick');
  } finally { await p.close(); }
});

test('a burst of kit changes gives one config with the latest drum', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.click('#bodyTiles .mt[data-key="frame"]');
    await p.run(100);
    await p.page.click('#skinTiles .mt[data-key="hair"]');
    await p.run(100);
    await p.page.click('#beaterList .mt[data-key="hand"]');
    await p.setControl('cfg_size', 20);
    await p.run(119);
    assert.deepEqual(await p.take(), []);
    await p.run(1);
    assert.deepEqual(await p.take(), [{ type: 'config', cfg: { body: 'frame', skin: 'hair', surface: 'oak', beater: 'hand', size: 20 } }]);
    assert.equal(await p.text('#preDesc'), '20 inch frame drum, hair-on hide head, hand');
    const selected = await p.page.$$eval('.mats .mt.sel', (els) => els.map((e) => e.dataset.key));
    assert.deepEqual(selected, ['frame', 'hair', 'hand']);
  } finally { await p.close(); }
});

test('control value texts', async () => {
  const p = await s.open();
  try {
    const cases = [
      ['tension', 0, '0.0 st'], ['tension', 2, '+2.0 st'], ['tension', -1.5, '-1.5 st'], ['tension', 12, '+12.0 st'],
      ['pos', 0.11, 'centre'], ['pos', 0.12, '12%'], ['pos', 0.78, '78%'], ['pos', 0.79, 'edge'], ['pos', 0.95, 'edge'],
      ['damp', 0.15, '15%'], ['snare', 0.35, '35%'], ['crack', 1, '100%'], ['room', 0.25, '25%'], ['master', 1, '100%'],
      ['roomSize', 3.7, '3.7 s'], ['roomSize', 0.4, '0.4 s'], ['cfg_size', 36, '36 in'], ['cfg_size', 80, '72 in'],
      ['rollRate', 14, '14.0 /s'], ['rollRate', 4.5, '4.5 /s'], ['flamMs', 28, '28 ms'], ['headLevel', 0.9, '0.90'],
      ['snareLevel', 2, '2.00'],
    ];
    for (const [key, value, text] of cases) {
      await p.eval(([k, v]) => syncCtl(k, v), [key, value]);
      assert.equal(await p.valueText(key), text, `${key} at ${value}`);
    }
    // syncCtl sends nothing, marks nothing, and keys without a control are ignored.
    await p.start();
    await p.eval(() => { syncCtl('pos', 0.5); syncCtl('size', 50); syncCtl('heelToe', 10); syncCtl('glide', 1); });
    assert.deepEqual(await p.take(), []);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
  } finally { await p.close(); }
});

test('control movements send their messages; only sound controls, size and tiles mark the sound edited', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.setControl('master', 1.5);
    await p.setControl('roomSize', 3.1);
    assert.deepEqual(await p.take(), [{ type: 'param', name: 'master', value: 1.5 }]);
    assert.equal(await p.valueText('master'), '150%');
    assert.deepEqual(await p.edited(), { flag: false, shown: false });

    await p.setControl('room', 0.5);
    assert.deepEqual(await p.take(), []);
    assert.equal(await p.eval(() => state.params.room), 0.5);
    assert.deepEqual(await p.edited(), { flag: true, shown: true });

    await p.clickRow('Great Drum');
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
    await p.take();
    await p.setControl('tension', -2.5);
    assert.deepEqual(await p.take(), [{ type: 'param', name: 'tension', value: -2.5 }]);
    assert.equal(await p.text('#edited'), 'edited');

    // A click on the tile already selected counts as a change too.
    for (const tile of ['#bodyTiles .mt[data-key="great"]', '#skinTiles .mt[data-key="cowhide"]', '#beaterList .mt[data-key="stick"]']) {
      await p.clickRow('Great Drum');
      await p.page.click(tile);
      assert.deepEqual(await p.edited(), { flag: true, shown: true }, tile);
    }
    await p.clickRow('Great Drum');
    await p.setControl('cfg_size', 40);
    assert.deepEqual(await p.edited(), { flag: true, shown: true });
    assert.equal(await p.eval(() => state.cfg.size), 40);
  } finally { await p.close(); }
});

test('double-click resets to the selected preset, or to the defaults with nothing selected', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.clickRow('Davul');
    await p.setControl('pos', 0.6);
    await p.setControl('cfg_size', 50);
    await p.setControl('master', 0.4);
    await p.setControl('roomSize', 4.4);
    await p.clickRow('Davul');
    await p.run(200);
    await p.setControl('pos', 0.6);
    await p.take();
    await p.eval(() => { state.edited = false; document.getElementById('edited').hidden = true; });
    await p.dblclickControl('pos');
    assert.equal(await p.valueText('pos'), '30%');
    const sent = await p.take();
    assert.deepEqual(sent.filter((m) => m.name === 'pos').pop(), { type: 'param', name: 'pos', value: 0.3 });
    assert.deepEqual(await p.edited(), { flag: true, shown: true });

    await p.setControl('cfg_size', 50);
    await p.dblclickControl('cfg_size');
    assert.equal(await p.valueText('cfg_size'), '22 in');
    assert.equal(await p.eval(() => state.cfg.size), 22);
    await p.dblclickControl('master');
    assert.equal(await p.valueText('master'), '100%');
    await p.dblclickControl('roomSize');
    assert.equal(await p.valueText('roomSize'), '2.6 s');
    assert.equal(await p.eval(() => roomSecs), 2.6);

    await p.eval(() => { state.sel = null; });
    await p.setControl('crack', 0.9);
    await p.dblclickControl('crack');
    assert.equal(await p.valueText('crack'), '50%');
    await p.dblclickControl('cfg_size');
    assert.equal(await p.valueText('cfg_size'), '36 in');
  } finally { await p.close(); }
});

test('the description line takes a flash for 1800 ms after its first flash', async () => {
  const p = await s.open();
  try {
    await p.eval(() => flash('first'));
    await p.run(1000);
    await p.eval(() => flash('second'));
    await p.run(799);
    assert.equal(await p.text('#preDesc'), 'second');
    await p.run(1);
    assert.equal(await p.text('#preDesc'), '36 inch great drum, cowhide head, wood stick');
  } finally { await p.close(); }
});

test('the room length comes from storage when it lies within 0.4 to 5 s', async () => {
  for (const [stored, secs, text] of [['7', 2.6, '2.6 s'], ['0.3', 2.6, '2.6 s'], ['long', 2.6, '2.6 s'], ['', 2.6, '2.6 s'],
    ['3.7', 3.7, '3.7 s'], ['0.4', 0.4, '0.4 s'], ['5', 5, '5.0 s']]) {
    const p = await s.open({ seed: { 'rumbard.roomSize': stored } });
    try {
      assert.equal(await p.eval(() => roomSecs), secs, `stored ${JSON.stringify(stored)}`);
      assert.equal(await p.valueText('roomSize'), text);
    } finally { await p.close(); }
  }
});

test('after a reload the room length comes back from storage and the volume starts at 100%', async () => {
  const p = await s.open();
  try {
    await p.setControl('roomSize', 3.7);
    await p.setControl('master', 0.5);
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.roomSize')), '3.7');
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
    await p.page.reload();
    assert.equal(await p.valueText('roomSize'), '3.7 s');
    assert.equal(await p.valueText('master'), '100%');
  } finally { await p.close(); }
});

test('a loaded preset takes unknown kit keys back to known ones', async () => {
  const p = await s.open();
  try {
    const cases = [
      [{ body: 'tuba', skin: 'paper', beater: 'heel', size: 30 }, { body: 'great', skin: 'cowhide', beater: 'rawhide' }],
      [{ body: 'war', skin: 'goat', beater: 'sole', size: 30 }, { body: 'war', skin: 'goat', beater: 'rawhide' }],
      [{ body: 'frame', skin: 'Goat', beater: 'brush', size: 30 }, { body: 'frame', skin: 'cowhide', beater: 'stick' }],
      [{ body: 'constructor', skin: 'toString', beater: '__proto__', size: 30 }, { body: 'great', skin: 'cowhide', beater: 'stick' }],
    ];
    for (const [c, want] of cases) {
      const cfg = await p.eval((cc) => { userPresets.push({ name: 'x', c: cc }); loadPreset(true, userPresets.length - 1); return state.cfg; }, c);
      assert.deepEqual({ body: cfg.body, skin: cfg.skin, beater: cfg.beater }, want, JSON.stringify(c));
      assert.equal(cfg.surface, 'oak');
    }
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
